// Bloom: the blur factors for a range of radii, the checks of radius and
// strength, the size a template gives, a single white pixel blurred against
// a CPU convolution, and the GL calls of a render (recorded).

#include "gl/render/bloom.h"
#include "gl/render/renderer.h"

#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/programs/uniform.h"

#include "../common/glenvironment.h"
#include "../common/glrecorder.h"
#include "postprocess_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using KvtTest::RGBA;

// Infinities and a quiet NaN serve as out-of-range inputs; a NaN fails every comparison, so a
// range check written as "value in range" refuses it while one written as "value out of range"
// would let it through.
const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// A dynamic_cast to a reference throws std::bad_cast when the uniform has another type, so a type
// mismatch ends the test with an exception rather than a wrong number.
int size_of(const Bloom &b) {
  return dynamic_cast<const UniformScalar<int> &>(b.get_shader_data().get_uniform("size")).get();
}

// Copies get_size() floats starting at get() so whole arrays can be compared with EXPECT_EQ.
std::vector<float> factors_of(const Bloom &b) {
  const auto &a = dynamic_cast<const UniformArray<UniformScalar<float>> &>(b.get_shader_data().get_uniform("factors"));
  return std::vector<float>(a.get(), a.get() + a.get_size());
}

float strength_of(const Bloom &b) {
  return dynamic_cast<const UniformScalar<float> &>(b.get_shader_data().get_uniform("strength")).get();
}

// Index 0 is the horizontal pass and 1 the vertical one, as the checks of the default bloom show;
// delta is one texel step, 1/width or 1/height.
std::array<float, 2> delta_of(const Bloom &b, unsigned i) {
  const auto &v = dynamic_cast<const UniformVector<float, 2> &>(b.get_direction_data(i).get_uniform("delta"));
  return {v.get()[0], v.get()[1]};
}

// exp(-i^2 / 2r^2), normalised, in double.
std::vector<double> gaussian(double r, int size) {
  std::vector<double> f;
  double sum = 0;
  for (int i = -size; i <= size; ++i) {
    f.push_back(std::exp(-double(i) * i / (2 * r * r)));
    sum += f.back();
  }
  for (double &v : f)
    v /= sum;
  return f;
}

// The constructor's default radius gives size 6, so there are 13 factors; listed holds the first
// seven, and each is checked at its mirror index 12 - i as well.
TEST(Bloom, DefaultsAndTheFactorsOfRadiusTwo) {
  Bloom bloom(32, 16);
  EXPECT_EQ(size_of(bloom), 6);
  EXPECT_EQ(strength_of(bloom), 0.2f);
  const std::vector<float> f = factors_of(bloom);
  ASSERT_EQ(f.size(), 13u);
  const float listed[7] = {0.00222f, 0.00877f, 0.02702f, 0.06483f, 0.12111f, 0.17621f, 0.19968f};
  for (unsigned i = 0; i < 7; ++i) {
    EXPECT_NEAR(f[i], listed[i], 1e-5f) << i;
    EXPECT_NEAR(f[12 - i], listed[i], 1e-5f) << 12 - i;
  }
  // The names come back in alphabetical order, not in the order the shader declares them.
  EXPECT_EQ(bloom.get_shader_data().get_uniform_names(),
            (std::vector<std::string>{"blurred", "factors", "size", "source", "strength"}));
  // Horizontal step 1/32 across the width and vertical step 1/16 down the height; both targets
  // keep the full size passed to the constructor.
  EXPECT_EQ(delta_of(bloom, 0), (std::array<float, 2>{1.0f / 32, 0.0f}));
  EXPECT_EQ(delta_of(bloom, 1), (std::array<float, 2>{0.0f, 1.0f / 16}));
  for (unsigned i = 0; i < 2; ++i) {
    const RenderTarget &t = bloom.get_target(i);
    EXPECT_EQ(t.get_width(), 32u);
    EXPECT_EQ(t.get_height(), 16u);
    EXPECT_EQ(t.get_target_texture(0u).get_format(), RGB16F);
  }
}

TEST(Bloom, RadiusTable) {
  Bloom bloom(8, 8);
  const struct {
    float radius;
    int size;
  } cases[] = {{0.1f, 0}, {0.33f, 0}, {0.34f, 1}, {1.0f, 3}, {2.0f, 6}, {2.99f, 8},
               {3.0f, 9}, {7.5f, 9}, {1e30f, 9}, {3e38f, 9}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.radius);
    bloom.set_radius(c.radius);
    EXPECT_EQ(size_of(bloom), c.size);
    const std::vector<float> f = factors_of(bloom);
    // An odd count with the centre at index size; the loop below reads index i against its mirror
    // f.size() - 1 - i.
    ASSERT_EQ(f.size(), std::size_t(2 * c.size + 1));
    const std::vector<double> want = gaussian(c.radius, c.size);
    float sum = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      // Compared with the double reference, which also normalises by the sum.
      EXPECT_NEAR(f[i], want[i], 1e-6) << i;
      EXPECT_EQ(f[i], f[f.size() - 1 - i]) << "symmetric at " << i;
      sum += f[i];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
  // So small that 2r^2 is zero in float: the single factor is still 1.
  bloom.set_radius(1e-30f);
  // The radius makes size 0, so the array has one entry.
  EXPECT_EQ(factors_of(bloom), std::vector<float>{1.0f});
}

// Each refused setter call must throw and leave the stored uniforms as they were.
TEST(Bloom, RefusedValuesKeepThePreviousOnes) {
  Bloom bloom(8, 8);
  bloom.set_radius(1.0f);
  bloom.set_strength(0.5f);
  const std::vector<float> before = factors_of(bloom);
  // -0.0f compares equal to zero, so it is refused like 0.0f.
  for (float r : {0.0f, -1.0f, -0.0f, nan, inf, -inf}) {
    try {
      bloom.set_radius(r);
      // Reached only when the setter returned instead of throwing.
      ADD_FAILURE() << r << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Bloom::set_radius");
    }
  }
  // Still the size 3 that radius 1 gave.
  EXPECT_EQ(size_of(bloom), 3);
  EXPECT_EQ(factors_of(bloom), before);
  // 0 and 1 are the accepted ends of the strength range.
  for (float s : {0.0f, 1.0f}) {
    bloom.set_strength(s);
    EXPECT_EQ(strength_of(bloom), s);
  }
  // Values just outside [0, 1], plus NaN and infinity.
  for (float s : {1.01f, -0.01f, nan, inf}) {
    try {
      bloom.set_strength(s);
      ADD_FAILURE() << s << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "Bloom::set_strength");
    }
  }
  // The last accepted value is 1 from the loop above, not the 0.5 set at the start.
  EXPECT_EQ(strength_of(bloom), 1.0f);
}

TEST(Bloom, TemplateCreatesAtTheDividedSize) {
  Bloom::Template t;
  // Divisor 2 halves both sides: 1024 x 768 becomes 512 x 384, and the deltas follow the divided
  // size.
  t.set_size_divisor(2);
  t.radius = 1.5f;
  t.strength = 0.75f;
  std::unique_ptr<Bloom> bloom(t.create(1024, 768));
  const RenderTarget &target = bloom->get_target(0);
  EXPECT_EQ(target.get_width(), 512u);
  EXPECT_EQ(target.get_height(), 384u);
  EXPECT_EQ(delta_of(*bloom, 0), (std::array<float, 2>{1.0f / 512, 0.0f}));
  EXPECT_EQ(delta_of(*bloom, 1), (std::array<float, 2>{0.0f, 1.0f / 384}));
  // Radius 1.5 gives 4.5, rounded down to size 4.
  EXPECT_EQ(size_of(*bloom), 4);
  EXPECT_EQ(strength_of(*bloom), 0.75f);

  // From item text: the block loads, the bloom refuses its values.
  const struct {
    const char *fixture, *message;
  } refused[] = {{"bloom_too_strong.postproc", "Bloom::set_strength"}, {"bloom_no_radius.postproc", "Bloom::set_radius"}};
  for (const auto &c : refused) {
    Bloom::Template bad;
    // Loading succeeds; the out-of-range values surface only when create passes them to the
    // setters.
    KvtTest::load_fixture<Bloom::Template::Loader>(bad, c.fixture);
    try {
      std::unique_ptr<Bloom> b(bad.create(64, 64));
      ADD_FAILURE() << c.fixture << " created";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), c.message) << c.fixture;
    }
  }
  Bloom::Template loaded;
  KvtTest::load_fixture<Bloom::Template::Loader>(loaded, "bloom.postproc");
  std::unique_ptr<Bloom> b(loaded.create(64, 48));
  EXPECT_EQ(b->get_target(1).get_width(), 32u);
  EXPECT_EQ(b->get_target(1).get_height(), 24u);
  // The values expected from the fixture: half of 64 x 48, size 9 and strength 0.5.
  EXPECT_EQ(size_of(*b), 9);
  EXPECT_EQ(strength_of(*b), 0.5f);
}

const unsigned frame_size = 64;
// The spot sits more than 9 texels from every edge, so the symmetry loop reading spot ± size stays
// inside the 64 x 64 frame.
const int spot_x = 30, spot_y = 35;

// A black frame with one white pixel.
std::unique_ptr<Texture2D> spot_frame() {
  std::vector<RGBA> texels(frame_size * frame_size, RGBA{0, 0, 0, 1});
  texels[spot_y * frame_size + spot_x] = RGBA{1, 1, 1, 1};
  return KvtTest::float_texture(frame_size, frame_size, texels);
}

// Binds the output framebuffer before rendering; afterwards the renderer's state depth must be
// back at 1 and the output current again, and only then are the pixels read.
std::vector<RGBA> render_bloom(Bloom &bloom, const Texture2D &frame) {
  auto out = KvtTest::float_target(frame_size, frame_size);
  out->get_framebuffer().bind();
  {
    // The Renderer is scoped to this block, so it is destroyed before the framebuffer check and
    // the read-back.
    Renderer r;
    bloom.render(r, frame, frame);
    EXPECT_EQ(r.get_state_depth(), 1u);
  }
  EXPECT_EQ(Framebuffer::current(), &out->get_framebuffer()) << "the output is current again";
  std::vector<RGBA> pixels = KvtTest::read_pixels(frame_size, frame_size);
  Framebuffer::unbind();
  return pixels;
}

// The blur is separable, so the expected value at an offset is the product of the horizontal and
// vertical weights, mixed with the source by strength. Example, strength 0.3 at the spot: 0.7 * 1
// + 0.3 * 0.19968² ≈ 0.712.
TEST(Bloom, WhitePixelMatchesACpuConvolution) {
  auto frame = spot_frame();
  Bloom bloom(frame_size, frame_size);
  for (float strength : {1.0f, 0.3f}) {
    SCOPED_TRACE(strength);
    bloom.set_strength(strength);
    const std::vector<RGBA> pixels = render_bloom(bloom, *frame);
    const std::vector<float> f = factors_of(bloom);
    const int size = size_of(bloom);
    int bad = 0;
    for (int y = 0; y < int(frame_size); ++y)
      for (int x = 0; x < int(frame_size); ++x) {
        const int dx = x - spot_x, dy = y - spot_y;
        float blurred = 0;
        if (std::abs(dx) <= size && std::abs(dy) <= size)
          blurred = f[dx + size] * f[dy + size];
        const float source = dx == 0 && dy == 0 ? 1.0f : 0.0f;
        const float want = source * (1 - strength) + blurred * strength;
        const RGBA &p = pixels[y * frame_size + x];
        // The negated comparison also counts NaN as a mismatch; only the first five mismatches are
        // reported, but bad counts them all.
        for (int k = 0; k < 3; ++k)
          if (!(std::fabs(p[k] - want) <= 2.0f / 255) && bad++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << p[k] << ", expected " << want;
      }
    EXPECT_EQ(bad, 0);
    // Symmetric about the spot in both directions.
    for (int dy = -size; dy <= size; ++dy)
      for (int dx = 1; dx <= size; ++dx) {
        // dx and dy swap roles for up and down, so the vertical comparison covers the same offsets
        // turned by a quarter.
        const float right = pixels[(spot_y + dy) * frame_size + spot_x + dx][0];
        const float left = pixels[(spot_y + dy) * frame_size + spot_x - dx][0];
        const float up = pixels[(spot_y + dx) * frame_size + spot_x + dy][0];
        const float down = pixels[(spot_y - dx) * frame_size + spot_x + dy][0];
        EXPECT_NEAR(right, left, 1e-3f) << dx << "," << dy;
        EXPECT_NEAR(up, down, 1e-3f) << dx << "," << dy;
      }
    // Three texels to the right the weight is 0.06483 * 0.19968 ≈ 0.0129 times strength, above the
    // 0.01 * strength bound.
    EXPECT_GT(pixels[spot_y * frame_size + spot_x + 3][1], 0.01f * strength) << "light spread sideways";
  }
}

TEST(Bloom, StrengthZeroGivesTheInputBack) {
  // Colours that half floats hold exactly.
  std::vector<RGBA> texels(frame_size * frame_size);
  for (unsigned i = 0; i < texels.size(); ++i)
    texels[i] = RGBA{float(i % 7) * 0.25f, float(i % 5) * 0.5f, float(i % 3) * 2.0f, 1};
  auto frame = KvtTest::float_texture(frame_size, frame_size, texels);
  Bloom bloom(frame_size, frame_size);
  bloom.set_strength(0.0f);
  const std::vector<RGBA> pixels = render_bloom(bloom, *frame);
  for (unsigned i = 0; i < texels.size(); ++i)
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(pixels[i][k], texels[i][k]) << "pixel " << i << " channel " << k;
}

struct Recorded : ::testing::Test {
  static void SetUpTestSuite() {
    // The hooks are installed once for the whole suite, so the recorder sees these calls.
    KVT_GL_HOOK(EXT_framebuffer_object, glBindFramebuffer);
    KVT_GL_HOOK(EXT_draw_range_elements, glDrawRangeElements);
  }
};

// Counts all three draw entry points, so the check holds whichever one the renderer calls.
unsigned draws() {
  const KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  return rec.count("glDrawRangeElements") + rec.count("glDrawElements") + rec.count("glDrawArrays");
}

TEST_F(Recorded, ThreeDrawsAndTheOutputBoundAgain) {
  auto frame = spot_frame();
  Bloom bloom(frame_size / 2, frame_size / 2);
  auto out = KvtTest::float_target(frame_size, frame_size);
  out->get_framebuffer().bind();
  Renderer r;
  // The second frame reuses the same bloom and renderer and must give the same calls; each
  // Recording covers one frame only.
  for (unsigned frame_number = 0; frame_number < 2; ++frame_number) {
    KvtTest::Recording recording;
    bloom.render(r, *frame, *frame);
    EXPECT_EQ(draws(), 3u) << KvtTest::GLRecorder::get().text();
    const auto binds = KvtTest::GLRecorder::get().calls_of("glBindFramebuffer");
    ASSERT_EQ(binds.size(), 3u) << KvtTest::GLRecorder::get().text();
    EXPECT_EQ(binds[0].args[1].i, bloom.get_target(0).get_framebuffer().get_id());
    EXPECT_EQ(binds[1].args[1].i, bloom.get_target(1).get_framebuffer().get_id());
    // The binds run in this order: target 0, target 1, then the output framebuffer again.
    EXPECT_EQ(binds[2].args[1].i, out->get_framebuffer().get_id());
    const auto viewports = KvtTest::GLRecorder::get().calls_of("glViewport");
    ASSERT_FALSE(viewports.empty());
    // args[2] is the viewport width: 64 for the output, after the targets' 32.
    EXPECT_EQ(viewports.back().args[2].i, long(frame_size)) << "the output's viewport back";
  }
  EXPECT_EQ(Framebuffer::current(), &out->get_framebuffer());
  EXPECT_EQ(r.get_state_depth(), 1u);
  Framebuffer::unbind();
}

} // namespace
