/*
 * Wraps GL shader objects. Construction first checks for the extensions that the shader's type
 * needs and then creates the GL object. `source` hands text to GL, and `compile` compiles it and
 * turns a failed compile into `compile_error` carrying GL's info log. The destructor deletes the
 * GL object, so each Shader owns its id for its whole life.
 */
#include "gl/programs/shader.h"

#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <vector>

namespace Kvt {
namespace GL {

namespace {

unsigned create_shader(unsigned type) {
  // Each `Require` is a function-local static, so its check runs once, on the first shader of that
  // type. If its construction throws, the next call tries it again.
  switch (type) {
  case GL_VERTEX_SHADER: {
    static Require vertex(ARB_vertex_shader);
    break;
  }
  case GL_FRAGMENT_SHADER: {
    static Require fragment(ARB_fragment_shader);
    break;
  }
  case GL_GEOMETRY_SHADER: {
    static Require geometry(ARB_geometry_shader4);
    break;
  }
  default:
    break;
  }
  // The shader functions themselves come with shader objects.
  static Require objects(ARB_shader_objects);
  // Any other type passes only the shader-object check and goes to GL as given.
  return glCreateShader(type);
}

} // namespace

Shader::Shader(unsigned type) : id(create_shader(type)) {}

// Once the delegated constructor has run, a throw here runs the destructor,
// which deletes the GL shader.
Shader::Shader(unsigned type, const std::string &text) : Shader(type) {
  source(text);
  compile();
}

Shader::~Shader() { glDeleteShader(id); }

void Shader::source(unsigned count, const char **strings, const int *lengths) {
  glShaderSource(id, count, strings, lengths);
}

void Shader::source(const std::string &text) { source(text.data(), static_cast<int>(text.size())); }

void Shader::source(const char *text, int length) { source(1, &text, &length); }

void Shader::compile() {
  glCompileShader(id);
  GLint status = 0;
  glGetShaderiv(id, GL_COMPILE_STATUS, &status);
  // This is set before the throw, so `is_compiled` reports false after a failed compile.
  compiled = (status != 0);
  if (!compiled)
    throw compile_error(get_info_log());
}

std::string Shader::get_info_log() const {
  GLint length = 0;
  glGetShaderiv(id, GL_INFO_LOG_LENGTH, &length);
  // GL reports no log as length 0, and an empty string is returned without reading.
  if (length <= 0)
    return std::string();
  // The extra character leaves room for the terminator. Only the `written` characters are
  // returned, so no terminator ends up in the string.
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  GLsizei written = 0;
  glGetShaderInfoLog(id, length + 1, &written, buffer.data());
  return std::string(buffer.data(), static_cast<std::size_t>(written));
}

VertexShader::VertexShader() : Shader(GL_VERTEX_SHADER) {}
VertexShader::VertexShader(const std::string &source) : Shader(GL_VERTEX_SHADER, source) {}

FragmentShader::FragmentShader() : Shader(GL_FRAGMENT_SHADER) {}
FragmentShader::FragmentShader(const std::string &source) : Shader(GL_FRAGMENT_SHADER, source) {}

GeometryShader::GeometryShader() : Shader(GL_GEOMETRY_SHADER) {}
GeometryShader::GeometryShader(const std::string &source) : Shader(GL_GEOMETRY_SHADER, source) {}

} // namespace GL
} // namespace Kvt
