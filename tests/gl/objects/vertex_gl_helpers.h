#ifndef KVT_TESTS_GL_OBJECTS_VERTEX_GL_HELPERS_H
#define KVT_TESTS_GL_OBJECTS_VERTEX_GL_HELPERS_H
// What GL holds for the vertex arrays, asked behind the engine's back, a
// minimal shader program for generic attributes, and pixel readback.

#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include "../common/glrecorder.h"

#include <string>
#include <vector>

namespace KvtTest {

// Whether a client array is enabled; texture coordinates on a client unit.
// The client unit is put back to 0, as the engine leaves it.
inline bool client_enabled(GLenum array, unsigned unit = 0) {
  if (array == GL_TEXTURE_COORD_ARRAY)
    Kvt::GL::glClientActiveTexture(GL_TEXTURE0 + unit);
  bool on = glIsEnabled(array);
  if (array == GL_TEXTURE_COORD_ARRAY)
    Kvt::GL::glClientActiveTexture(GL_TEXTURE0);
  return on;
}

inline bool attribute_enabled(unsigned index) {
  GLint on = 0;
  Kvt::GL::glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
  return on != 0;
}

inline const void *attribute_pointer(unsigned index) {
  void *p = nullptr;
  Kvt::GL::glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &p);
  return p;
}

inline const void *client_pointer(GLenum pname) {
  void *p = nullptr;
  glGetPointerv(pname, &p);
  return p;
}

// The enabled client arrays and attributes, as "V N C T0..T3 A0..A15".
inline std::string enabled_arrays() {
  std::string r;
  if (client_enabled(GL_VERTEX_ARRAY))
    r += "V ";
  if (client_enabled(GL_NORMAL_ARRAY))
    r += "N ";
  if (client_enabled(GL_COLOR_ARRAY))
    r += "C ";
  for (unsigned u = 0; u < 4; ++u)
    if (client_enabled(GL_TEXTURE_COORD_ARRAY, u))
      r += "T" + std::to_string(u) + " ";
  for (unsigned a = 0; a < 16; ++a)
    if (attribute_enabled(a))
      r += "A" + std::to_string(a) + " ";
  return r;
}

// A program that draws attribute 0 as the position and attribute 3 as the
// colour.
inline GLuint colour_program() {
  // Loads the entry points used below.
  Kvt::GL::Require shaders(Kvt::GL::ARB_shader_objects);
  Kvt::GL::Require vertex_shaders(Kvt::GL::ARB_vertex_shader);
  const char *vs = "#version 120\nattribute vec4 pos;\nattribute vec4 col;\nvarying vec4 c;\n"
                   "void main() { gl_Position = pos; c = col; }\n";
  const char *fs = "#version 120\nvarying vec4 c;\nvoid main() { gl_FragColor = c; }\n";
  GLuint program = Kvt::GL::glCreateProgram();
  for (auto [type, source] : {std::pair<GLenum, const char *>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
    GLuint shader = Kvt::GL::glCreateShader(type);
    Kvt::GL::glShaderSource(shader, 1, &source, nullptr);
    Kvt::GL::glCompileShader(shader);
    Kvt::GL::glAttachShader(program, shader);
    Kvt::GL::glDeleteShader(shader);
  }
  Kvt::GL::glBindAttribLocation(program, 0, "pos");
  Kvt::GL::glBindAttribLocation(program, 3, "col");
  Kvt::GL::glLinkProgram(program);
  GLint ok = 0;
  Kvt::GL::glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok)
    throw Kvt::GL::compile_error("test program did not link");
  return program;
}

// The RGBA bytes of the whole 64x64 window, bottom row first.
inline std::vector<unsigned char> read_image() {
  std::vector<unsigned char> pixels(64 * 64 * 4);
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

inline std::string pixel_at(const std::vector<unsigned char> &image, unsigned x, unsigned y) {
  const unsigned char *p = &image[(y * 64 + x) * 4];
  return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

// Puts the recorder on every GL function that vertex arrays and batches call
// through the entry points; the direct ones are wrapped at link time.
inline void hook_vertex_calls() {
  KVT_GL_HOOK(KVT_legacy_features, glVertexPointer);
  KVT_GL_HOOK(KVT_legacy_features, glNormalPointer);
  KVT_GL_HOOK(KVT_legacy_features, glColorPointer);
  KVT_GL_HOOK(KVT_legacy_features, glTexCoordPointer);
  KVT_GL_HOOK(KVT_legacy_features, glEnableClientState);
  KVT_GL_HOOK(KVT_legacy_features, glDisableClientState);
  KVT_GL_HOOK(ARB_multitexture, glClientActiveTexture);
  KVT_GL_HOOK(ARB_vertex_shader, glVertexAttribPointer);
  KVT_GL_HOOK(ARB_vertex_shader, glEnableVertexAttribArray);
  KVT_GL_HOOK(ARB_vertex_shader, glDisableVertexAttribArray);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBindBuffer);
  KVT_GL_HOOK(EXT_draw_range_elements, glDrawRangeElements);
  KVT_GL_HOOK(KVT_primitive_restart, glPrimitiveRestartIndex);
}

// The recorded calls, one per line, each with its integer arguments only
// (pointers differ from run to run).
inline std::string call_summary() {
  std::string r;
  for (const GLCall &call : GLRecorder::get().calls()) {
    r += call.name;
    for (const GLArg &arg : call.args)
      if (arg.kind == GLArg::INT)
        r += " " + std::to_string(arg.i);
    r += "\n";
  }
  return r;
}

} // namespace KvtTest

#endif
