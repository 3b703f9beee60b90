// Generating the standard shaders of a rich feature set (texture, material,
// two lights with specular and sky light, fog) against what GL then does
// with the texts: Mesa's compile and link of the two stages. The generation
// must take at most 2% of that, a ratio of 50.
#include "gl/programs/programbuilder.h"
#include "gl/programs/standardfeatures.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

Kvt::GL::ProgramBuilder::StandardFeatures features() {
  // Uniform blocks and GLSL 1.30, as a modern context gets them.
  Kvt::GL::ProgramBuilder::StandardFeatures f(false);
  f.texture = true;
  f.material = true;
  f.lighting = true;
  f.specular = true;
  f.skylight = true;
  f.fog = true;
  f.max_lights = 2;
  return f;
}

void BM_StandardShaders_Kvt(benchmark::State &state) {
  Kvt::GL::ProgramBuilder::StandardFeatures f = features();
  for (auto _ : state) {
    Kvt::GL::ProgramBuilder builder(f);
    builder.set_uniform_blocks(true);
    auto sources = builder.create_sources();
    benchmark::DoNotOptimize(sources.first.data());
    benchmark::DoNotOptimize(sources.second.data());
  }
  state.counters["min_ratio"] = 50.0;
}
BENCHMARK(BM_StandardShaders_Kvt)->Unit(benchmark::kMicrosecond);

template <typename F>
F gl_proc(const char *name) {
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

bool have_context() {
  static bool made = [] {
    if (!std::getenv("DISPLAY"))
      return false;
    static Kvt::Graphics::Display display;
    static Kvt::Graphics::Window window(display, 64, 64, false);
    static Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
    return true;
  }();
  return made;
}

void BM_StandardShaders_Base(benchmark::State &state) {
  if (!have_context()) {
    state.SkipWithError("no display for GL");
    return;
  }
  Kvt::GL::ProgramBuilder builder(features());
  builder.set_uniform_blocks(true);
  auto sources = builder.create_sources();
  std::vector<std::pair<GLenum, std::string>> stages = {{GL_VERTEX_SHADER, sources.first},
                                                         {GL_FRAGMENT_SHADER, sources.second}};
  auto create_shader = gl_proc<PFNGLCREATESHADERPROC>("glCreateShader");
  auto shader_source = gl_proc<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compile_shader = gl_proc<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto create_program = gl_proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto attach = gl_proc<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto link = gl_proc<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto get_program = gl_proc<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
  auto delete_shader = gl_proc<PFNGLDELETESHADERPROC>("glDeleteShader");
  auto delete_program = gl_proc<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");
  for (auto _ : state) {
    GLuint program = create_program();
    std::vector<GLuint> shaders;
    for (const auto &s : stages) {
      GLuint shader = create_shader(s.first);
      const char *text = s.second.c_str();
      shader_source(shader, 1, &text, nullptr);
      compile_shader(shader);
      attach(program, shader);
      shaders.push_back(shader);
    }
    link(program);
    GLint ok = 0;
    get_program(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = "";
      gl_proc<PFNGLGETPROGRAMINFOLOGPROC>("glGetProgramInfoLog")(program, sizeof(log), nullptr, log);
      state.SkipWithError(log);
      break;
    }
    for (GLuint s : shaders)
      delete_shader(s);
    delete_program(program);
  }
}
BENCHMARK(BM_StandardShaders_Base)->Unit(benchmark::kMicrosecond);

} // namespace
