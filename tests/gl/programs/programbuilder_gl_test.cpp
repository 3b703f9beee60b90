// Standard shaders on Mesa: every pinned feature set compiles and links,
// with GLSL 1.30 and as legacy GLSL; the uniform blocks and the attribute
// and output locations after linking; the "standard" block of ".shader"
// items; and pixels drawn with the programs against a CPU evaluation of the
// lighting formulas.
//
// Each GL environment (a forced GLSL version, uniform buffers switched off)
// runs in a child process of its own, as version and extension answers are
// fixed per process; drawing makes Mesa's software rasteriser allocate what
// it never frees, which the child's exit leaves unchecked.

#include "gl/programs/program.h"
#include "gl/programs/programbuilder.h"
#include "gl/programs/standardfeatures.h"
#include "gl/platform/except.h"
#include "datafile/except.h"
#include "datafile/parser.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"
#include "io/memory.h"

#include "../common/glrecorder.h"
#include "../platform/isolated.h"
#include "referencevec3.h"
#include "standardsets.h"

#include <gtest/gtest.h>

#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;
using KvtTest::make_features;

namespace {

template <typename F>
F proc(const char *name) {
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

const int size = 64;

// Runs body with a current context in a child whose environment holds the
// given variables; GL errors that debug output reports are added to the
// result.
std::string in_context(const std::vector<std::pair<const char *, const char *>> &env,
                       const std::function<std::string()> &body) {
  return KvtTest::run_isolated([&] {
    for (const auto &e : env)
      setenv(e.first, e.second, 1);
    Graphics::Display display;
    Graphics::Window window(display, size, size, false);
    Graphics::GLContext context(window, Graphics::GLOptions());
    if (!KvtTest::catch_gl_errors())
      return std::string("no debug output");
    std::string out = body();
    return out + KvtTest::take_gl_errors();
  });
}

std::string link_every_set(bool legacy) {
  std::string out;
  for (const KvtTest::StandardSet &set : KvtTest::standard_sets()) {
    ProgramBuilder::StandardFeatures f;
    if (f.legacy != legacy)
      return "legacy is " + std::to_string(f.legacy);
    ProgramBuilder::StandardFeatures wanted = make_features(set.letters, legacy, set.lights, set.planes);
    try {
      Program program(wanted);
      if (!program.is_linked())
        out += std::string(set.name) + ": not linked\n";
      // The texts GL got are the pinned ones.
      ProgramBuilder builder(wanted);
      auto src = builder.create_sources();
      std::string text = src.first + KvtTest::stage_marker + src.second + "\n";
      if (text != KvtTest::read_file(KvtTest::reference_path(set, legacy)))
        out += std::string(set.name) + ": not the golden text\n";
    } catch (const std::exception &e) {
      out += std::string(set.name) + ": " + e.what() + "\n";
    }
  }
  return out;
}

std::string names_of_block(const Program &program, const std::string &block) {
  auto &blocks = program.get_uniform_blocks();
  auto found = blocks.find(block);
  if (found == blocks.end())
    return "(none)";
  std::vector<std::string> names;
  for (const Program::UniformInfo *u : found->second.uniforms)
    names.push_back(u->name);
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string &n : names)
    joined += (joined.empty() ? "" : " ") + n;
  return joined;
}

} // namespace

TEST(ProgramBuilderGLTest, EverySetLinks) {
  ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "GL tests need a display (run under xvfb-run)";
  EXPECT_EQ("", in_context({}, [] { return link_every_set(false); }));
}

TEST(ProgramBuilderGLTest, EverySetLinksAsLegacy) {
  EXPECT_EQ("", in_context({{"KVTGL_FORCE_GLSL_VERSION", "1.20"}}, [] { return link_every_set(true); }));
}

TEST(ProgramBuilderGLTest, BlockMembers) {
  std::string out = in_context({}, [] {
    std::ostringstream o;
    Program program(make_features("tmlpyfc", false, 2, 2));
    for (const char *b : {"Transform", "Material", "Lighting", "Clipping", "ShadowMap"})
      o << b << ": " << names_of_block(program, b) << "\n";
    o << "material size " << program.get_uniform_info("material.shininess").array_size << ", light_sources "
      << (program.get_uniforms().count("light_sources[1].specular") ? "2" : "1") << "\n";
    Program reflecting(make_features("me", false));
    o << "Material with reflection: " << names_of_block(reflecting, "Material") << "\n";
    o << "plain: ";
    for (const Program::UniformInfo *u : program.get_uniform_block_info("").uniforms)
      o << u->name << " ";
    o << "\n";
    return o.str();
  });
  EXPECT_EQ("Transform: projection_matrix\n"
            "Material: material.ambient material.diffuse material.shininess material.specular\n"
            "Lighting: ambient_color eye_sky_dir fog_color fog_density horizon_limit light_sources[0].diffuse "
            "light_sources[0].position light_sources[0].specular light_sources[1].diffuse "
            "light_sources[1].position light_sources[1].specular sky_color\n"
            "Clipping: clip_planes[0].equation clip_planes[1].equation\n"
            "ShadowMap: (none)\n"
            "material size 1, light_sources 2\n"
            "Material with reflection: reflectivity\n"
            "plain: diffuse_map eye_obj_matrix eye_obj_normal_matrix \n",
            out);
}

namespace {

std::string locations(bool legacy) {
  static auto attrib_location = proc<PFNGLGETATTRIBLOCATIONPROC>("glGetAttribLocation");
  static auto frag_location = proc<PFNGLGETFRAGDATALOCATIONPROC>("glGetFragDataLocation");
  std::ostringstream o;
  for (const char *set : {"", "tm", "tml", "tmln", "me", "tmlpe"}) {
    Program program(make_features(set, legacy));
    o << (*set ? set : "none") << ":";
    for (const char *a : {"vertex", "normal", "color", "texcoord", "tangent", "binormal"})
      o << " " << attrib_location(program.get_id(), a);
    if (!legacy)
      o << " | " << frag_location(program.get_id(), "frag_color");
    o << "\n";
  }
  return o.str();
}

} // namespace

TEST(ProgramBuilderGLTest, Locations) {
  // vertex normal color texcoord tangent binormal | frag_color; -1 where
  // the stage has no such input. With lighting the colour is not bound;
  // the normal is bound wherever it is read.
  EXPECT_EQ("none: 0 -1 -1 -1 -1 -1 | 0\n"
            "tm: 0 -1 3 8 -1 -1 | 0\n"
            "tml: 0 2 -1 8 -1 -1 | 0\n"
            "tmln: 0 2 -1 8 4 5 | 0\n"
            "me: 0 2 3 -1 -1 -1 | 0\n"
            "tmlpe: 0 2 -1 8 -1 -1 | 0\n",
            in_context({}, [] { return locations(false); }));
  // Legacy binds only the normal-map vectors: the rest are built-ins.
  EXPECT_EQ("none: -1 -1 -1 -1 -1 -1\n"
            "tm: -1 -1 -1 -1 -1 -1\n"
            "tml: -1 -1 -1 -1 -1 -1\n"
            "tmln: -1 -1 -1 -1 4 5\n"
            "me: -1 -1 -1 -1 -1 -1\n"
            "tmlpe: -1 -1 -1 -1 -1 -1\n",
            in_context({{"KVTGL_FORCE_GLSL_VERSION", "1.20"}}, [] { return locations(true); }));
}

TEST(ProgramBuilderGLTest, ShaderItemStandardBlock) {
  std::string out = in_context({}, [] {
    std::ostringstream o;
    const char item[] = "standard\n{\n  texture true;\n  material true;\n  lighting true;\n"
                        "  custom \"uniform vec4 tint; fragment vec4 frag_color = incoming_color*tint;\";\n};\n";
    IO::Memory io(item, sizeof(item) - 1);
    DataFile::Parser parser(io, "lit.shader");
    Program program;
    Program::Loader loader(program);
    loader.load(parser);
    o << program.is_linked() << " " << program.get_attached_shaders().size() << " "
      << (program.get_uniform_location("tint") >= 0) << " " << program.get_uniform_blocks().count("Lighting")
      << "\n";
    // Custom-text errors name the file and line.
    const char bad[] = "attribute 3 \"vertex\";\nstandard\n{\n  custom \"varying vec4 x;\";\n};\n";
    IO::Memory io2(bad, sizeof(bad) - 1);
    DataFile::Parser parser2(io2, "bad.shader");
    Program p2;
    Program::Loader loader2(p2);
    try {
      loader2.load(parser2);
    } catch (const DataFile::data_error &e) {
      o << e.what() << "\n";
    }
    return o.str();
  });
  EXPECT_EQ(0u, out.find("1 2 1 1\n")) << out;
  EXPECT_NE(std::string::npos, out.find("bad.shader:2")) << out;
  EXPECT_NE(std::string::npos, out.find("varying")) << out;
}

namespace {

using KvtTest::Vec3;
using KvtTest::dot;
using KvtTest::normalize;

struct Light {
  float position[4];
  Vec3 diffuse, specular;
};

// What a draw puts in: one triangle over the whole window at eye depth
// 0.5 facing the viewer (identity matrices), a constant vertex colour, a
// one-texel texture, a material and lights.
struct Scene {
  const char *letters;
  std::vector<Light> lights;
  Vec3 ambient = {0.2f, 0.1f, 0.05f};
  Vec3 mat_ambient = {1.0f, 0.5f, 1.0f}, mat_diffuse = {0.6f, 0.8f, 0.4f}, mat_specular = {0.5f, 0.5f, 0.5f};
  float mat_alpha = 1.0f, shininess = 16.0f;
  Vec3 color = {0.2f, 0.4f, 0.6f};
  Vec3 texel = {0.5f, 1.0f, 0.75f};
  Vec3 fog_color = {0.9f, 0.3f, 0.1f};
  float fog_density = 1.5f;
  float plane[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

const float depth = -0.5f;

// The triangle's corners in eye space; values computed per vertex are
// interpolated linearly over the window (w is 1 everywhere).
const float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};

// The CPU evaluation of the formulas at the centre of pixel (px, py).
Vec3 expected_at(const Scene &s, int px, int py, bool &drawn) {
  float x = (px + 0.5f) / size * 2 - 1, y = (py + 0.5f) / size * 2 - 1;
  std::string l = s.letters;
  auto has = [&](char c) { return l.find(c) != std::string::npos; };
  drawn = !has('c') || s.plane[0] * x + s.plane[1] * y + s.plane[2] * depth + s.plane[3] >= 0;
  Vec3 tex = has('t') ? s.texel : Vec3{1, 1, 1};
  Vec3 base = (has('m') ? s.color : Vec3{1, 1, 1}) * tex;
  Vec3 rgb = base;
  if (has('l')) {
    // Affine weights of the corners at this point.
    float b1 = (x + 1) / 4, b2 = (y + 1) / 4, b0 = 1 - b1 - b2;
    Vec3 n = {0, 0, 1};
    Vec3 diffuse = {0, 0, 0}, specular = {0, 0, 0};
    Vec3 incident = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      float w = k == 0 ? b0 : k == 1 ? b1 : b2;
      incident = incident + normalize({corners[k][0], corners[k][1], depth}) * w;
    }
    for (const Light &light : s.lights) {
      Vec3 dir = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        float w = k == 0 ? b0 : k == 1 ? b1 : b2;
        Vec3 p = {light.position[0], light.position[1], light.position[2]};
        Vec3 v = {corners[k][0], corners[k][1], depth};
        dir = dir + normalize(p - v * light.position[3]) * w;
      }
      diffuse = diffuse + light.diffuse * std::max(dot(n, normalize(dir)), 0.0f);
      Vec3 h = normalize(dir - incident);
      specular = specular + light.specular * std::pow(std::max(dot(h, n), 0.0f), s.shininess);
    }
    rgb = s.ambient * s.mat_ambient * tex + diffuse * s.mat_diffuse * tex;
    if (has('p'))
      rgb = rgb + specular * s.mat_specular;
  }
  if (has('f')) {
    float f = std::exp(-(-depth) * s.fog_density);
    rgb = s.fog_color * (1 - f) + rgb * f;
  }
  return rgb;
}

std::string draw_and_compare(const Scene &s) {
  static auto gen_buffers = proc<PFNGLGENBUFFERSPROC>("glGenBuffers");
  static auto bind_buffer = proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
  static auto buffer_data = proc<PFNGLBUFFERDATAPROC>("glBufferData");
  static auto delete_buffers = proc<PFNGLDELETEBUFFERSPROC>("glDeleteBuffers");
  static auto attrib_pointer = proc<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
  static auto attrib4f = proc<PFNGLVERTEXATTRIB4FPROC>("glVertexAttrib4f");
  static auto attrib3f = proc<PFNGLVERTEXATTRIB3FPROC>("glVertexAttrib3f");
  static auto enable_attrib = proc<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
  static auto disable_attrib = proc<PFNGLDISABLEVERTEXATTRIBARRAYPROC>("glDisableVertexAttribArray");
  static auto uniform4f = proc<PFNGLUNIFORM4FPROC>("glUniform4f");
  static auto uniform1f = proc<PFNGLUNIFORM1FPROC>("glUniform1f");
  static auto uniform1i = proc<PFNGLUNIFORM1IPROC>("glUniform1i");
  static auto uniform_matrix4 = proc<PFNGLUNIFORMMATRIX4FVPROC>("glUniformMatrix4fv");
  static auto uniform_matrix3 = proc<PFNGLUNIFORMMATRIX3FVPROC>("glUniformMatrix3fv");
  static auto get_location = proc<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");

  std::string letters = s.letters;
  ProgramBuilder::StandardFeatures f =
      make_features(letters, false, std::max<unsigned>(1, static_cast<unsigned>(s.lights.size())), 1);
  Program program(f);
  if (!program.get_uniform_blocks().count(""))
    return "no default block";
  if (program.get_uniform_blocks().size() != 1)
    return "uniform blocks in use";
  program.bind();
  GLuint id = program.get_id();
  auto loc = [&](const std::string &name) { return get_location(id, name.c_str()); };
  const float identity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  uniform_matrix4(loc("eye_obj_matrix"), 1, GL_FALSE, identity4);
  uniform_matrix4(loc("projection_matrix"), 1, GL_FALSE, identity4);
  uniform_matrix3(loc("eye_obj_normal_matrix"), 1, GL_FALSE, identity3);
  uniform4f(loc("ambient_color"), s.ambient.x, s.ambient.y, s.ambient.z, 1);
  uniform4f(loc("material.ambient"), s.mat_ambient.x, s.mat_ambient.y, s.mat_ambient.z, 1);
  uniform4f(loc("material.diffuse"), s.mat_diffuse.x, s.mat_diffuse.y, s.mat_diffuse.z, s.mat_alpha);
  uniform4f(loc("material.specular"), s.mat_specular.x, s.mat_specular.y, s.mat_specular.z, 1);
  uniform1f(loc("material.shininess"), s.shininess);
  for (std::size_t i = 0; i < s.lights.size(); ++i) {
    std::string n = "light_sources[" + std::to_string(i) + "].";
    const Light &l = s.lights[i];
    uniform4f(loc(n + "position"), l.position[0], l.position[1], l.position[2], l.position[3]);
    uniform4f(loc(n + "diffuse"), l.diffuse.x, l.diffuse.y, l.diffuse.z, 1);
    uniform4f(loc(n + "specular"), l.specular.x, l.specular.y, l.specular.z, 1);
  }
  uniform4f(loc("fog_color"), s.fog_color.x, s.fog_color.y, s.fog_color.z, 1);
  uniform1f(loc("fog_density"), s.fog_density);
  uniform4f(loc("clip_planes[0].equation"), s.plane[0], s.plane[1], s.plane[2], s.plane[3]);
  uniform1i(loc("diffuse_map"), 0);

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  unsigned char texel[4] = {static_cast<unsigned char>(s.texel.x * 255), static_cast<unsigned char>(s.texel.y * 255),
                            static_cast<unsigned char>(s.texel.z * 255), 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  const float triangle[] = {corners[0][0], corners[0][1], depth, 1, corners[1][0], corners[1][1], depth, 1,
                            corners[2][0], corners[2][1], depth, 1};
  GLuint buffer = 0;
  gen_buffers(1, &buffer);
  bind_buffer(GL_ARRAY_BUFFER, buffer);
  buffer_data(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
  attrib_pointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  enable_attrib(0);
  attrib3f(2, 0, 0, 1);
  attrib4f(3, s.color.x, s.color.y, s.color.z, 1);
  attrib4f(8, 0.5f, 0.5f, 0, 1);
  if (letters.find('c') != std::string::npos)
    glEnable(GL_CLIP_DISTANCE0);
  glViewport(0, 0, size, size);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDisable(GL_CLIP_DISTANCE0);
  std::vector<unsigned char> pixels(size * size * 4);
  glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  disable_attrib(0);
  bind_buffer(GL_ARRAY_BUFFER, 0);
  delete_buffers(1, &buffer);
  glDeleteTextures(1, &texture);
  Program::unbind();

  // Colours within 2 steps of 255 of the formulas' (the texel itself is
  // rounded to 8 bits, hence the texel's own value in the expectation).
  Scene rounded = s;
  rounded.texel = {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f};
  float worst = 0;
  int worst_x = 0, worst_y = 0, brightest_x = -1, brightest_y = -1, brightest = -1;
  int peak_x = -1, peak_y = -1;
  float peak = -1;
  std::ostringstream out;
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      bool drawn = true;
      Vec3 want = expected_at(rounded, px, py, drawn);
      const unsigned char *p = &pixels[(py * size + px) * 4];
      float w[3] = {std::min(want.x, 1.0f), std::min(want.y, 1.0f), std::min(want.z, 1.0f)};
      for (int c = 0; c < 3; ++c) {
        float got = p[c] / 255.0f, expect = drawn ? w[c] : 0.0f;
        if (std::fabs(got - expect) > worst) {
          worst = std::fabs(got - expect);
          worst_x = px;
          worst_y = py;
        }
      }
      if (drawn && w[0] + w[1] + w[2] > peak) {
        peak = w[0] + w[1] + w[2];
        peak_x = px;
        peak_y = py;
      }
      if (p[0] + p[1] + p[2] > brightest) {
        brightest = p[0] + p[1] + p[2];
        brightest_x = px;
        brightest_y = py;
      }
    }
  if (worst * 255 > 2.0f)
    out << s.letters << ": " << worst * 255 << " steps off at " << worst_x << "," << worst_y << "\n";
  // The highlight lies where the formulas put it, away from the edges.
  // (Several lights make broad plateaus where the brightest pixel means
  // little; their pixels are compared all the same.)
  if (letters.find('p') != std::string::npos && s.lights.size() == 1 &&
      (std::abs(brightest_x - peak_x) > 1 || std::abs(brightest_y - peak_y) > 1 || peak_x < 4 || peak_y < 4 ||
       peak_x >= size - 4 || peak_y >= size - 4))
    out << "highlight at " << brightest_x << "," << brightest_y << ", expected at " << peak_x << "," << peak_y
        << "\n";
  return out.str();
}

// Uniform buffers off, so every uniform is plain and set by name.
const std::vector<std::pair<const char *, const char *>> plain_uniforms = {
    {"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_uniform_buffer_object"}};

} // namespace

TEST(ProgramBuilderGLTest, PixelsMatchTheFormulas) {
  const Light front = {{0, 0, 1, 0}, {0.7f, 0.6f, 0.5f}, {1, 1, 1}};
  std::string out = in_context(plain_uniforms, [&] {
    std::string o;
    Scene none;
    none.letters = "";
    o += draw_and_compare(none);
    Scene tm;
    tm.letters = "tm";
    o += draw_and_compare(tm);
    // Ambient plus diffuse at normal incidence.
    Scene tml;
    tml.letters = "tml";
    tml.lights = {front};
    o += draw_and_compare(tml);
    Scene fog;
    fog.letters = "tmf";
    o += draw_and_compare(fog);
    Scene clip;
    clip.letters = "mc";
    o += draw_and_compare(clip);
    return o;
  });
  EXPECT_EQ("", out);
}

TEST(ProgramBuilderGLTest, SpecularHighlightAndSeveralLights) {
  // A light straight ahead puts the highlight where the half vector meets
  // the normal: with the incident direction interpolated from the corners,
  // off the middle towards the far corners.
  const Light front = {{0, 0, 1, 0}, {0.3f, 0.2f, 0.1f}, {1, 1, 1}};
  std::string out = in_context(plain_uniforms, [&] {
    Scene tmlp;
    tmlp.letters = "tmlp";
    tmlp.mat_diffuse = {0.2f, 0.2f, 0.2f};
    tmlp.lights = {front};
    return draw_and_compare(tmlp);
  });
  EXPECT_EQ("", out);

  // Three lights, one directional and two positional, add up.
  std::string three = in_context(plain_uniforms, [&] {
    Scene s;
    s.letters = "tmlp";
    s.shininess = 8;
    s.lights = {{{0, 0, 1, 0}, {0.3f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f}},
                {{2, 0, 1, 1}, {0.1f, 0.3f, 0.1f}, {0.3f, 0.1f, 0.1f}},
                {{-1, 2, 0.5f, 1}, {0.1f, 0.1f, 0.3f}, {0.1f, 0.1f, 0.3f}}};
    return draw_and_compare(s);
  });
  EXPECT_EQ("", three);
}
