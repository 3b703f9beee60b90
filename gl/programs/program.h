#ifndef KVT_GL_PROGRAMS_PROGRAM_H
#define KVT_GL_PROGRAMS_PROGRAM_H

#include "datafile/objectloader.h"
#include "gl/objects/vertexformat.h"
#include "gl/platform/bindable.h"
#include "gl/programs/programbuilder.h"
#include "gl/shaderlang/stagesink.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

class Shader;
struct SentUniforms;

// A GL program object. Linking introspects every active uniform and uniform
// block: names, locations, byte offsets and strides, a binding point for each
// block derived from a hash of its layout, and a hash of the whole layout,
// so that program data can share uploads between programs of equal layout.
// The shader compiler hands it the stages it compiles as to a StageSink.
class Program final : public Bindable<Program>, public StageSink {
public:
  class Loader;
  struct UniformBlockInfo;

  // One active uniform.
  struct UniformInfo {
    // GL's name without a trailing "[0]".
    std::string name;
    const UniformBlockInfo *block = nullptr;
    // The location in the default block; the byte offset in a buffer block.
    int location = -1;
    unsigned array_size = 0;
    // Asked only of block members that are arrays or matrices; else 0.
    unsigned array_stride = 0;
    unsigned matrix_stride = 0;
    unsigned type = 0;
  };

  // One uniform block; the default block has the empty name.
  struct UniformBlockInfo {
    std::string name;
    unsigned data_size = 0;
    int bind_point = -1;
    // A buffer block's members by ascending byte offset, the default
    // block's in name order.
    std::vector<const UniformInfo *> uniforms;
    std::uint32_t layout_hash = 0;
  };

  using UniformMap = std::map<std::string, UniformInfo>;
  using BlockMap = std::map<std::string, UniformBlockInfo>;

  // An empty program, to be given shaders and linked.
  Program();
  // Dialect source, or the name of a built-in module: a text of six or more
  // characters without ';' that ends in ".glsl". Compiled and linked.
  explicit Program(const std::string &text);
  // Plain GLSL for the two stages. Compiled and linked.
  Program(const std::string &vertex_source, const std::string &fragment_source);
  // The standard shaders of a feature set. Compiled and linked.
  explicit Program(const ProgramBuilder::StandardFeatures &features);
  ~Program();
  Program(const Program &) = delete;
  Program &operator=(const Program &) = delete;

  // Whether the constructor taking one text reads it as dialect source
  // rather than as a built-in module name.
  static bool is_dialect_source(const std::string &text);

  // An attached shader is not attached twice. Owned shaders are deleted
  // with the program.
  void attach_shader(Shader &shader);
  void attach_shader_owned(Shader *shader);
  void detach_shader(Shader &shader);
  const std::vector<Shader *> &get_attached_shaders() const { return shaders; }

  // Take effect at the next link.
  void bind_attribute(unsigned index, const std::string &name) override;
  // At the attribute number that vertex arrays feed the component from:
  // position 0, normal 2, colour 3, tangent 4, binormal 5, texture unit u
  // 8 + u, generic attribute i at i.
  void bind_attribute(VertexComponent component, const std::string &name);
  void bind_fragment_data(unsigned index, const std::string &name) override;

  // Compiles attached shaders not yet compiled, links and introspects.
  // Throws compile_error with GL's info log when linking fails.
  void link();
  bool is_linked() const { return linked; }
  unsigned get_id() const { return id; }

  const BlockMap &get_uniform_blocks() const { return uniform_blocks; }
  const UniformMap &get_uniforms() const { return uniforms; }
  const UniformBlockInfo &get_uniform_block_info(const std::string &name) const;
  const UniformInfo &get_uniform_info(const std::string &name) const;
  // The location of a default-block uniform; -1 for a missing name or a
  // block member. A name ending in ']' is refused.
  int get_uniform_location(const std::string &name) const;
  std::uint32_t get_uniform_layout_hash() const { return uniform_layout_hash; }
  // Whether the program reads built-in gl_ variables.
  bool uses_legacy_variables() const { return legacy_vars; }

  // Sends nothing when this program is already in use.
  void bind() const;
  static void unbind();

  // The layout hashes of a list of uniforms and of a set of blocks.
  static std::uint32_t compute_layout_hash(const std::vector<const UniformInfo *> &uniforms);
  static std::uint32_t compute_layout_hash(const BlockMap &blocks);
  // The binding point a block of the layout hash gets, given the points the
  // program already uses and the number the context has. Throws when all
  // are in use.
  static unsigned choose_binding_point(std::uint32_t layout_hash, const std::vector<bool> &used);

private:
  unsigned id = 0;
  std::vector<Shader *> shaders;
  std::vector<std::unique_ptr<Shader>> owned_shaders;
  bool linked = false;
  BlockMap uniform_blocks;
  UniformMap uniforms;
  std::uint32_t uniform_layout_hash = 0;
  bool legacy_vars = false;
  // The values last sent to each default-block location through the uniform
  // uploads, so that a value sent again costs no GL call. Linking resets
  // GL's values, and forgets these. One flat record per location, so that
  // the check of a single value is one index; arrays and shapes too large
  // for it are kept apart.
  mutable std::vector<std::uint32_t> sent_uniforms;
  mutable std::vector<std::vector<std::uint32_t>> sent_arrays;

  friend struct SentUniforms;

  // The compiled stages, each made a shader of its kind and attached owned.
  void add_vertex_shader(const std::string &glsl) override;
  void add_geometry_shader(const std::string &glsl) override;
  void add_fragment_shader(const std::string &glsl) override;

  void init();
  void release();
  void query_uniforms(std::vector<UniformInfo *> &by_index);
  void query_attributes();
  void query_uniform_blocks(const std::vector<UniformInfo *> &by_index);
  void collect_default_block();
};

// Reads a ".shader" item: attribute bindings, plain GLSL stages and a
// "standard" block of shader features. The program is linked when the
// statements are done.
class Program::Loader : public DataFile::ObjectLoader<Program> {
public:
  explicit Loader(Program &program);

private:
  void attribute(unsigned index, const std::string &name);
  void vertex_shader(const std::string &source);
  void geometry_shader(const std::string &source);
  void fragment_shader(const std::string &source);
  void standard();
  void finish() override;
};

} // namespace GL
} // namespace Kvt

#endif
