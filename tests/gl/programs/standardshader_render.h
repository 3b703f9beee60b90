#ifndef KVT_TESTS_GL_PROGRAMS_STANDARDSHADER_RENDER_H
#define KVT_TESTS_GL_PROGRAMS_STANDARDSHADER_RENDER_H

// Standard shaders drawn through the renderer, fed by a material, a lighting
// and a clipping as the engine feeds them, against a CPU evaluation of the
// shader formulas at every pixel: the vertex colour, ambient plus diffuse,
// the specular highlight at its place, several lights adding up,
// exponential fog and a clip plane. The tests run in the context of the
// including program: with GLSL 1.30 and uniform blocks, or as legacy GLSL
// reading GL's built-in state.

#include "gl/render/camera.h"
#include "gl/render/light.h"
#include "gl/render/lighting.h"
#include "gl/render/material.h"
#include "gl/render/renderer.h"

#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/texture2d.h"
#include "gl/programs/clipping.h"
#include "gl/programs/clipplane.h"
#include "gl/programs/program.h"
#include "gl/programs/standardfeatures.h"

#include "referencevec3.h"
#include "standardsets.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace KvtStandardRender {

using namespace Kvt::GL;

const int size = 48;
// The quad lies at this eye-space depth, filling the view.
const float depth = -2.0f;

using KvtTest::Vec3;
using KvtTest::dot;
using KvtTest::normalize;
Vec3 rgb(const Color &c) { return {c.r, c.g, c.b}; }

struct LightSetup {
  float position[4];
  Color diffuse, specular;
};

// What one draw puts in.
struct Case {
  std::string letters;
  std::vector<LightSetup> lights;
  Color ambient{0.2f, 0.1f, 0.05f};
  Color mat_ambient{1.0f, 0.5f, 1.0f}, mat_diffuse{0.6f, 0.8f, 0.4f}, mat_specular{0.5f, 0.5f, 0.5f};
  float shininess = 16.0f;
  Color color{0.2f, 0.4f, 0.6f};
  Color fog_color{0.9f, 0.3f, 0.1f};
  float fog_density = 0.4f;
  // In eye space; keeps what lies on the positive side.
  float plane[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

// The texel of the one-texel diffuse map.
const unsigned char texel[4] = {128, 255, 192, 255};

// The quad's corners in eye space in strip order; the two triangles are
// (0, 1, 2) and (2, 1, 3), and a per-vertex value is interpolated linearly
// over each (an orthographic view: w is 1 everywhere).
const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

template <typename F>
Vec3 interpolate(float x, float y, F per_vertex) {
  int a, b, c;
  if (x + y <= 0) {
    a = 0;
    b = 1;
    c = 2;
  } else {
    a = 3;
    b = 2;
    c = 1;
  }
  // Corner a is the right angle; b differs from it in x, c in y.
  float wb = std::fabs(x - corners[a][0]) / 2, wc = std::fabs(y - corners[a][1]) / 2;
  float wa = 1 - wb - wc;
  auto at = [&](int k) { return per_vertex(Vec3{corners[k][0], corners[k][1], depth}); };
  return at(a) * wa + at(b) * wb + at(c) * wc;
}

// The formulas of the standard shaders at eye point (x, y, depth).
Vec3 expected(const Case &s, float x, float y, bool &drawn) {
  auto has = [&](char c) { return s.letters.find(c) != std::string::npos; };
  drawn = !has('c') || s.plane[0] * x + s.plane[1] * y + s.plane[2] * depth + s.plane[3] >= 0;
  const Vec3 tex = has('t') ? Vec3{texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f} : Vec3{1, 1, 1};
  Vec3 out = (has('m') ? rgb(s.color) : Vec3{1, 1, 1}) * tex;
  if (has('l')) {
    const Vec3 n = {0, 0, 1};
    Vec3 incident = interpolate(x, y, [](Vec3 v) { return normalize(v); });
    Vec3 diffuse = {0, 0, 0}, specular = {0, 0, 0};
    for (const LightSetup &light : s.lights) {
      const float *p = light.position;
      Vec3 dir = interpolate(x, y, [&](Vec3 v) { return normalize(Vec3{p[0], p[1], p[2]} - v * p[3]); });
      diffuse = diffuse + rgb(light.diffuse) * std::max(dot(n, normalize(dir)), 0.0f);
      Vec3 h = normalize(dir - incident);
      specular = specular + rgb(light.specular) * std::pow(std::max(dot(h, n), 0.0f), s.shininess);
    }
    out = rgb(s.ambient) * rgb(s.mat_ambient) * tex + diffuse * rgb(s.mat_diffuse) * tex;
    if (has('p'))
      out = out + specular * rgb(s.mat_specular);
  }
  if (has('f')) {
    float f = std::exp(depth * s.fog_density);
    out = rgb(s.fog_color) * (1 - f) + out * f;
  }
  return {std::min(out.x, 1.0f), std::min(out.y, 1.0f), std::min(out.z, 1.0f)};
}

struct Drawn {
  std::vector<unsigned char> pixels;
  const unsigned char *at(int px, int py) const { return &pixels[(py * size + px) * 4]; }
};

// Draws the quad through a renderer with the program of the case's letters.
Drawn draw(const Case &s) {
  ProgramBuilder::StandardFeatures f = KvtTest::make_features(
      s.letters, ProgramBuilder::StandardFeatures().legacy, std::max<unsigned>(1, static_cast<unsigned>(s.lights.size())),
      1);
  Program program(f);

  Camera camera;
  camera.set_orthographic(2, 2);
  Mesh mesh((TEXCOORD2, COLOR4_FLOAT, NORMAL3, VERTEX3));
  {
    MeshBuilder b(mesh);
    b.normal(0, 0, 1);
    b.color(s.color.r, s.color.g, s.color.b, 1);
    b.texcoord(0.5f, 0.5f);
    b.begin(TRIANGLE_STRIP);
    for (const auto &c : corners)
      b.vertex(c[0], c[1]);
    b.end();
  }
  Texture2D texture;
  texture.set_min_filter(NEAREST);
  texture.set_mag_filter(NEAREST);
  texture.storage(RGBA8, 1, 1, 1);
  texture.image(0, RGBA, UNSIGNED_BYTE, texel);

  Material material;
  material.set_ambient(s.mat_ambient);
  material.set_diffuse(s.mat_diffuse);
  material.set_specular(s.mat_specular);
  material.set_shininess(s.shininess);
  std::vector<Light> lights(s.lights.size());
  Lighting lighting;
  lighting.set_ambient(s.ambient);
  for (std::size_t i = 0; i < s.lights.size(); ++i) {
    const LightSetup &l = s.lights[i];
    lights[i].set_position(l.position[0], l.position[1], l.position[2], l.position[3]);
    lights[i].set_diffuse(l.diffuse);
    lights[i].set_specular(l.specular);
    lighting.attach(static_cast<unsigned>(i), lights[i]);
  }
  if (s.letters.find('f') != std::string::npos) {
    lighting.set_fog_color(s.fog_color);
    lighting.set_fog_density(s.fog_density);
  }
  ClipPlane plane(ClipPlane::Vector4(s.plane[0], s.plane[1], s.plane[2], s.plane[3]));
  Clipping clipping;
  clipping.attach(0, plane);

  glViewport(0, 0, size, size);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    Renderer r(&camera);
    // Captured with the view alone: light positions and the plane are in
    // eye space.
    r.set_lighting(&lighting);
    if (s.letters.find('c') != std::string::npos)
      r.set_clipping(&clipping);
    r.push_state();
    r.transform(Matrix::translation(Matrix::Vector3(0, 0, depth)));
    r.set_texture(&texture);
    r.set_material(&material);
    r.set_shader_program(&program);
    mesh.draw(r);
    r.pop_state();
  }
  Drawn d;
  d.pixels.resize(size * size * 4);
  glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, d.pixels.data());
  return d;
}

struct Comparison {
  std::string failures;
  int brightest_x = -1, brightest_y = -1, peak_x = -1, peak_y = -1;
  int drawn = 0, blank = 0;
};

// Every pixel within 2/255 of the formulas; where the brightest pixel is
// and where the formulas put it.
Comparison compare(const Case &s, const Drawn &d) {
  Comparison c;
  float worst = 0, peak = -1;
  int worst_x = 0, worst_y = 0, brightest = -1;
  Vec3 worst_want{}, worst_got{};
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      float x = (px + 0.5f) / size * 2 - 1, y = (py + 0.5f) / size * 2 - 1;
      bool drawn = true;
      Vec3 want = expected(s, x, y, drawn);
      if (!drawn)
        want = {0, 0, 0};
      const unsigned char *p = d.at(px, py);
      Vec3 got = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
      float off = std::max({std::fabs(got.x - want.x), std::fabs(got.y - want.y), std::fabs(got.z - want.z)});
      if (off > worst) {
        worst = off;
        worst_x = px;
        worst_y = py;
        worst_want = want;
        worst_got = got;
      }
      if (drawn) {
        ++c.drawn;
        if (want.x + want.y + want.z > peak) {
          peak = want.x + want.y + want.z;
          c.peak_x = px;
          c.peak_y = py;
        }
      } else
        ++c.blank;
      if (p[0] + p[1] + p[2] > brightest) {
        brightest = p[0] + p[1] + p[2];
        c.brightest_x = px;
        c.brightest_y = py;
      }
    }
  if (worst * 255 > 2.0f + 1e-3f) {
    std::ostringstream o;
    o << s.letters << ": " << worst * 255 << "/255 off at " << worst_x << "," << worst_y << ": got " << worst_got.x
      << " " << worst_got.y << " " << worst_got.z << ", want " << worst_want.x << " " << worst_want.y << " "
      << worst_want.z;
    c.failures = o.str();
  }
  return c;
}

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
