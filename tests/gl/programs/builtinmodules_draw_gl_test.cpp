// The built-in modules drawing into a 32x32 target, fed through program
// data, against CPU references of their formulas (within 2/255 of the 8-bit
// result); and a sampler set from an item file showing its texture unit.
//
// Drawing makes Mesa's software rasteriser allocate what it never frees, so
// each drawing runs in a child process with its own context, which ends
// without the leak check.

#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extensions.h"
#include "datafile/parser.h"
#include "io/memory.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"
#include "gl/resources/resources.h"

#include "../common/glrecorder.h"
#include "../platform/isolated.h"
#include "referencevec3.h"

#include <gtest/gtest.h>

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;

namespace {

const int size = 32;

using KvtTest::Vec3;
using KvtTest::dot;
using KvtTest::normalize;

// A context of its own in the child, with a 32x32 window to draw into.
std::string in_child(const std::function<std::string()> &body) {
  return KvtTest::run_isolated([&] {
    Graphics::Display display;
    Graphics::Window window(display, size, size, false);
    Graphics::GLContext context(window, Graphics::GLOptions());
    if (!KvtTest::catch_gl_errors())
      return std::string("no debug output");
    glViewport(0, 0, size, size);
    // Loads the entry points the drawings call directly.
    if (!ARB_multitexture || !KVT_texture1D || !ARB_vertex_buffer_object || !ARB_vertex_shader)
      return std::string("missing GL features");
    std::string out = body();
    return out + KvtTest::take_gl_errors();
  });
}

// A quad over the whole target from generic attribute 0 in client memory.
std::vector<unsigned char> draw_quad() {
  static const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
  glEnableVertexAttribArray(0);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
  std::vector<unsigned char> pixels(size * size * 4);
  glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Compares the red, green and blue of each pixel with the reference, which
// gives the expected colour of pixel (x, y) in 0..1; reports the pixels off
// by more than 2/255, the first few of them.
std::string compare(const std::vector<unsigned char> &pixels, const std::function<Vec3(int, int)> &reference) {
  std::ostringstream out;
  int bad = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Vec3 e = reference(x, y);
      const unsigned char *p = &pixels[(y * size + x) * 4];
      float want[3] = {e.x, e.y, e.z};
      for (int k = 0; k < 3; ++k) {
        float w = std::min(std::max(want[k], 0.0f), 1.0f) * 255.0f;
        if (!(std::fabs(w - p[k]) <= 2.0f)) {
          if (bad++ < 5)
            out << "pixel " << x << "," << y << " channel " << k << ": " << int(p[k]) << " expected " << w << "\n";
        }
      }
    }
  if (bad)
    out << bad << " values off\n";
  return out.str();
}

GLuint make_texture_2d(GLenum internal, GLenum type, const void *data, GLenum filter) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), size, size, 0, GL_RGBA, type, data);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return id;
}

LinAl::Matrix<float, 4, 4> diagonal(float x, float y, float z, float w) {
  LinAl::Matrix<float, 4, 4> m;
  m(0, 0) = x;
  m(1, 1) = y;
  m(2, 2) = z;
  m(3, 3) = w;
  return m;
}

// Pixel centres in clip space.
float clip_of(int i) { return (static_cast<float>(i) + 0.5f) / size * 2.0f - 1.0f; }

std::string singlepass_alone() {
  Program program("singlepass.glsl");
  program.bind();
  ProgramData data;
  data.uniform("eye_obj_matrix", LinAl::Matrix<float, 4, 4>::identity());
  data.uniform("projection_matrix", LinAl::Matrix<float, 4, 4>::identity());
  data.apply();
  std::vector<unsigned char> pixels = draw_quad();
  Program::unbind();
  return compare(pixels, [](int, int) { return Vec3{1, 1, 1}; });
}

// Lighting, specular and fog switched on by an importing module.
std::string singlepass_lit() {
  Resources::get_builtins().add_object("kvt_test_lit.glsl", "import singlepass;\n"
                                                            "const bool use_lighting = true;\n"
                                                            "const bool use_specular = true;\n"
                                                            "const bool use_fog = true;\n");
  Program program("kvt_test_lit.glsl");
  program.bind();
  // The quad lies at z = -2 in eye space; the projection keeps it inside
  // the depth range.
  LinAl::Matrix<float, 4, 4> eye_obj = LinAl::Matrix<float, 4, 4>::identity();
  eye_obj(2, 3) = -2.0f;
  ProgramData data;
  data.uniform("eye_obj_matrix", eye_obj);
  data.uniform("eye_obj_normal_matrix", LinAl::Matrix<float, 3, 3>::identity());
  data.uniform("projection_matrix", diagonal(1, 1, 0.25f, 1));
  data.uniform("material.ambient", 0.2f, 0.25f, 0.3f, 1.0f);
  data.uniform("material.diffuse", 0.6f, 0.5f, 0.4f, 0.8f);
  data.uniform("material.specular", 0.5f, 0.4f, 0.3f, 1.0f);
  data.uniform("material.shininess", 8.0f);
  data.uniform("light_sources[0].position", 0.3f, 0.4f, 1.0f, 0.0f);
  data.uniform("light_sources[0].diffuse", 1.0f, 0.9f, 0.8f, 1.0f);
  data.uniform("light_sources[0].specular", 1.0f, 1.0f, 0.5f, 1.0f);
  data.uniform("ambient_color", 0.3f, 0.3f, 0.4f, 1.0f);
  data.uniform("fog_color", 0.2f, 0.3f, 0.4f, 1.0f);
  data.uniform("fog_density", 0.1f);
  data.apply();
  glVertexAttrib3f(2, 0.0f, 0.0f, 1.0f);
  glVertexAttrib3f(4, 1.0f, 0.0f, 0.0f);
  glVertexAttrib3f(5, 0.0f, 1.0f, 0.0f);
  std::vector<unsigned char> pixels = draw_quad();
  Program::unbind();

  // The vertex stage's values are interpolated linearly over each triangle
  // of the strip; the one varying that is not linear is incident_dir.
  auto incident_at = [](Vec3 v) { return normalize(Vec3{v.x, v.y, -2.0f}); };
  const Vec3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
  return compare(pixels, [&](int x, int y) {
    float px = clip_of(x), py = clip_of(y);
    // Triangles (0, 1, 2) below the diagonal x + y = 0 and (2, 1, 3) above.
    Vec3 a, b, c;
    float wb, wc;
    if (px + py <= 0) {
      a = corners[0], b = corners[1], c = corners[2];
      wb = (px + 1) / 2, wc = (py + 1) / 2;
    } else {
      a = corners[3], b = corners[2], c = corners[1];
      wb = (1 - px) / 2, wc = (1 - py) / 2;
    }
    float wa = 1 - wb - wc;
    Vec3 incident = incident_at(a) * wa + incident_at(b) * wb + incident_at(c) * wc;
    Vec3 light_dir = normalize(Vec3{0.3f, 0.4f, 1.0f});
    Vec3 n{0, 0, 1};
    float diffuse = std::max(dot(n, normalize(light_dir)), 0.0f);
    float specular = std::pow(std::max(dot(normalize(light_dir - incident), n), 0.0f), 8.0f);
    Vec3 lit = Vec3{0.2f, 0.25f, 0.3f} * Vec3{0.3f, 0.3f, 0.4f} + Vec3{0.6f, 0.5f, 0.4f} * (Vec3{1.0f, 0.9f, 0.8f} * diffuse);
    lit = lit + Vec3{0.5f, 0.4f, 0.3f} * (Vec3{1.0f, 1.0f, 0.5f} * specular);
    float f = std::exp(-2.0f * 0.1f);
    Vec3 fog{0.2f, 0.3f, 0.4f};
    return fog * (1 - f) + lit * f;
  });
}

// A vertical line one pixel wide, blurred along x.
std::string bloom_blur_line() {
  std::vector<unsigned char> image(size * size * 4, 0);
  const int line = 13;
  for (int y = 0; y < size; ++y)
    for (int k = 0; k < 4; ++k)
      image[(y * size + line) * 4 + k] = 255;
  GLuint texture = make_texture_2d(GL_RGBA8, GL_UNSIGNED_BYTE, image.data(), GL_NEAREST);

  Program program("bloom_blur.glsl");
  program.bind();
  const int taps = 4;
  float factors[19] = {};
  for (int i = 0; i <= 2 * taps; ++i)
    factors[i] = 0.05f + 0.02f * static_cast<float>(i);
  ProgramData data;
  data.uniform("source", 0);
  data.uniform("delta", 1.0f / size, 0.0f);
  data.uniform1_array("factors", 19, factors);
  data.uniform("size", taps);
  data.uniform("strength", 0.5f);
  data.apply();
  std::vector<unsigned char> pixels = draw_quad();
  Program::unbind();
  glDeleteTextures(1, &texture);
  // Pixel x sees the line through tap i when x + i - taps is the line.
  return compare(pixels, [&](int x, int) {
    int i = line - x + taps;
    float v = i >= 0 && i <= 2 * taps ? factors[i] : 0.0f;
    return Vec3{v, v, v};
  });
}

// Float colours through exposure, response, desaturation and an identity
// curve.
std::string colorcurve_identity() {
  const Vec3 samples[] = {{1, 1, 1},      {3, 3, 3},         {0, 0, 0},     {0.5f, 0.25f, 0.1f},
                         {2, 1, 0.5f},   {1.2f, 0.6f, 0.3f}, {0.9f, 0, 0}, {5, 0.1f, 0.2f}};
  const int n_samples = sizeof(samples) / sizeof(samples[0]);
  std::vector<float> image(size * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Vec3 s = samples[(x / 4 + y) % n_samples];
      float *p = &image[(y * size + x) * 4];
      p[0] = s.x, p[1] = s.y, p[2] = s.z, p[3] = 1;
    }
  GLuint source = make_texture_2d(GL_RGBA32F, GL_FLOAT, image.data(), GL_NEAREST);

  // 256 texels from 0 to 1, filtered linearly.
  const int curve_size = 256;
  std::vector<float> curve(curve_size);
  for (int i = 0; i < curve_size; ++i)
    curve[i] = static_cast<float>(i) / (curve_size - 1);
  Kvt::GL::glActiveTexture(GL_TEXTURE1);
  GLuint curve_id = 0;
  glGenTextures(1, &curve_id);
  glBindTexture(GL_TEXTURE_1D, curve_id);
  Kvt::GL::glTexImage1D(GL_TEXTURE_1D, 0, GL_R32F, curve_size, 0, GL_RED, GL_FLOAT, curve.data());
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  Kvt::GL::glActiveTexture(GL_TEXTURE0);

  Program program("colorcurve.glsl");
  program.bind();
  const float exposure = 0.8f, response[3] = {1.2f, 0.05f, 0.02f};
  ProgramData data;
  data.uniform("source", 0);
  data.uniform("curve", 1);
  data.uniform("exposure", exposure);
  data.uniform3("brightness_response", response);
  data.apply();
  std::vector<unsigned char> pixels = draw_quad();
  Program::unbind();
  glDeleteTextures(1, &source);
  glDeleteTextures(1, &curve_id);

  auto lookup = [&](float v) {
    float u = v * curve_size - 0.5f;
    float i0 = std::floor(u);
    float frac = u - i0;
    auto texel = [&](float i) { return curve[static_cast<int>(std::min(std::max(i, 0.0f), curve_size - 1.0f))]; };
    return texel(i0) * (1 - frac) + texel(i0 + 1) * frac;
  };
  return compare(pixels, [&](int x, int y) {
    Vec3 c = samples[(x / 4 + y) % n_samples];
    float peak = std::max(std::max(c.x, c.y), c.z);
    if (peak > 0) {
      Vec3 s = c * (1 / peak);
      peak = std::pow(peak * exposure + response[1], response[0]) - response[2];
      float level = std::min(peak, 1.0f);
      float least = std::min(std::min(s.x, s.y), s.z);
      float d = peak > level && least < 1 ? std::min((peak - level) / (1 - least), 1.0f) : 0.0f;
      c = (s * (1 - d) + Vec3{1, 1, 1} * d) * level;
    }
    return Vec3{lookup(c.x), lookup(c.y), lookup(c.z)};
  });
}

// The texture unit of a sampler written as an integer in an item file:
// unit 1 holds green, unit 0 red.
std::string sampler_unit_from_file() {
  const unsigned char red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
  std::vector<unsigned char> r, g;
  for (int i = 0; i < size * size; ++i) {
    r.insert(r.end(), red, red + 4);
    g.insert(g.end(), green, green + 4);
  }
  GLuint unit0 = make_texture_2d(GL_RGBA8, GL_UNSIGNED_BYTE, r.data(), GL_NEAREST);
  Kvt::GL::glActiveTexture(GL_TEXTURE1);
  GLuint unit1 = make_texture_2d(GL_RGBA8, GL_UNSIGNED_BYTE, g.data(), GL_NEAREST);
  Kvt::GL::glActiveTexture(GL_TEXTURE0);

  Program program("#version 330\nlayout(location=0) in vec4 vertex;\nout vec2 uv;\n"
                  "void main() { uv = vertex.xy*0.5+0.5; gl_Position = vertex; }\n",
                  "#version 330\nuniform sampler2D diffuse_map;\nin vec2 uv;\nout vec4 c;\n"
                  "void main() { c = texture(diffuse_map, uv); }\n");
  ProgramData data(&program);
  const std::string text = "uniform \"diffuse_map\" 1;\n";
  IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  DataFile::Parser parser(mem, "sampler.kvt");
  ProgramData::Loader loader(data);
  loader.load(parser);
  program.bind();
  data.apply();
  std::vector<unsigned char> pixels = draw_quad();
  Program::unbind();
  glDeleteTextures(1, &unit0);
  glDeleteTextures(1, &unit1);
  return compare(pixels, [](int, int) { return Vec3{0, 1, 0}; });
}

} // namespace

TEST(BuiltinModulesDrawGLTest, SinglepassAloneIsWhite) {
  ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "GL tests need a display (run under xvfb-run)";
  EXPECT_EQ("", in_child(singlepass_alone));
}

TEST(BuiltinModulesDrawGLTest, SinglepassWithLightingSpecularAndFog) {
  EXPECT_EQ("", in_child(singlepass_lit));
}

TEST(BuiltinModulesDrawGLTest, BloomBlurOfALine) { EXPECT_EQ("", in_child(bloom_blur_line)); }

TEST(BuiltinModulesDrawGLTest, ColorCurveOnFloatColours) { EXPECT_EQ("", in_child(colorcurve_identity)); }

TEST(BuiltinModulesDrawGLTest, SamplerUnitFromAnItemFile) { EXPECT_EQ("", in_child(sampler_unit_from_file)); }
