// What GL itself spends on a program's texts: Mesa's compile and link of
// its stages, the baseline that the engine's shader generation and
// compilation are measured against.
#ifndef KVT_BENCH_GLCOMPILEBASELINE_H
#define KVT_BENCH_GLCOMPILEBASELINE_H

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

namespace KvtBench {

template <typename F>
F gl_proc(const char *name) {
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

// A window with a current context, made once; false without a display.
// Mesa keeps compiled programs in a cache keyed by their texts, so compiling
// the same texts again would only measure a cache lookup: the cache is off
// for this process, and each iteration really compiles and links.
inline bool have_compile_context() {
  static bool made = [] {
    if (!std::getenv("DISPLAY"))
      return false;
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    static Kvt::Graphics::Display display;
    static Kvt::Graphics::Window window(display, 64, 64, false);
    static Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
    return true;
  }();
  return made;
}

// Compiles and links the stages once per iteration, then deletes them.
inline void compile_and_link(benchmark::State &state, const std::vector<std::pair<GLenum, std::string>> &stages) {
  if (!have_compile_context()) {
    state.SkipWithError("no display for GL");
    return;
  }
  auto create_shader = gl_proc<PFNGLCREATESHADERPROC>("glCreateShader");
  auto shader_source = gl_proc<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compile_shader = gl_proc<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto create_program = gl_proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto attach = gl_proc<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto link = gl_proc<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto get_program = gl_proc<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
  auto delete_shader = gl_proc<PFNGLDELETESHADERPROC>("glDeleteShader");
  auto delete_program = gl_proc<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");
  auto get_shader = gl_proc<PFNGLGETSHADERIVPROC>("glGetShaderiv");
  auto shader_log = gl_proc<PFNGLGETSHADERINFOLOGPROC>("glGetShaderInfoLog");
  // A stage that doesn't compile would make the baseline meaningless: it
  // stops the benchmark with the compiler's log and the text.
  for (const auto &s : stages) {
    GLuint shader = create_shader(s.first);
    const char *text = s.second.c_str();
    shader_source(shader, 1, &text, nullptr);
    compile_shader(shader);
    GLint ok = 0;
    get_shader(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      static char log[4096] = "";
      shader_log(shader, sizeof(log), nullptr, log);
      std::fprintf(stderr, "%s\n", s.second.c_str());
      state.SkipWithError(log);
      return;
    }
    delete_shader(shader);
  }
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

} // namespace KvtBench

#endif
