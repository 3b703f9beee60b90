// Text objects: the mesh of a line in every alignment, realigned in place,
// the private technique copy with the font's texture, errors; and a line of
// a font made by fontgen drawn with a texture-only standard shader, compared
// with a reviewed reference image. To replace the reference:
//   KVT_UPDATE_REFERENCE=1 <build>/tests/gl/render/test_gl_render_text_gl_test

#include "gl/render/text.h"

#include "gl/objects/mesh.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texturing.h"
#include "gl/platform/matrix.h"
#include "gl/render/font.h"
#include "gl/render/object.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"
#include "graphics/image.h"
#include "stringcodec/except.h"
#include "stringcodec/utf8.h"
#include "tests/common/scratchfiles.h"
#include "tools/fontgen/pngwriter.h"

#include "../common/glenvironment.h"
#include "render_helpers.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using Kvt::StringCodec::Utf8;

// A (advance 1, a unit square on the baseline), B (advance 2, 1.5 wide,
// from y -0.25), kerning (A, B) 0.5. Metrics: ascent 0.75, descent 0.25,
// cap height 1 (the default).
void fill(Font &font) {
  Font::Glyph a;
  a.code = 'A';
  a.x2 = 0.5f;
  a.y2 = 1.0f;
  a.w = 1.0f;
  a.h = 1.0f;
  a.advance = 1.0f;
  font.add_glyph(a);
  Font::Glyph b;
  b.code = 'B';
  b.x1 = 0.5f;
  b.x2 = 1.0f;
  b.y2 = 1.0f;
  b.w = 1.5f;
  b.h = 1.25f;
  b.off_y = -0.25f;
  b.advance = 2.0f;
  font.add_glyph(b);
  font.set_kerning('A', 'B', 0.5f);
  KvtTest::load_text<Font::Loader>(font, "ascent 0.75; descent 0.25;");
}

struct XY {
  float x, y;
};

std::vector<XY> positions(const Text &text) {
  const VertexArray &va = text.get_mesh().get_vertices();
  unsigned stride = va.get_stride();
  unsigned pos = va.get_arrays()[0].offset;
  std::vector<XY> out;
  for (unsigned i = 0; i < va.size(); ++i) {
    const float *v = va.get_data() + i * stride + pos;
    out.push_back({v[0], v[1]});
  }
  return out;
}

TEST(TextGLTest, MeshOfALine) {
  Font font;
  fill(font);
  Text text(font);
  Utf8::Decoder dec;
  text.set_text("AB", dec);
  EXPECT_FLOAT_EQ(text.get_width(), 3.5f);
  std::vector<XY> p = positions(text);
  ASSERT_EQ(p.size(), 8u);
  // A's quad at the origin, then B's 1.5 further (advance and kerning).
  const XY want[] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {1.5f, 1}, {1.5f, -0.25f}, {3, 1}, {3, -0.25f}};
  for (unsigned i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(p[i].x, want[i].x) << i;
    EXPECT_FLOAT_EQ(p[i].y, want[i].y) << i;
  }
  text.clear();
  EXPECT_EQ(text.get_mesh().get_n_vertices(), 0u);
  EXPECT_TRUE(text.get_mesh().get_batches().empty());
  EXPECT_EQ(text.get_width(), 0.0f);
  // Only missing characters: nothing.
  text.set_text("XYZ", dec);
  EXPECT_EQ(text.get_mesh().get_n_vertices(), 0u);
  EXPECT_EQ(text.get_width(), 0.0f);
}

TEST(TextGLTest, AlignmentsBeforeOrAfterTheText) {
  Font font;
  fill(font);
  const float w = 3.5f;
  struct H {
    Text::HorizontalAlign align;
    float dx;
  } hs[] = {{Text::LEFT, 0.0f}, {Text::CENTER, -w / 2}, {Text::RIGHT, -w}};
  struct V {
    Text::VerticalAlign align;
    float dy;
  } vs[] = {{Text::DESCENT, 0.25f}, {Text::BASELINE, 0.0f}, {Text::MIDLINE, -0.5f}, {Text::ASCENT, -0.75f}};
  Utf8::Decoder dec;
  Text plain(font);
  plain.set_text("AB", dec);
  std::vector<XY> base = positions(plain);
  for (const H &h : hs)
    for (const V &v : vs) {
      Text before(font), after(font);
      before.set_alignment(h.align, v.align);
      before.set_text("AB", dec);
      after.set_text("AB", dec);
      after.set_alignment(h.align, v.align);
      std::vector<XY> pb = positions(before), pa = positions(after);
      ASSERT_EQ(pb.size(), base.size());
      ASSERT_EQ(pa.size(), base.size());
      for (std::size_t i = 0; i < base.size(); ++i) {
        EXPECT_FLOAT_EQ(pb[i].x, base[i].x + h.dx) << h.align << "/" << v.align << " vertex " << i;
        EXPECT_FLOAT_EQ(pb[i].y, base[i].y + v.dy) << h.align << "/" << v.align << " vertex " << i;
        EXPECT_FLOAT_EQ(pa[i].x, pb[i].x) << h.align << "/" << v.align << " vertex " << i;
        EXPECT_FLOAT_EQ(pa[i].y, pb[i].y) << h.align << "/" << v.align << " vertex " << i;
      }
    }
}

TEST(TextGLTest, RealignMovesVerticesInPlace) {
  Font font;
  fill(font);
  Text text(font);
  Utf8::Decoder dec;
  text.set_alignment(Text::CENTER, Text::BASELINE);
  text.set_text("ABAB", dec);
  float w = text.get_width();
  std::vector<XY> centred = positions(text);
  const float *data = text.get_mesh().get_vertices().get_data();
  std::size_t batches = text.get_mesh().get_batches().size();
  // Between the edges -w/2 and w/2.
  float lo = 1e9f, hi = -1e9f;
  for (const XY &p : centred) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  EXPECT_FLOAT_EQ(lo, -w / 2);
  EXPECT_FLOAT_EQ(hi, w / 2 - 0.5f);
  text.set_alignment(Text::LEFT, Text::BASELINE);
  std::vector<XY> left = positions(text);
  ASSERT_EQ(left.size(), centred.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    EXPECT_FLOAT_EQ(left[i].x, centred[i].x + w / 2) << i;
    EXPECT_FLOAT_EQ(left[i].y, centred[i].y) << i;
  }
  // Not rebuilt: the same storage and batches.
  EXPECT_EQ(text.get_mesh().get_vertices().get_data(), data);
  EXPECT_EQ(text.get_mesh().get_batches().size(), batches);
  // The same alignment again changes nothing; MIDLINE puts the baseline at
  // minus half the cap height.
  text.set_alignment(Text::LEFT, Text::BASELINE);
  std::vector<XY> again = positions(text);
  for (std::size_t i = 0; i < left.size(); ++i)
    EXPECT_EQ(again[i].y, left[i].y) << i;
  text.set_alignment(Text::LEFT, Text::MIDLINE);
  EXPECT_FLOAT_EQ(positions(text)[1].y, -0.5f);
  // The float form: a quarter of the width left of the origin, 0.25 above
  // the baseline on the origin.
  text.set_alignment(0.25f, 0.25f);
  EXPECT_FLOAT_EQ(positions(text)[1].x, -w / 4);
  EXPECT_FLOAT_EQ(positions(text)[1].y, -0.25f);
  // Values outside the enumerations change nothing.
  std::vector<XY> kept = positions(text);
  EXPECT_THROW(text.set_alignment(Text::HorizontalAlign(3), Text::BASELINE), std::invalid_argument);
  // (VerticalAlign names every value its range holds, so no unnamed one can
  // be made without undefined behaviour.)
  std::vector<XY> still = positions(text);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(still[i].x, kept[i].x) << i;
    EXPECT_EQ(still[i].y, kept[i].y) << i;
  }
}

TEST(TextGLTest, MalformedTextThrows) {
  Font font;
  fill(font);
  Text text(font);
  Utf8::Decoder dec;
  EXPECT_THROW(text.set_text("AB\xE2\x82", dec), Kvt::StringCodec::invalid_sequence);
}

TEST(TextGLTest, TechniqueCopyGetsTheFontTexture) {
  KvtTest::FixtureResources res;
  const Technique &tech = res.get<Technique>("text.tech");
  const Font &font = res.get<Font>("blocks.font");

  Font bare;
  fill(bare);
  try {
    Text t(bare, &tech);
    FAIL() << "no exception";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "No texture");
  }
  Text untextured(bare);
  Renderer renderer;
  try {
    untextured.render(renderer, Tag());
    FAIL() << "no exception";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "no technique");
  }

  Text text(font, &tech);
  const Technique *copy = text.get_object().get_technique();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &tech);
  const RenderPass &pass = copy->get_pass(Tag());
  int unit = pass.get_texture_index("diffuse_map");
  ASSERT_GE(unit, 0);
  ASSERT_NE(pass.get_texturing(), nullptr);
  EXPECT_EQ(pass.get_texturing()->get_attached_texture(unit), &font.get_texture());
  // The original keeps what it had.
  const Texturing *orig = tech.get_pass(Tag()).get_texturing();
  EXPECT_TRUE(!orig || orig->get_attached_texture(unit) != &font.get_texture());
  // Null drops the technique.
  text.set_technique(nullptr);
  EXPECT_EQ(text.get_object().get_technique(), nullptr);
}

// The line drawn into an RGB target of 256 x 64 pixels, rows bottom-up.
std::vector<unsigned char> draw_line(const Font &font, const Technique &tech) {
  const unsigned W = 256, H = 64;
  RenderTarget target(W, H, (RenderTargetFormat(RENDER_COLOR), RGBA8));
  target.get_framebuffer().bind();
  glClearColor(0.0f, 0.0f, 0.25f, 1.0f);
  target.get_framebuffer().clear(COLOR_BUFFER_BIT);
  Text text(font, &tech);
  text.set_alignment(Text::CENTER, Text::MIDLINE);
  Utf8::Decoder dec;
  text.set_text("Kvt \xC3\xA9 AVA, Text!", dec);
  {
    Renderer renderer;
    // 32 pixels per em (the atlas' own size), centred.
    renderer.set_matrix(Matrix::ortho_bottomleft(W, H) * Matrix::translation(Matrix::Vector3(W / 2.0f, H / 2.0f, 0)) *
                        Matrix::scaling(Matrix::Vector3(32, 32, 1)));
    renderer.render(text);
    renderer.end();
  }
  std::vector<unsigned char> rgba(W * H * 4);
  glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  Framebuffer::unbind();
  std::vector<unsigned char> rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return rgb;
}

TEST(TextGLTest, LineMatchesTheReference) {
  // The atlas and ".font" item made by fontgen at build time.
  Kvt::DataFile::DirectorySource generated;
  generated.add_directory(KVT_TEST_FONT_DIR);
  KvtTest::FixtureResources res;
  res.add_source(generated);
  const Font &font = res.get<Font>("sans-32.font");
  std::vector<unsigned char> got = draw_line(font, res.get<Technique>("text.tech"));
  const unsigned W = 256, H = 64;
  std::string ref_path = std::string(KVT_TEST_SOURCE_DIR) + "/reference/text.png";
  if (std::getenv("KVT_UPDATE_REFERENCE")) {
    std::vector<unsigned char> top_down;
    for (unsigned y = H; y-- > 0;)
      top_down.insert(top_down.end(), got.begin() + y * W * 3, got.begin() + (y + 1) * W * 3);
    KvtTest::write_file(ref_path, Kvt::Tools::encode_png(top_down, W, H, 3));
    GTEST_SKIP() << "reference written: " << ref_path;
  }
  Kvt::Graphics::Image ref;
  ref.load_file(ref_path);
  ASSERT_EQ(ref.get_width(), W);
  ASSERT_EQ(ref.get_height(), H);
  ASSERT_EQ(ref.get_format(), Kvt::Graphics::RGB);
  unsigned beyond = 0, lit = 0;
  int worst = 0;
  for (unsigned y = 0; y < H; ++y) {
    const unsigned char *row = reinterpret_cast<const unsigned char *>(ref.get_pixels()) + y * ref.get_stride();
    for (unsigned x = 0; x < W; ++x) {
      int d = 0;
      for (unsigned c = 0; c < 3; ++c)
        d = std::max(d, std::abs(int(row[x * 3 + c]) - int(got[(y * W + x) * 3 + c])));
      worst = std::max(worst, d);
      if (d > 3)
        ++beyond;
      if (got[(y * W + x) * 3] > 128)
        ++lit;
    }
  }
  EXPECT_LE(beyond, W * H / 200) << "worst difference " << worst;
  // Some of the line is drawn, and not all of the picture.
  EXPECT_GT(lit, W * H / 50);
  EXPECT_LT(lit, W * H / 2);
}

} // namespace
