#ifndef KVT_TESTS_GL_SHADERLANG_MESACHECK_H
#define KVT_TESTS_GL_SHADERLANG_MESACHECK_H

// Compiles and links GLSL stages with the context's GL alone, behind the
// engine's back, and watches GL's debug output for errors. Needs a current
// context (see tests/gl/platform/glcontext_environment.h).

#include "gl/shaderlang/programsyntax.h"

#include "glslcheck.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <map>
#include <string>
#include <vector>

namespace KvtTest {

template <typename F>
F gl_proc(const char *name) {
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

// Errors that GL's debug output reported since the last call; empty when
// there were none.
inline std::string &gl_debug_errors() {
  static std::string errors;
  return errors;
}

inline void GLAPIENTRY collect_gl_debug_error(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length,
                                              const GLchar *message, const void *) {
  if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH)
    gl_debug_errors().append(message, static_cast<std::size_t>(length)).append("\n");
}

// Turns GL's debug output on for the current context; call once after the
// context exists.
inline void watch_gl_debug_output() {
  static auto callback = gl_proc<PFNGLDEBUGMESSAGECALLBACKPROC>("glDebugMessageCallback");
  if (!callback)
    return;
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  callback(collect_gl_debug_error, nullptr);
}

inline std::string take_gl_debug_errors() {
  std::string errors;
  errors.swap(gl_debug_errors());
  return errors;
}

struct GLSLStage {
  Kvt::GL::ProgramSyntax::StageType type;
  std::string text;
};

// Empty when GL compiles every stage and links them into one program with
// the given attribute and fragment-output bindings; else the info logs.
// With strict set a log that warns (an input no output writes, say) counts
// as an error too.
inline std::string mesa_errors(const std::vector<GLSLStage> &stages,
                               const std::map<std::string, unsigned> &attributes = {},
                               const std::map<std::string, unsigned> &outputs = {}, bool strict = false) {
  static auto create_shader = gl_proc<PFNGLCREATESHADERPROC>("glCreateShader");
  static auto shader_source = gl_proc<PFNGLSHADERSOURCEPROC>("glShaderSource");
  static auto compile_shader = gl_proc<PFNGLCOMPILESHADERPROC>("glCompileShader");
  static auto get_shader = gl_proc<PFNGLGETSHADERIVPROC>("glGetShaderiv");
  static auto shader_log = gl_proc<PFNGLGETSHADERINFOLOGPROC>("glGetShaderInfoLog");
  static auto delete_shader = gl_proc<PFNGLDELETESHADERPROC>("glDeleteShader");
  static auto create_program = gl_proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  static auto attach = gl_proc<PFNGLATTACHSHADERPROC>("glAttachShader");
  static auto bind_attrib = gl_proc<PFNGLBINDATTRIBLOCATIONPROC>("glBindAttribLocation");
  static auto bind_frag = gl_proc<PFNGLBINDFRAGDATALOCATIONPROC>("glBindFragDataLocation");
  static auto link = gl_proc<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  static auto get_program = gl_proc<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
  static auto program_log = gl_proc<PFNGLGETPROGRAMINFOLOGPROC>("glGetProgramInfoLog");
  static auto delete_program = gl_proc<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");

  std::string errors;
  GLuint program = create_program();
  std::vector<GLuint> shaders;
  for (const GLSLStage &s : stages) {
    GLenum type = s.type == Kvt::GL::ProgramSyntax::VERTEX     ? GL_VERTEX_SHADER
                  : s.type == Kvt::GL::ProgramSyntax::GEOMETRY ? GL_GEOMETRY_SHADER
                                                               : GL_FRAGMENT_SHADER;
    GLuint shader = create_shader(type);
    shaders.push_back(shader);
    const char *text = s.text.c_str();
    shader_source(shader, 1, &text, nullptr);
    compile_shader(shader);
    GLint ok = 0;
    get_shader(shader, GL_COMPILE_STATUS, &ok);
    char log[4096] = "";
    shader_log(shader, sizeof(log), nullptr, log);
    if (!ok || (strict && log[0]))
      errors += std::string(glslang_stage_name(s.type)) + " stage: " + log + "\n";
    attach(program, shader);
  }
  if (errors.empty()) {
    for (const auto &a : attributes)
      bind_attrib(program, a.second, a.first.c_str());
    for (const auto &o : outputs)
      bind_frag(program, o.second, o.first.c_str());
    link(program);
    GLint ok = 0;
    get_program(program, GL_LINK_STATUS, &ok);
    char log[4096] = "";
    program_log(program, sizeof(log), nullptr, log);
    if (!ok || (strict && log[0]))
      errors += std::string("link: ") + log + "\n";
  }
  for (GLuint s : shaders)
    delete_shader(s);
  delete_program(program);
  return errors + take_gl_debug_errors();
}

} // namespace KvtTest

#endif
