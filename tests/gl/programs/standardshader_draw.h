#ifndef KVT_TESTS_GL_PROGRAMS_STANDARDSHADER_DRAW_H
#define KVT_TESTS_GL_PROGRAMS_STANDARDSHADER_DRAW_H

// A quad drawn through the renderer with a standard shader, fed by a
// material, a lighting and a clipping as the engine feeds them, and a CPU
// evaluation of the shader formulas at every pixel to compare it with.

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
  // The sky's colour, its zenith in world space and the horizon limit.
  Color sky_color{0.25f, 0.15f, 0.35f};
  Vec3 zenith{0, 0, 1};
  float horizon = 0;
  // The camera looks down -Z from the origin; turning its up direction
  // about the view axis turns the world (lights, plane, zenith) in eye
  // space, while the quad stays where it is in front of the camera.
  float roll = 0;
  // In world space; keeps what lies on the positive side.
  float plane[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

// World to eye space under the case's camera: the up direction is
// (sin roll, cos roll, 0), so the right one is (cos roll, -sin roll, 0).
Vec3 to_eye(const Case &s, Vec3 v) {
  const float c = std::cos(s.roll), n = std::sin(s.roll);
  return {c * v.x - n * v.y, n * v.x + c * v.y, v.z};
}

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
  const Vec3 plane = to_eye(s, {s.plane[0], s.plane[1], s.plane[2]});
  drawn = !has('c') || plane.x * x + plane.y * y + plane.z * depth + s.plane[3] >= 0;
  const Vec3 tex = has('t') ? Vec3{texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f} : Vec3{1, 1, 1};
  Vec3 out = (has('m') ? rgb(s.color) : Vec3{1, 1, 1}) * tex;
  if (has('l')) {
    const Vec3 n = {0, 0, 1};
    Vec3 incident = interpolate(x, y, [](Vec3 v) { return normalize(v); });
    Vec3 diffuse = {0, 0, 0}, specular = {0, 0, 0};
    for (const LightSetup &light : s.lights) {
      const float w = light.position[3];
      const Vec3 p = to_eye(s, {light.position[0], light.position[1], light.position[2]});
      Vec3 dir = interpolate(x, y, [&](Vec3 v) { return normalize(p - v * w); });
      diffuse = diffuse + rgb(light.diffuse) * std::max(dot(n, normalize(dir)), 0.0f);
      Vec3 h = normalize(dir - incident);
      specular = specular + rgb(light.specular) * std::pow(std::max(dot(h, n), 0.0f), s.shininess);
    }
    Vec3 ambient = rgb(s.ambient);
    if (has('y')) {
      // The sky's share of the ambient grows as the normal turns to the
      // zenith; its highlight is whole where the reflected ray rises above
      // the horizon limit and fades to nothing below it.
      const Vec3 sky = to_eye(s, s.zenith);
      ambient = ambient + rgb(s.sky_color) * (dot(n, sky) * 0.5f + 0.5f);
      const Vec3 reflected = incident - n * (2 * dot(n, incident));
      const float below = std::min(std::max(dot(reflected, sky) - s.horizon, -1.0f), 0.0f);
      specular = specular + rgb(s.sky_color) * std::pow(1 - below * below, s.shininess / 2);
    }
    out = ambient * rgb(s.mat_ambient) * tex + diffuse * rgb(s.mat_diffuse) * tex;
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
  camera.set_up_direction(Camera::Vector3(std::sin(s.roll), std::cos(s.roll), 0));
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
  lighting.set_sky_color(s.sky_color);
  lighting.set_zenith_direction(s.zenith.x, s.zenith.y, s.zenith.z);
  lighting.set_horizon_angle(s.horizon);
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
    // Captured with the view alone: light positions, the plane and the
    // zenith are in world space.
    r.set_lighting(&lighting);
    if (s.letters.find('c') != std::string::npos)
      r.set_clipping(&clipping);
    r.push_state();
    // In eye space, whatever the view.
    r.set_matrix(Matrix::translation(Matrix::Vector3(0, 0, depth)));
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

} // namespace KvtStandardRender

#endif
