// The colour curve: float frames drawn through it against a CPU reference
// of its shader, the curves that reach the texture, refused values, the
// template and its item text, and the one draw of a render (recorded).

#include "gl/render/colorcurve.h"
#include "gl/render/renderer.h"

#include "gl/objects/framebuffer.h"
#include "gl/objects/texture.h"
#include "gl/programs/uniform.h"

#include "../common/glenvironment.h"
#include "../common/glrecorder.h"
#include "postprocess_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using KvtTest::RGBA;
using Curve = std::vector<unsigned char>;

// Reads the "exposure" uniform from the curve's shader data. The reference cast throws
// std::bad_cast if the uniform holds another type, so a type change fails the test instead of
// reading a wrong value.
float exposure_of(const ColorCurve &c) {
  return dynamic_cast<const UniformScalar<float> &>(c.get_shader_data().get_uniform("exposure")).get();
}

// The three components feed reference() as follows: [0] is the power, [1] is added to the exposed
// peak before the power, and [2] is subtracted after it.
std::array<float, 3> response_of(const ColorCurve &c) {
  const auto &v = dynamic_cast<const UniformVector<float, 3> &>(c.get_shader_data().get_uniform("brightness_response"));
  return {v.get()[0], v.get()[1], v.get()[2]};
}

// What the curve texture holds.
Curve curve_of(const ColorCurve &c) {
  // 256 entries, the width DefaultsAndExposure expects of the curve texture. The texture is bound
  // to unit 0 only for the read and is unbound again, so no later draw in a test finds it there.
  Curve entries(256);
  c.get_curve().bind_to(0);
  glGetTexImage(GL_TEXTURE_1D, 0, GL_RED, GL_UNSIGNED_BYTE, entries.data());
  Texture::unbind_from(0);
  return entries;
}

Curve gamma_curve(float g) {
  // make_gamma_curve and make_srgb_curve fill a caller-owned array of 256 bytes, copied here into
  // a vector so curves compare with ==.
  unsigned char e[256];
  ColorCurve::make_gamma_curve(g, e);
  return Curve(e, e + 256);
}

Curve srgb_curve() {
  unsigned char e[256];
  ColorCurve::make_srgb_curve(e);
  return Curve(e, e + 256);
}

// The shader's formula on the CPU: exposure and response on the peak,
// desaturation above 1, then a linearly filtered lookup of 256 entries.
RGBA reference(const RGBA &c, float exposure, const std::array<float, 3> &response, const Curve &curve) {
  // Worked case with the defaults (exposure 1, response 0.4, 0.2172, 0.5429) and colour {8, 0.5,
  // 0.25}: peak 8, hue s = {1, 0.0625, 0.03125}, new peak (8.2172^0.4) - 0.5429 ≈ 1.779, level 1,
  // so d = min(0.779 / 0.96875, 1) ≈ 0.804 and green becomes (0.0625 * 0.196 + 0.804) ≈ 0.816.
  float rgb[3] = {c[0], c[1], c[2]};
  float peak = std::max(std::max(rgb[0], rgb[1]), rgb[2]);
  if (peak > 0) {
    float s[3] = {rgb[0] / peak, rgb[1] / peak, rgb[2] / peak};
    peak = std::pow(peak * exposure + response[1], response[0]) - response[2];
    const float level = std::min(peak, 1.0f);
    const float least = std::min(std::min(s[0], s[1]), s[2]);
    // least < 1 keeps a grey (hue all ones) from dividing by zero; d stays 0 unless the peak ends
    // above 1.
    const float d = peak > level && least < 1 ? std::min((peak - level) / (1 - least), 1.0f) : 0.0f;
    for (int k = 0; k < 3; ++k)
      rgb[k] = (s[k] * (1 - d) + d) * level;
  }
  auto lookup = [&](float v) {
    // Maps v to texel space the way linear filtering does. For v = 0.5, u = 127.5, so entries 127
    // and 128 are averaged evenly. For v = 1, u = 255.5 and index 256 is clamped to 255, as
    // CLAMP_TO_EDGE does.
    const float u = std::min(std::max(v, 0.0f), 1.0f) * 256 - 0.5f;
    const float i0 = std::floor(u), f = u - i0;
    auto texel = [&](float i) { return curve[std::size_t(std::min(std::max(i, 0.0f), 255.0f))] / 255.0f; };
    return texel(i0) * (1 - f) + texel(i0 + 1) * f;
  };
  // Alpha bypasses both the curve and the exposure.
  return {lookup(rgb[0]), lookup(rgb[1]), lookup(rgb[2]), c[3]};
}

// Colours with a peak above 1, greys at, below and above 1, a zero colour with half alpha that
// skips the peak branch, and strongly saturated ones. frame_w equals their count, so x indexes
// this list directly.
const std::vector<RGBA> colours = {{2, 1, 0.5f, 1},   {1, 1, 1, 1},        {3, 3, 3, 1},         {0, 0, 0, 0.5f},
                                   {0.5f, 0.5f, 0.5f, 1}, {0.25f, 0.125f, 0, 1}, {8, 0.5f, 0.25f, 1}, {0.75f, 1.5f, 0, 0.25f}};
const unsigned frame_w = 8, frame_h = 4;

// Each colour in a column of four pixels.
std::vector<RGBA> render_curve(ColorCurve &curve, PixelFormat format) {
  std::vector<RGBA> texels;
  for (unsigned y = 0; y < frame_h; ++y)
    texels.insert(texels.end(), colours.begin(), colours.end());
  // Each column holds one colour, repeated over the four rows.
  auto frame = KvtTest::float_texture(frame_w, frame_h, texels, format);
  auto out = KvtTest::float_target(frame_w, frame_h);
  // The curve draws into whatever framebuffer is bound, so the target is bound before the render
  // and read while still bound.
  out->get_framebuffer().bind();
  {
    // The renderer lives only for the draw and is gone before the pixels are read.
    Renderer r;
    curve.render(r, *frame, *frame);
  }
  std::vector<RGBA> pixels = KvtTest::read_pixels(frame_w, frame_h);
  Framebuffer::unbind();
  return pixels;
}

TEST(ColorCurve, FramesMatchTheCpuReference) {
  const struct {
    const char *name;
    std::function<void(ColorCurve &)> setup;
  } cases[] = {
      {"defaults", [](ColorCurve &) {}},
      {"linear response", [](ColorCurve &c) { c.set_brightness_response(1.0f); }},
      {"exposure +1, sRGB", [](ColorCurve &c) { c.set_exposure_adjust(1.0f); c.set_srgb(); }},
      {"exposure -1, gamma 2.2, response 0.7",
       [](ColorCurve &c) {
         c.set_exposure_adjust(-1.0f);
         c.set_gamma(2.2f);
         c.set_brightness_response(0.7f);
       }},
  };
  for (const auto &c : cases)
    for (PixelFormat format : {RGB16F, RGBA16F}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(format == RGB16F ? "RGB16F frame" : "RGBA16F frame");
      ColorCurve curve;
      c.setup(curve);
      const std::vector<RGBA> pixels = render_curve(curve, format);
      // The table is read back from the texture, so the reference uses exactly what the shader
      // samples.
      const Curve table = curve_of(curve);
      for (unsigned y = 0; y < frame_h; ++y)
        for (unsigned x = 0; x < frame_w; ++x) {
          RGBA colour = colours[x];
          if (format == RGB16F)
            colour[3] = 1;
          const RGBA want = reference(colour, exposure_of(curve), response_of(curve), table);
          const RGBA &got = pixels[y * frame_w + x];
          for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], want[k], 2.0f / 255) << "colour " << x << " row " << y << " channel " << k;
        }
      // Grey in, grey out: the hue of a neutral colour is white.
      for (unsigned x : {1u, 2u, 4u}) {
        const RGBA &p = pixels[x];
        EXPECT_EQ(p[0], p[1]) << "colour " << x;
        EXPECT_EQ(p[1], p[2]) << "colour " << x;
      }
    }
}

TEST(ColorCurve, DefaultsAndExposure) {
  ColorCurve curve;
  // Exposure is 2 raised to the adjustment: 1 gives 2, -1 gives 0.5, 3 gives 8 and 0 gives 1
  // again.
  EXPECT_EQ(exposure_of(curve), 1.0f);
  const auto r = response_of(curve);
  EXPECT_NEAR(r[0], 0.4f, 1e-6f);
  EXPECT_NEAR(r[1], 0.2172f, 1e-4f);
  EXPECT_NEAR(r[2], 0.5429f, 1e-4f);
  EXPECT_EQ(curve_of(curve), gamma_curve(1.0f)) << "identity";
  EXPECT_EQ(curve.get_curve().get_width(), 256u);
  EXPECT_EQ(curve.get_curve().get_min_filter(), LINEAR);
  EXPECT_EQ(curve.get_curve().get_wrap_s(), CLAMP_TO_EDGE);
  for (const auto &c : {std::pair<float, float>{1, 2}, {-1, 0.5f}, {3, 8}, {0, 1}}) {
    curve.set_exposure_adjust(c.first);
    EXPECT_EQ(exposure_of(curve), c.second) << c.first;
  }
}

TEST(ColorCurve, CurvesReachTheTexture) {
  ColorCurve curve;
  curve.set_srgb();
  EXPECT_EQ(curve_of(curve), srgb_curve());
  curve.set_gamma(2.2f);
  const Curve g = curve_of(curve);
  EXPECT_EQ(g, gamma_curve(2.2f));
  EXPECT_EQ(g[128], 186);
  curve.set_linear();
  EXPECT_EQ(curve_of(curve), gamma_curve(1.0f));
}

TEST(ColorCurve, RefusedValuesKeepThePreviousOnes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ColorCurve curve;
  curve.set_srgb();
  curve.set_brightness_response(0.5f);
  // 0.09 and 10.5 lie just outside the range that 0.1 and 10.0 show to be accepted; NaN is refused
  // as well.
  for (float g : {0.09f, 10.5f, nan}) {
    try {
      curve.set_gamma(g);
      ADD_FAILURE() << g << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "ColorCurve::set_gamma");
    }
  }
  // After three refusals the texture still holds the sRGB curve set before them.
  EXPECT_EQ(curve_of(curve), srgb_curve());
  curve.set_gamma(0.1f);
  curve.set_gamma(10.0f);
  EXPECT_EQ(curve_of(curve), gamma_curve(10.0f));

  // 1/x must lie in (0, 1].
  for (float x : {0.5f, 0.0f, -2.0f, nan}) {
    try {
      curve.set_inverse_brightness_response(x);
      ADD_FAILURE() << x << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "ColorCurve::set_brightness_response");
    }
  }
  for (float b : {0.0f, 1.5f, nan}) {
    try {
      curve.set_brightness_response(b);
      ADD_FAILURE() << b << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "ColorCurve::set_brightness_response");
    }
  }
  // The 0.5 set before the refusals is still in place.
  EXPECT_EQ(response_of(curve)[0], 0.5f);
  curve.set_inverse_brightness_response(2.5f);
  EXPECT_EQ(response_of(curve)[0], 1.0f / 2.5f);
  curve.set_inverse_brightness_response(1.0f);
  // A response of 1 gives offset and subtraction of 0, so reference() reduces the peak to peak *
  // exposure.
  EXPECT_EQ(response_of(curve), (std::array<float, 3>{1, 0, 0}));
}

TEST(ColorCurve, TemplatesFromItemText) {
  ColorCurve::Template t;
  // The fixture sets both a curve and a gamma; the item that comes later decides which curve the
  // created effect gets.
  KvtTest::load_fixture<ColorCurve::Template::Loader>(t, "colorcurve_gamma_wins.postproc");
  std::unique_ptr<ColorCurve> curve(t.create(640, 480));
  EXPECT_EQ(curve_of(*curve), gamma_curve(2.0f)) << "gamma after srgb";
  EXPECT_EQ(exposure_of(*curve), 2.0f);
  EXPECT_EQ(response_of(*curve)[0], 0.5f);

  ColorCurve::Template s;
  KvtTest::load_fixture<ColorCurve::Template::Loader>(s, "colorcurve_srgb_wins.postproc");
  curve.reset(s.create(7, 5));
  EXPECT_EQ(curve_of(*curve), srgb_curve()) << "srgb after gamma";

  const struct {
    const char *fixture, *message;
  } refused[] = {{"colorcurve_low_gamma.postproc", "ColorCurve::set_gamma"},
                 {"colorcurve_steep_response.postproc", "ColorCurve::set_brightness_response"}};
  for (const auto &c : refused) {
    // Loading happens outside the try, so a bad value must be refused when create() applies it,
    // not when the text is loaded.
    ColorCurve::Template bad;
    KvtTest::load_fixture<ColorCurve::Template::Loader>(bad, c.fixture);
    try {
      std::unique_ptr<ColorCurve> made(bad.create(64, 64));
      ADD_FAILURE() << c.fixture << " created";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), c.message) << c.fixture;
    }
  }
}

TEST(ColorCurve, OneDrawIntoTheCurrentFramebuffer) {
  // The hooks let the recorder count these calls during each Recording.
  KVT_GL_HOOK(EXT_framebuffer_object, glBindFramebuffer);
  KVT_GL_HOOK(EXT_draw_range_elements, glDrawRangeElements);
  ColorCurve curve;
  auto frame = KvtTest::float_texture(4, 4, std::vector<RGBA>(16, RGBA{0.5f, 0.5f, 0.5f, 1}));
  auto out = KvtTest::float_target(4, 4);
  out->get_framebuffer().bind();
  Renderer r;
  const KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  // Two renders are made, so the second one, after any first-use setup, is also checked to issue a
  // single draw.
  for (unsigned i = 0; i < 2; ++i) {
    KvtTest::Recording recording;
    curve.render(r, *frame, *frame);
    // Either draw entry point counts; together they must total one.
    EXPECT_EQ(rec.count("glDrawRangeElements") + rec.count("glDrawElements"), 1u) << rec.text();
    EXPECT_EQ(rec.count("glBindFramebuffer"), 0u) << rec.text();
  }
  // The renders leave the renderer at the state depth it started with.
  EXPECT_EQ(r.get_state_depth(), 1u);
  // The curve neither binds nor unbinds a framebuffer, so the target bound before it is still
  // current.
  EXPECT_EQ(Framebuffer::current(), &out->get_framebuffer());
  Framebuffer::unbind();
}

} // namespace
