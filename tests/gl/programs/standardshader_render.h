#ifndef KVT_TESTS_GL_PROGRAMS_STANDARDSHADER_RENDER_H
#define KVT_TESTS_GL_PROGRAMS_STANDARDSHADER_RENDER_H

// Standard shaders drawn through the renderer against a CPU evaluation of
// the shader formulas at every pixel: the vertex colour, ambient plus
// diffuse, the specular highlight at its place, several lights adding up,
// the sky light, exponential fog and a clip plane. The tests run in the
// context of the including program: with GLSL 1.30 and uniform blocks, or
// as legacy GLSL reading GL's built-in state.

#include "standardshader_draw.h"

namespace KvtStandardRender {

struct StandardShaderRender : ::testing::Test {
  void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

TEST_F(StandardShaderRender, UnlitSetsShowTheirColour) {
  // Without features white; with a material the vertex colour times the
  // texel.
  for (const char *letters : {"", "t", "m", "tm"}) {
    Case s;
    s.letters = letters;
    Drawn d = draw(s);
    Comparison c = compare(s, d);
    EXPECT_EQ(c.failures, "") << "letters \"" << letters << "\"";
    EXPECT_EQ(c.drawn, size * size);
  }
  // Pinned apart from the formulas: the vertex colour times the texel.
  Case tm;
  tm.letters = "tm";
  Drawn d = draw(tm);
  const unsigned char *p = d.at(size / 2, size / 2);
  EXPECT_NEAR(p[0], 0.2f * 128, 1.5f);
  EXPECT_NEAR(p[1], 0.4f * 255, 1.5f);
  EXPECT_NEAR(p[2], 0.6f * 192, 1.5f);
}

TEST_F(StandardShaderRender, AmbientPlusDiffuse) {
  // A light straight ahead meets the surface at normal incidence
  // everywhere: ambient plus the whole diffuse colour.
  Case s;
  s.letters = "tml";
  s.lights = {{{0, 0, 1, 0}, Color(0.7f, 0.6f, 0.5f), Color(1, 1, 1)}};
  Drawn d = draw(s);
  EXPECT_EQ(compare(s, d).failures, "");
  const unsigned char *p = d.at(3, size - 5);
  const float tex[3] = {128 / 255.0f, 1.0f, 192 / 255.0f};
  const float want[3] = {(0.2f * 1.0f + 0.7f * 0.6f) * tex[0], (0.1f * 0.5f + 0.6f * 0.8f) * tex[1],
                         (0.05f * 1.0f + 0.5f * 0.4f) * tex[2]};
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(p[k] / 255.0f, want[k], 2.0f / 255) << "channel " << k;

  // At a slant the diffuse term falls with the cosine.
  Case slant = s;
  slant.lights[0].position[0] = 1;
  EXPECT_EQ(compare(slant, draw(slant)).failures, "");
}

TEST_F(StandardShaderRender, SpecularHighlightSitsWhereTheFormulasPutIt) {
  // A directional light up and to the right: the half vector meets the
  // normal off the centre, towards that corner.
  Case s;
  s.letters = "tmlp";
  s.mat_diffuse = Color(0.2f, 0.2f, 0.2f);
  s.shininess = 32;
  s.lights = {{{0.25f, 0.15f, 1, 0}, Color(0.3f, 0.2f, 0.1f), Color(1, 1, 1)}};
  Drawn d = draw(s);
  Comparison c = compare(s, d);
  EXPECT_EQ(c.failures, "");
  EXPECT_GT(c.peak_x, size / 2 + 4) << "the expected peak lies off the centre";
  EXPECT_GT(c.peak_y, size / 2 + 2);
  EXPECT_LT(c.peak_x, size - 2);
  EXPECT_NEAR(c.brightest_x, c.peak_x, 1);
  EXPECT_NEAR(c.brightest_y, c.peak_y, 1);
  // Without specular the same light leaves no highlight.
  Case flat = s;
  flat.letters = "tml";
  Drawn d2 = draw(flat);
  EXPECT_EQ(compare(flat, d2).failures, "");
  const unsigned char *lit = d.at(c.peak_x, c.peak_y), *dull = d2.at(c.peak_x, c.peak_y);
  EXPECT_GT(lit[0] + lit[1] + lit[2], dull[0] + dull[1] + dull[2] + 150);
}

TEST_F(StandardShaderRender, ThreeLightsAddUp) {
  // One directional and two positional lights, each with its own colour.
  const std::vector<LightSetup> lights = {{{0, 0, 1, 0}, Color(0.3f, 0.1f, 0.1f), Color(0.2f, 0.2f, 0.2f)},
                                         {{2, 0, -1, 1}, Color(0.1f, 0.3f, 0.1f), Color(0.3f, 0.1f, 0.1f)},
                                         {{-1, 2, -1.5f, 1}, Color(0.1f, 0.1f, 0.3f), Color(0.1f, 0.1f, 0.3f)}};
  Case s;
  s.letters = "tmlp";
  s.shininess = 8;
  s.lights = lights;
  Drawn all = draw(s);
  EXPECT_EQ(compare(s, all).failures, "");
  // The sum of three one-light draws, less the ambient counted thrice.
  Case none = s;
  none.lights.clear();
  none.lights.push_back({{0, 0, 1, 0}, Color(0, 0, 0), Color(0, 0, 0)});
  Drawn ambient = draw(none);
  std::vector<Drawn> single;
  for (const LightSetup &l : lights) {
    Case one = s;
    one.lights = {l};
    single.push_back(draw(one));
  }
  float worst = 0;
  for (int py = 0; py < size; py += 3)
    for (int px = 0; px < size; px += 3)
      for (int k = 0; k < 3; ++k) {
        float sum = single[0].at(px, py)[k] + single[1].at(px, py)[k] + single[2].at(px, py)[k] -
                    2.0f * ambient.at(px, py)[k];
        if (sum < 255)
          worst = std::max(worst, std::fabs(sum - all.at(px, py)[k]));
      }
  EXPECT_LE(worst, 4.0f) << "steps of 255 between three lights and the sum of single ones";
}

// Sky cases: a dim light, and a zenith and horizon limit under a camera
// turned or not, so that the sky's share varies over the quad.
std::vector<Case> sky_cases() {
  struct Sky {
    Vec3 zenith;
    float horizon, roll;
  };
  const Sky skies[] = {{{0, 0, 1}, 0.0f, 0.0f},
                       {{0, 0.6f, 0.8f}, 0.2f, 0.0f},
                       {{0, 0.6f, 0.8f}, 0.2f, 0.7f},
                       {{0.8f, 0, 0.6f}, -0.3f, -1.2f}};
  std::vector<Case> cases;
  for (const Sky &sky : skies)
    for (const char *letters : {"tmly", "tmlpy"}) {
      Case s;
      s.letters = letters;
      s.shininess = 6;
      s.lights = {{{0.3f, 0.2f, 1, 0}, Color(0.2f, 0.2f, 0.1f), Color(0.2f, 0.1f, 0.1f)}};
      s.zenith = sky.zenith;
      s.horizon = sky.horizon;
      s.roll = sky.roll;
      cases.push_back(s);
    }
  return cases;
}

std::string sky_name(const Case &s) {
  std::ostringstream o;
  o << s.letters << " zenith " << s.zenith.x << " " << s.zenith.y << " " << s.zenith.z << " horizon " << s.horizon
    << " roll " << s.roll;
  return o.str();
}

TEST_F(StandardShaderRender, SkyLightAddsTheSkyColour) {
  for (const Case &s : sky_cases()) {
    SCOPED_TRACE(sky_name(s));
    // The sky must be worth seeing: somewhere it adds more than the
    // tolerance to what the same scene under a black sky shows.
    Case black = s;
    black.sky_color = Color(0, 0, 0);
    float most = 0;
    for (int py = 0; py < size; py += 4)
      for (int px = 0; px < size; px += 4) {
        const float x = (px + 0.5f) / size * 2 - 1, y = (py + 0.5f) / size * 2 - 1;
        bool drawn;
        most = std::max(most, expected(s, x, y, drawn).x - expected(black, x, y, drawn).x);
      }
    EXPECT_GT(most * 255, 15.0f);
    EXPECT_EQ(compare(s, draw(s)).failures, "");
  }
}

TEST_F(StandardShaderRender, FogMixesInTheFogColour) {
  Case s;
  s.letters = "tmlf";
  s.lights = {{{0, 0, 1, 0}, Color(0.7f, 0.6f, 0.5f), Color(1, 1, 1)}};
  Drawn d = draw(s);
  EXPECT_EQ(compare(s, d).failures, "");
  // Thicker fog moves the same pixel towards the fog colour by exp(-z*d).
  Case thick = s;
  thick.fog_density = 1.5f;
  EXPECT_EQ(compare(thick, draw(thick)).failures, "");
  Case unlit;
  unlit.letters = "tmf";
  EXPECT_EQ(compare(unlit, draw(unlit)).failures, "");
}

TEST_F(StandardShaderRender, ClipPlaneCutsTheQuadInHalf) {
  for (float sign : {1.0f, -1.0f}) {
    Case s;
    s.letters = "mc";
    s.plane[0] = sign;
    Drawn d = draw(s);
    Comparison c = compare(s, d);
    EXPECT_EQ(c.failures, "") << "plane x*" << sign;
    EXPECT_EQ(c.drawn, size * size / 2);
    EXPECT_EQ(c.blank, size * size / 2);
  }
  // The clipping left out: the whole quad.
  Case whole;
  whole.letters = "m";
  EXPECT_EQ(compare(whole, draw(whole)).drawn, size * size);
}

} // namespace KvtStandardRender

#endif
