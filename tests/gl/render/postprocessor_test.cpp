// What the post-processors compute without GL: template blocks read from
// item text, the occlusion kernel and rotation texels against the standard
// library's minimal-standard generator, and the colour-curve tables against
// the textbook formulas.

#include "gl/render/ambientocclusion.h"
#include "gl/render/bloom.h"
#include "gl/render/colorcurve.h"
#include "gl/render/postprocessor.h"

#include "datafile/except.h"

#include "postprocess_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

using namespace Kvt::GL;

// A quiet NaN, one of the inputs the table makers must reject.
const float nan = std::numeric_limits<float>::quiet_NaN();

using KvtTest::load_fixture;

// Each template's defaults are checked before its fixture loads and its values after, so a value
// that merely equals its default cannot pass unread.
TEST(PostProcessorTemplate, BlocksFromItemText) {
  Bloom::Template bloom;
  EXPECT_EQ(bloom.get_size_divisor(), 1u);
  EXPECT_EQ(bloom.radius, 2.0f);
  EXPECT_EQ(bloom.strength, 0.2f);
  load_fixture<Bloom::Template::Loader>(bloom, "bloom.postproc");
  EXPECT_EQ(bloom.get_size_divisor(), 2u);
  EXPECT_EQ(bloom.radius, 3.5f);
  EXPECT_EQ(bloom.strength, 0.5f);

  AmbientOcclusion::Template ao;
  EXPECT_EQ(ao.samples, 16u);
  EXPECT_EQ(ao.occlusion_radius, 0.5f);
  EXPECT_EQ(ao.darkness, 1.0f);
  load_fixture<AmbientOcclusion::Template::Loader>(ao, "ambientocclusion.postproc");
  EXPECT_EQ(ao.samples, 8u);
  EXPECT_EQ(ao.occlusion_radius, 0.25f);
  EXPECT_EQ(ao.darkness, 0.75f);
  EXPECT_EQ(ao.get_size_divisor(), 4u);

  ColorCurve::Template curve;
  EXPECT_EQ(curve.exposure_adjust, 0.0f);
  EXPECT_EQ(curve.brightness_response, 0.4f);
  EXPECT_EQ(curve.gamma, 1.0f);
  EXPECT_FALSE(curve.srgb);
  // The two colour-curve fixtures differ in whether gamma or srgb comes last, and the last one
  // decides srgb; in the srgb case gamma still holds 2.2.
  load_fixture<ColorCurve::Template::Loader>(curve, "colorcurve_gamma_wins.postproc");
  EXPECT_FALSE(curve.srgb) << "gamma after srgb";
  EXPECT_EQ(curve.gamma, 2.0f);
  EXPECT_EQ(curve.exposure_adjust, 1.0f);
  EXPECT_EQ(curve.brightness_response, 0.5f);
  ColorCurve::Template srgb;
  load_fixture<ColorCurve::Template::Loader>(srgb, "colorcurve_srgb_wins.postproc");
  EXPECT_TRUE(srgb.srgb) << "srgb after gamma";
  EXPECT_EQ(srgb.gamma, 2.2f);
  EXPECT_EQ(srgb.get_size_divisor(), 3u);
}

TEST(PostProcessorTemplate, ValuesAreCheckedOnlyWhenCreated) {
  // Out-of-range values load; creating the effect refuses them (GL tests).
  Bloom::Template bloom;
  // Loading stores each out-of-range value as written: strength 1.01, gamma 0.09 and 33 samples.
  load_fixture<Bloom::Template::Loader>(bloom, "bloom_too_strong.postproc");
  EXPECT_EQ(bloom.strength, 1.01f);
  ColorCurve::Template curve;
  load_fixture<ColorCurve::Template::Loader>(curve, "colorcurve_low_gamma.postproc");
  EXPECT_EQ(curve.gamma, 0.09f);
  AmbientOcclusion::Template ao;
  load_fixture<AmbientOcclusion::Template::Loader>(ao, "ambientocclusion_many_samples.postproc");
  EXPECT_EQ(ao.samples, 33u);
}

TEST(PostProcessorTemplate, ZeroSizeDivisorNamesTheLine) {
  Bloom::Template bloom;
  try {
    load_fixture<Bloom::Template::Loader>(bloom, "zero_divisor.postproc");
    ADD_FAILURE() << "a size divisor of 0 loaded";
  } catch (const Kvt::DataFile::data_error &e) {
    EXPECT_EQ(e.get_source(), "zero_divisor.postproc");
    EXPECT_EQ(e.get_line(), 3u) << e.what();
    EXPECT_NE(std::string(e.what()).find("PostProcessor::Template::set_size_divisor"), std::string::npos)
        << e.what();
  }
  // Statements before the failing one stay applied while the divisor keeps its default of 1, so a
  // failed load leaves a partly loaded template.
  EXPECT_EQ(bloom.radius, 1.0f) << "statements before it took effect";
  EXPECT_EQ(bloom.get_size_divisor(), 1u) << "the divisor kept its value";
  EXPECT_THROW(bloom.set_size_divisor(0), std::invalid_argument);
  bloom.set_size_divisor(5);
  EXPECT_EQ(bloom.get_size_divisor(), 5u);
}

// The standard library's minstd_rand is the same generator (48271 modulo
// 2^31 - 1, seed 1), written independently.
float draw(std::minstd_rand &random) { return static_cast<float>(random()) * (1.0f / 2147483648.0f); }

// Point i's components sit at 3i, 3i+1 and 3i+2 of the flat list.
float length_of(const std::vector<float> &points, unsigned i) {
  return std::sqrt(points[3 * i] * points[3 * i] + points[3 * i + 1] * points[3 * i + 1] +
                   points[3 * i + 2] * points[3 * i + 2]);
}

// For n points the list holds 3n floats, and the lengths rise strictly from 0.1 at the first point
// to 1 at the last.
TEST(AmbientOcclusionKernel, LengthsGrowFromATenthToOne) {
  for (unsigned n : {2u, 3u, 7u, 16u, 32u}) {
    SCOPED_TRACE(n);
    const std::vector<float> points = AmbientOcclusion::make_kernel(n);
    ASSERT_EQ(points.size(), 3 * n);
    EXPECT_NEAR(length_of(points, 0), 0.1f, 1e-6f);
    EXPECT_NEAR(length_of(points, n - 1), 1.0f, 1e-6f);
    for (unsigned i = 1; i < n; ++i)
      EXPECT_GT(length_of(points, i), length_of(points, i - 1)) << "point " << i;
  }
  // One point: a full-radius sample, not 0/0.
  const std::vector<float> one = AmbientOcclusion::make_kernel(1);
  ASSERT_EQ(one.size(), 3u);
  EXPECT_NEAR(length_of(one, 0), 1.0f, 1e-6f);
}

// Each point takes three draws from a default-seeded minstd_rand, shifted to -0.5..0.5, and stores
// them last first as (u3, u2, u1). Each point is normalised and scaled by 0.1 + 0.9 i² / (n - 1)².
// For n = 16, point 5 gets 0.1 + 0.9 * 25 / 225 = 0.2.
TEST(AmbientOcclusionKernel, DirectionsFromTheGeneratorInReverseOrder) {
  const unsigned n = 16;
  const std::vector<float> points = AmbientOcclusion::make_kernel(n);
  std::minstd_rand random;
  for (unsigned i = 0; i < n; ++i) {
    const float u1 = draw(random) - 0.5f, u2 = draw(random) - 0.5f, u3 = draw(random) - 0.5f;
    const double l = std::sqrt(double(u1) * u1 + double(u2) * u2 + double(u3) * u3);
    const double scale = 0.1 + 0.9 * double(i * i) / double((n - 1) * (n - 1));
    EXPECT_NEAR(points[3 * i], u3 / l * scale, 1e-6) << "point " << i;
    EXPECT_NEAR(points[3 * i + 1], u2 / l * scale, 1e-6) << "point " << i;
    EXPECT_NEAR(points[3 * i + 2], u1 / l * scale, 1e-6) << "point " << i;
  }
  // A second call returns the same list, so no generator state carries over between calls.
  EXPECT_EQ(AmbientOcclusion::make_kernel(n), points) << "the same every time";
}

// The 64 bytes are 16 RGBA texels. Red and green are the cosine and sine of 2π times one draw,
// mapped from -1..1 to 0..255, and blue is 255 minus green.
TEST(AmbientOcclusionKernel, RotationTexels) {
  const std::vector<unsigned char> texels = AmbientOcclusion::make_rotation_texels();
  ASSERT_EQ(texels.size(), 64u);
  // The first draw is 48271 / 2^31, about 0.00002, so the angle is near 0: cos gives 255, sin
  // gives 127.5, stored as 127, and blue is 128.
  EXPECT_EQ(texels[0], 255);
  EXPECT_EQ(texels[1], 127);
  EXPECT_EQ(texels[2], 128);
  EXPECT_EQ(texels[3], 0);
  const unsigned char alpha[16] = {0, 255, 0, 255, 255, 0, 255, 0, 0, 255, 0, 255, 255, 0, 255, 0};
  std::minstd_rand random;
  for (unsigned k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(texels[4 * k + 3], alpha[k]);
    EXPECT_EQ(texels[4 * k + 2], 255 - texels[4 * k + 1]);
    const double angle = 6.283185307179586 * draw(random);
    EXPECT_NEAR(texels[4 * k], 255.0 * (std::cos(angle) * 0.5 + 0.5), 1.0);
    EXPECT_NEAR(texels[4 * k + 1], 255.0 * (std::sin(angle) * 0.5 + 0.5), 1.0);
  }
  EXPECT_EQ(AmbientOcclusion::make_rotation_texels(), texels);
}

// The response of b is b, then a = b^(1/(1-b)), then a^b. For 0.4, a = 0.4^1.667 ≈ 0.2172 and
// a^0.4 ≈ 0.5429; b = 1 gives 1, 0, 0.
TEST(ColorCurveTables, BrightnessResponse) {
  float r[3];
  ColorCurve::make_brightness_response(1.0f, r);
  EXPECT_EQ(r[0], 1.0f);
  EXPECT_EQ(r[1], 0.0f);
  EXPECT_EQ(r[2], 0.0f);
  ColorCurve::make_brightness_response(0.4f, r);
  EXPECT_NEAR(r[0], 0.4f, 1e-6f);
  EXPECT_NEAR(r[1], 0.2172f, 1e-4f);
  EXPECT_NEAR(r[2], 0.5429f, 1e-4f);
  // b^(1/(1-b)) and its b-th power, in double.
  for (float b : {0.05f, 0.25f, 0.5f, 0.9f, 0.999f}) {
    ColorCurve::make_brightness_response(b, r);
    const double a = std::pow(double(b), 1.0 / (1.0 - double(b)));
    EXPECT_NEAR(r[1], a, 1e-5 + 1e-3 * a) << b;
    EXPECT_NEAR(r[2], std::pow(a, double(b)), 1e-4) << b;
  }
  // Accepted b lies in (0, 1]. Zero, negatives, values above 1 down to the float just past it, NaN
  // and infinity all throw invalid_argument naming the setter.
  for (float b : {0.0f, -0.5f, 1.5f, 1.0000001f, nan, std::numeric_limits<float>::infinity()}) {
    try {
      ColorCurve::make_brightness_response(b, r);
      ADD_FAILURE() << b << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "ColorCurve::set_brightness_response");
    }
  }
}

// Entry i is 255 * (i / 255)^(1/g), rounded, within 1, and gamma 1 gives the identity. For 2.2,
// entry 128 is 255 * 0.502^0.4545 ≈ 186.4, so 186.
TEST(ColorCurveTables, GammaCurve) {
  unsigned char e[256];
  ColorCurve::make_gamma_curve(1.0f, e);
  for (unsigned i = 0; i < 256; ++i)
    EXPECT_EQ(e[i], i) << "identity at " << i;
  ColorCurve::make_gamma_curve(2.2f, e);
  EXPECT_EQ(e[128], 186);
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[255], 255);
  for (unsigned i = 0; i < 256; ++i)
    EXPECT_NEAR(e[i], std::floor(255.0 * std::pow(i / 255.0, 1 / 2.2) + 0.5), 1.0) << i;
  // 0.1 and 10 are accepted while 0.09 and 10.5 are not, so both ends of 0.1..10 are included.
  EXPECT_NO_THROW(ColorCurve::make_gamma_curve(0.1f, e));
  EXPECT_NO_THROW(ColorCurve::make_gamma_curve(10.0f, e));
  for (float g : {0.09f, 10.5f, 0.0f, -2.0f, nan}) {
    try {
      ColorCurve::make_gamma_curve(g, e);
      ADD_FAILURE() << g << " accepted";
    } catch (const std::invalid_argument &x) {
      EXPECT_STREQ(x.what(), "ColorCurve::set_gamma");
    }
  }
}

// For entry 128, 1.055 * 0.502^(1/2.4) - 0.055 = 0.7367, and 255 times that is about 187.9, so
// 188.
TEST(ColorCurveTables, SrgbCurve) {
  unsigned char e[256];
  ColorCurve::make_srgb_curve(e);
  const unsigned from[] = {0, 1, 2, 10, 128, 255}, to[] = {0, 13, 22, 56, 188, 255};
  for (unsigned k = 0; k < 6; ++k)
    EXPECT_EQ(e[from[k]], to[k]) << "entry " << from[k];
  // The encoding of IEC 61966-2-1 in double; every entry above 0 lies past
  // the linear segment.
  for (unsigned i = 1; i < 256; ++i) {
    const double x = i / 255.0;
    // 1/255 ≈ 0.00392 already exceeds 0.0031308, so only entry 0 could fall on the linear part,
    // and the power formula alone is compared.
    EXPECT_GT(x, 0.0031308);
    EXPECT_NEAR(e[i], std::floor(255.0 * (1.055 * std::pow(x, 1 / 2.4) - 0.055) + 0.5), 1.0) << i;
    EXPECT_GE(e[i], e[i - 1]) << i;
  }
}

} // namespace
