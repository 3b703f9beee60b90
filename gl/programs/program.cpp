/*
 * Builds GL program objects from dialect source, built-in modules, plain GLSL pairs, standard
 * feature sets or data files, and introspects them once they are linked. Each constructor creates
 * the GL object first and releases it if compiling or linking throws. link clears all introspected
 * state, then queries uniforms, attributes and blocks in that order. Blocks find their members
 * through the by_index table that query_uniforms fills, and collect_default_block takes whatever
 * no block claimed. Each block's layout hash also chooses where the search for its binding point
 * starts.
 */
#include "gl/programs/program.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/hash.h"
#include "datafile/builtinsource.h"
#include "gl/objects/bufferrange.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/programs/shader.h"
#include "gl/programs/standardfeatures.h"
#include "gl/shaderlang/builtinshadermodules.h"
#include "gl/shaderlang/programcompiler.h"
#include "io/except.h"
#include "io/seekable.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// Both ranges are contiguous runs of GL float matrix enums, square and non-square; double matrices
// are not counted.
bool is_float_matrix(unsigned type) {
  return (type >= GL_FLOAT_MAT2 && type <= GL_FLOAT_MAT4) || (type >= GL_FLOAT_MAT2x3 && type <= GL_FLOAT_MAT4x3);
}

bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A name buffer sized by what GL says its longest name takes, so no name
// is ever cut.
std::string read_name(GLint max_length, const std::function<void(GLsizei, GLsizei *, char *)> &get) {
  // At least two bytes even when GL reports a length of 0, as for an empty info log, so data() is
  // never null and GL always has room for the terminator.
  std::vector<char> buffer(static_cast<std::size_t>(std::max(max_length, 1)) + 1);
  GLsizei length = 0;
  get(static_cast<GLsizei>(buffer.size()), &length, buffer.data());
  // Built from the length GL wrote, not from the terminator; a negative or untouched length gives
  // an empty string.
  return std::string(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
}

} // namespace

Program::Program() { init(); }

// A throw here would skip the destructor of the half-built object, so every constructor releases
// the GL program itself before rethrowing.
Program::Program(const std::string &text) {
  init();
  try {
    ProgramCompiler compiler;
    if (is_dialect_source(text)) {
      compiler.compile(text, "<string>");
    } else {
      std::unique_ptr<IO::Seekable> io(get_builtin_shader_source().open(text));
      // A name the built-in source store doesn't know is reported as a missing file.
      if (!io)
        throw IO::file_not_found(text);
      compiler.compile(*io, text);
    }
    compiler.add_shaders(*this);
    link();
  } catch (...) {
    release();
    throw;
  }
}

Program::Program(const std::string &vertex_source, const std::string &fragment_source) {
  init();
  try {
    // If a shader constructor throws, nothing has been handed over yet; once handed over, the
    // shader is owned before glAttachShader runs.
    attach_shader_owned(new VertexShader(vertex_source));
    attach_shader_owned(new FragmentShader(fragment_source));
    link();
  } catch (...) {
    release();
    throw;
  }
}

Program::Program(const ProgramBuilder::StandardFeatures &features) {
  init();
  try {
    ProgramBuilder(features).add_shaders(*this);
    link();
  } catch (...) {
    release();
    throw;
  }
}

Program::~Program() { release(); }

void Program::init() {
  // Checked once per process through the static; every program needs shader objects.
  static Require objects(ARB_shader_objects);
  id = glCreateProgram();
}

void Program::release() {
  if (is_recorded())
    unbind();
  owned_shaders.clear();
  shaders.clear();
  glDeleteProgram(id);
}

bool Program::is_dialect_source(const std::string &text) {
  // ".glsl" has only five characters, so it is source; "phong.glsl" is a module name;
  // "phong.glsl;" and "phong.frag" are source.
  return text.find(';') != std::string::npos || text.size() <= 5 || !ends_with(text, ".glsl");
}

void Program::attach_shader(Shader &shader) {
  if (std::find(shaders.begin(), shaders.end(), &shader) != shaders.end())
    return;
  glAttachShader(id, shader.get_id());
  shaders.push_back(&shader);
}

void Program::attach_shader_owned(Shader *shader) {
  // Owned from here on, also when attaching throws.
  auto same = [shader](const std::unique_ptr<Shader> &owned) { return owned.get() == shader; };
  // A shader already owned is not wrapped a second time, which would delete it twice.
  if (std::none_of(owned_shaders.begin(), owned_shaders.end(), same)) {
    std::unique_ptr<Shader> owned(shader);
    owned_shaders.push_back(std::move(owned));
  }
  attach_shader(*shader);
}

void Program::detach_shader(Shader &shader) {
  // Detaching leaves ownership alone: an owned shader stays alive until the program is destroyed.
  // An unknown shader costs no GL call.
  auto i = std::find(shaders.begin(), shaders.end(), &shader);
  if (i == shaders.end())
    return;
  shaders.erase(i);
  glDetachShader(id, shader.get_id());
}

void Program::add_vertex_shader(const std::string &glsl) { attach_shader_owned(new VertexShader(glsl)); }

void Program::add_geometry_shader(const std::string &glsl) { attach_shader_owned(new GeometryShader(glsl)); }

void Program::add_fragment_shader(const std::string &glsl) { attach_shader_owned(new FragmentShader(glsl)); }

void Program::bind_attribute(unsigned index, const std::string &name) {
  // The static check runs at the first binding only.
  static Require vertex(ARB_vertex_shader);
  glBindAttribLocation(id, index, name.c_str());
}

// The attribute number rather than the code's semantic bits: for a generic
// attribute i the semantic is 16 + i, where no vertex array feeds it.
void Program::bind_attribute(VertexComponent component, const std::string &name) {
  bind_attribute(get_component_attribute(component), name);
}

void Program::bind_fragment_data(unsigned index, const std::string &name) {
  // glBindFragDataLocation comes from EXT_gpu_shader4, hence this check.
  static Require gpu_shader4(EXT_gpu_shader4);
  glBindFragDataLocation(id, index, name.c_str());
}

void Program::link() {
  // Shaders attached uncompiled are compiled here, just before linking.
  for (Shader *s : shaders)
    if (!s->is_compiled())
      s->compile();

  // Cleared before glLinkProgram, so a link that throws leaves is_linked false and keeps no
  // introspection from an earlier link.
  uniforms.clear();
  uniform_blocks.clear();
  legacy_vars = false;
  uniform_layout_hash = 0;
  linked = false;
  sent_uniforms.clear();
  sent_arrays.clear();

  glLinkProgram(id);
  GLint status = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &status);
  if (!status) {
    GLint length = 0;
    glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
    // The reported log length may be 0; read_name still hands GL a valid buffer.
    std::string log = read_name(length, [this](GLsizei size, GLsizei *written, char *buffer) {
      glGetProgramInfoLog(id, size, written, buffer);
    });
    throw compile_error(log);
  }

  try {
    // Maps GL's active uniform index to its entry, so blocks can find their members by the indices
    // GL reports.
    std::vector<UniformInfo *> by_index;
    query_uniforms(by_index);
    query_attributes();
    // Without the extension no block is queried, and every uniform lands in the default block.
    if (ARB_uniform_buffer_object)
      query_uniform_blocks(by_index);
    // Must follow the block query, because it takes only the uniforms that no block claimed.
    collect_default_block();
    uniform_layout_hash = compute_layout_hash(uniform_blocks);
  } catch (...) {
    uniforms.clear();
    uniform_blocks.clear();
    legacy_vars = false;
    throw;
  }
  linked = true;
}

void Program::query_uniforms(std::vector<UniformInfo *> &by_index) {
  GLint count = 0;
  glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &count);
  GLint max_length = 0;
  glGetProgramiv(id, GL_ACTIVE_UNIFORM_MAX_LENGTH, &max_length);
  // One slot per GL index; slots for the names skipped below stay null.
  by_index.assign(static_cast<std::size_t>(std::max(count, 0)), nullptr);
  for (GLint i = 0; i < count; ++i) {
    GLint size = 0;
    GLenum type = 0;
    std::string name = read_name(max_length, [&](GLsizei buf_size, GLsizei *length, char *buffer) {
      glGetActiveUniform(id, static_cast<GLuint>(i), buf_size, length, &size, &type, buffer);
    });
    // Built-in gl_ uniforms and nameless ones get no entry; they only mark the program as using
    // legacy variables.
    if (name.empty() || name.compare(0, 3, "gl_") == 0) {
      legacy_vars = true;
      continue;
    }
    // GL reports arrays as "name[0]", and the entry is kept under the bare name: "lights[0]"
    // becomes "lights", while a name of exactly "[0]" is left as it is.
    if (name.size() > 3 && ends_with(name, "[0]"))
      name.erase(name.size() - 3);
    // std::map never moves its nodes, so the address stored in by_index stays valid while later
    // uniforms are inserted.
    UniformInfo &info = uniforms[name];
    info.name = name;
    info.block = nullptr;
    info.location = -1;
    // GL's size is the element count, 1 for a non-array.
    info.array_size = static_cast<unsigned>(size);
    info.array_stride = 0;
    info.matrix_stride = 0;
    info.type = type;
    by_index[static_cast<std::size_t>(i)] = &info;
  }
}

void Program::query_attributes() {
  GLint count = 0;
  glGetProgramiv(id, GL_ACTIVE_ATTRIBUTES, &count);
  GLint max_length = 0;
  glGetProgramiv(id, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &max_length);
  for (GLint i = 0; i < count; ++i) {
    GLint size = 0;
    GLenum type = 0;
    std::string name = read_name(max_length, [&](GLsizei buf_size, GLsizei *length, char *buffer) {
      glGetActiveAttrib(id, static_cast<GLuint>(i), buf_size, length, &size, &type, buffer);
    });
    // Attributes are scanned only for gl_ names; nothing else about them is kept.
    if (name.compare(0, 3, "gl_") == 0)
      legacy_vars = true;
  }
}

void Program::query_uniform_blocks(const std::vector<UniformInfo *> &by_index) {
  GLint count = 0;
  glGetProgramiv(id, GL_ACTIVE_UNIFORM_BLOCKS, &count);
  if (count <= 0)
    return;
  // More active blocks than binding points could never all be bound at once, so linking fails.
  unsigned n_points = BufferRange::get_n_uniform_buffer_bindings();
  if (static_cast<unsigned>(count) > n_points)
    throw compile_error(format("%d uniform blocks, but only %d binding points", count, n_points));
  // Points already taken by this program's earlier blocks, so that each block gets its own.
  std::vector<bool> used(n_points, false);

  for (GLint b = 0; b < count; ++b) {
    GLuint index = static_cast<GLuint>(b);
    GLint name_length = 0;
    glGetActiveUniformBlockiv(id, index, GL_UNIFORM_BLOCK_NAME_LENGTH, &name_length);
    std::string name = read_name(name_length, [&](GLsizei buf_size, GLsizei *length, char *buffer) {
      glGetActiveUniformBlockName(id, index, buf_size, length, buffer);
    });
    UniformBlockInfo &block = uniform_blocks[name];
    block.name = name;
    block.uniforms.clear();
    GLint data_size = 0;
    glGetActiveUniformBlockiv(id, index, GL_UNIFORM_BLOCK_DATA_SIZE, &data_size);
    block.data_size = static_cast<unsigned>(data_size);

    GLint n_members = 0;
    glGetActiveUniformBlockiv(id, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &n_members);
    std::vector<GLint> member_indices(static_cast<std::size_t>(std::max(n_members, 0)));
    if (n_members > 0)
      glGetActiveUniformBlockiv(id, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, member_indices.data());

    std::vector<GLuint> all, arrays, matrices;
    std::vector<UniformInfo *> members, array_members, matrix_members;
    for (GLint m : member_indices) {
      // Each member index must name a uniform that query_uniforms recorded. A skipped gl_ name or
      // an index out of range breaks that and is treated as an internal error.
      if (m < 0 || static_cast<std::size_t>(m) >= by_index.size() || !by_index[static_cast<std::size_t>(m)])
        throw std::logic_error("Program::link");
      UniformInfo *info = by_index[static_cast<std::size_t>(m)];
      info->block = &block;
      members.push_back(info);
      all.push_back(static_cast<GLuint>(m));
      if (info->array_size > 1) {
        arrays.push_back(static_cast<GLuint>(m));
        array_members.push_back(info);
      }
      if (is_float_matrix(info->type)) {
        matrices.push_back(static_cast<GLuint>(m));
        matrix_members.push_back(info);
      }
    }

    // One spare element keeps data() valid for a block with no members. The array and matrix
    // queries below reuse this buffer, since their lists are never longer than all.
    std::vector<GLint> values(all.size() + 1);
    glGetActiveUniformsiv(id, static_cast<GLsizei>(all.size()), all.data(), GL_UNIFORM_OFFSET, values.data());
    for (std::size_t i = 0; i < members.size(); ++i)
      members[i]->location = values[i];
    if (!arrays.empty()) {
      glGetActiveUniformsiv(id, static_cast<GLsizei>(arrays.size()), arrays.data(), GL_UNIFORM_ARRAY_STRIDE,
                            values.data());
      for (std::size_t i = 0; i < array_members.size(); ++i)
        array_members[i]->array_stride = static_cast<unsigned>(values[i]);
    }
    if (!matrices.empty()) {
      glGetActiveUniformsiv(id, static_cast<GLsizei>(matrices.size()), matrices.data(), GL_UNIFORM_MATRIX_STRIDE,
                            values.data());
      for (std::size_t i = 0; i < matrix_members.size(); ++i)
        matrix_members[i]->matrix_stride = static_cast<unsigned>(values[i]);
    }

    // Compared as unsigned so a -1 offset would sort last; the sort is stable, so equal offsets
    // keep GL's index order.
    std::stable_sort(members.begin(), members.end(), [](const UniformInfo *a, const UniformInfo *b) {
      return static_cast<unsigned>(a->location) < static_cast<unsigned>(b->location);
    });
    block.uniforms.assign(members.begin(), members.end());
    block.layout_hash = compute_layout_hash(block.uniforms);

    // Marked used at once, so later blocks of this program probe past it.
    unsigned point = choose_binding_point(block.layout_hash, used);
    used[point] = true;
    block.bind_point = static_cast<int>(point);
    glUniformBlockBinding(id, index, point);
  }
}

void Program::collect_default_block() {
  // The default block has no buffer, hence bind point -1, which get_uniform_location relies on to
  // tell its members from buffer-block members.
  UniformBlockInfo &block = uniform_blocks[std::string()];
  block.name.clear();
  block.data_size = 0;
  block.bind_point = -1;
  block.uniforms.clear();
  for (auto &entry : uniforms) {
    UniformInfo &info = entry.second;
    if (info.block)
      continue;
    // Default-block uniforms are located by name; block members keep the byte offset set earlier.
    info.location = glGetUniformLocation(id, info.name.c_str());
    info.block = &block;
    block.uniforms.push_back(&info);
  }
  block.layout_hash = compute_layout_hash(block.uniforms);
}

unsigned Program::choose_binding_point(std::uint32_t layout_hash, const std::vector<bool> &used) {
  std::size_t n = used.size();
  // Without a free point, the probe below would loop forever.
  if (n == 0 || std::find(used.begin(), used.end(), false) == used.end())
    throw compile_error("no free uniform buffer binding point");
  // Linear probing from the hash modulo the point count. With 4 points, hash 10, and points 2 and
  // 3 taken, the search starts at 2, moves to 3, then wraps to 0.
  std::size_t point = layout_hash % n;
  while (used[point])
    point = (point + 1) % n;
  return static_cast<unsigned>(point);
}

std::uint32_t Program::compute_layout_hash(const std::vector<const UniformInfo *> &list) {
  std::string text;
  for (const UniformInfo *u : list)
    text += format("%d:%s:%x:%d\n", static_cast<unsigned>(u->location), u->name, u->type, u->array_size);
  return hash32(text.data(), static_cast<unsigned>(text.size()), 32);
}

std::uint32_t Program::compute_layout_hash(const BlockMap &blocks) {
  std::string text;
  for (const auto &entry : blocks)
    text += format("%d:%x\n", entry.second.bind_point, entry.second.layout_hash);
  return hash32(text.data(), static_cast<unsigned>(text.size()), 32);
}

const Program::UniformBlockInfo &Program::get_uniform_block_info(const std::string &name) const {
  auto i = uniform_blocks.find(name);
  if (i == uniform_blocks.end())
    throw key_error(name);
  return i->second;
}

const Program::UniformInfo &Program::get_uniform_info(const std::string &name) const {
  auto i = uniforms.find(name);
  if (i == uniforms.end())
    throw key_error(name);
  return i->second;
}

int Program::get_uniform_location(const std::string &name) const {
  // Entries are kept under bare names, so an element name such as "a[2]" could never match and is
  // refused instead.
  if (!name.empty() && name.back() == ']')
    throw std::invalid_argument("Program::get_uniform_location");
  auto i = uniforms.find(name);
  // A block member, whose location holds a byte offset, gives -1: only the default block has a
  // negative bind point.
  if (i == uniforms.end() || !i->second.block || i->second.block->bind_point >= 0)
    return -1;
  return i->second.location;
}

void Program::bind() const {
  // An unlinked program, or one whose link failed, is refused before any GL call.
  if (!linked)
    throw invalid_operation("Program::bind");
  if (!set_current(this))
    return;
  glUseProgram(id);
}

void Program::unbind() {
  if (!set_current(nullptr))
    return;
  glUseProgram(0);
}

// Each statement name maps to a handler; finish links once every statement has been read.
Program::Loader::Loader(Program &program) : ObjectLoader<Program>(program) {
  add("attribute", &Loader::attribute);
  add("vertex_shader", &Loader::vertex_shader);
  add("geometry_shader", &Loader::geometry_shader);
  add("fragment_shader", &Loader::fragment_shader);
  add("standard", &Loader::standard);
}

void Program::Loader::attribute(unsigned index, const std::string &name) { obj.bind_attribute(index, name); }

void Program::Loader::vertex_shader(const std::string &source) { obj.attach_shader_owned(new VertexShader(source)); }

void Program::Loader::geometry_shader(const std::string &source) {
  obj.attach_shader_owned(new GeometryShader(source));
}

void Program::Loader::fragment_shader(const std::string &source) {
  obj.attach_shader_owned(new FragmentShader(source));
}

// The nested statements are read into a feature set first; only then are its shaders generated.
void Program::Loader::standard() {
  ProgramBuilder::StandardFeatures features;
  ProgramBuilder::StandardFeatures::Loader loader(features);
  load_sub(loader);
  ProgramBuilder(features).add_shaders(obj);
}

// Linking comes last, so that the attribute bindings, which take effect only at link, and every
// stage are in place.
void Program::Loader::finish() { obj.link(); }

} // namespace GL
} // namespace Kvt
