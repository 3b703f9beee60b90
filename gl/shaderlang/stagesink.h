#ifndef KVT_GL_SHADERLANG_STAGESINK_H
#define KVT_GL_SHADERLANG_STAGESINK_H

#include <string>

namespace Kvt {
namespace GL {

// Where ProgramCompiler::add_shaders puts the compiled stages: a program,
// which makes a shader of each stage's GLSL text, attaches it, and binds
// the attribute and output locations at its next link. The program layer
// implements it; the compiler sits below that layer and knows only this.
class StageSink {
public:
  virtual void add_vertex_shader(const std::string &glsl) = 0;
  virtual void add_geometry_shader(const std::string &glsl) = 0;
  virtual void add_fragment_shader(const std::string &glsl) = 0;
  virtual void bind_attribute(unsigned index, const std::string &name) = 0;
  virtual void bind_fragment_data(unsigned index, const std::string &name) = 0;

protected:
  // Never owned through this interface.
  ~StageSink() = default;
};

} // namespace GL
} // namespace Kvt

#endif
