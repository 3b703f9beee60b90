#ifndef KVT_GL_PROGRAMS_SHADER_H
#define KVT_GL_PROGRAMS_SHADER_H

#include <string>

namespace Kvt {
namespace GL {

// One GL shader object. The kinds below fix the GL type and require the
// feature that brings it; a Shader made directly with another type requires
// nothing.
class Shader {
public:
  explicit Shader(unsigned type);
  // Takes the source and compiles it at once.
  Shader(unsigned type, const std::string &source);
  virtual ~Shader();
  Shader(const Shader &) = delete;
  Shader &operator=(const Shader &) = delete;

  void source(unsigned count, const char **strings, const int *lengths);
  void source(const std::string &text);
  void source(const char *text, int length);
  // Throws compile_error with GL's info log when the shader does not compile.
  void compile();

  unsigned get_id() const { return id; }
  bool is_compiled() const { return compiled; }
  std::string get_info_log() const;

private:
  unsigned id = 0;
  bool compiled = false;
};

class VertexShader : public Shader {
public:
  VertexShader();
  explicit VertexShader(const std::string &source);
};

class FragmentShader : public Shader {
public:
  FragmentShader();
  explicit FragmentShader(const std::string &source);
};

class GeometryShader : public Shader {
public:
  GeometryShader();
  explicit GeometryShader(const std::string &source);
};

} // namespace GL
} // namespace Kvt

#endif
