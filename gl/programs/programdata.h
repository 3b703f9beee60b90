#ifndef KVT_GL_PROGRAMS_PROGRAMDATA_H
#define KVT_GL_PROGRAMS_PROGRAMDATA_H

#include "core/linal/matrix.h"
#include "core/linal/vector.h"
#include "datafile/objectloader.h"
#include "gl/programs/program.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Kvt {
namespace GL {

class Buffer;
class Matrix;
struct Color;
class Uniform;
class UniformBlock;

// A set of named uniform values, applied together with whatever program is
// current. For each program layout it keeps an upload plan (which values go
// to which block), for each block layout one UniformBlock holding the values
// in the block's form, and a mask of the values that changed, so that
// applying after a change touches only the blocks that use it. Buffer blocks
// share one uniform buffer; default-block values go to uniform locations.
class ProgramData {
public:
  class Loader;
  class ArrayLoader;

  // Bit i stands for the value in slot i below 31; the values of slots 31
  // and up share bit 31, so that every value takes part in the masks
  // however many there are.
  using Mask = std::uint32_t;
  static constexpr Mask ALL = 0xFFFFFFFFu;

  // Tied data accepts only the uniforms of the program.
  explicit ProgramData(const Program *program = nullptr);
  // The same names and slots with cloned values; untied, no caches.
  ProgramData(const ProgramData &other);
  // Takes the other's program too, and drops the caches. Either the whole
  // copy is made or this data stays as it was.
  ProgramData &operator=(const ProgramData &other);
  // No move of its own: a move copies, and the source keeps its values. The
  // caches point into the maps' nodes, which a member-wise move would hand
  // over while the source's pointers stayed.
  ~ProgramData();

  const Program *get_tied_program() const { return tied_program; }

  // Stores the value under the name, taking ownership also when it throws:
  // Kvt::key_error when the data is tied and its program lacks the name,
  // std::invalid_argument "ProgramData::uniform" when untied and the name
  // ends in ']' (arrays are named without a subscript).
  void uniform(const std::string &name, Uniform *value);
  // Stores a clone.
  void uniform(const std::string &name, const Uniform &value);

  // Typed setters. A value that replaces one of the same class takes over
  // its storage, so setting values every frame allocates nothing.
  void uniform(const std::string &name, int v);
  void uniform(const std::string &name, float v);
  void uniform(const std::string &name, int v0, int v1);
  void uniform(const std::string &name, float v0, float v1);
  void uniform(const std::string &name, int v0, int v1, int v2);
  void uniform(const std::string &name, float v0, float v1, float v2);
  void uniform(const std::string &name, const LinAl::Vector<float, 3> &v);
  void uniform(const std::string &name, int v0, int v1, int v2, int v3);
  void uniform(const std::string &name, float v0, float v1, float v2, float v3);
  void uniform(const std::string &name, const LinAl::Vector<float, 4> &v);
  // A vec4 of red, green, blue and alpha, as given.
  void uniform(const std::string &name, const Color &c);
  void uniform(const std::string &name, const LinAl::Matrix<float, 2, 2> &m);
  void uniform(const std::string &name, const LinAl::Matrix<float, 3, 3> &m);
  void uniform(const std::string &name, const LinAl::Matrix<float, 4, 4> &m);
  void uniform2(const std::string &name, const int *v);
  void uniform2(const std::string &name, const float *v);
  void uniform3(const std::string &name, const int *v);
  void uniform3(const std::string &name, const float *v);
  void uniform4(const std::string &name, const int *v);
  void uniform4(const std::string &name, const float *v);
  // Column-major floats.
  void uniform_matrix2(const std::string &name, const float *v);
  void uniform_matrix3(const std::string &name, const float *v);
  void uniform_matrix4(const std::string &name, const float *v);
  void uniform1_array(const std::string &name, unsigned n, const int *v);
  void uniform1_array(const std::string &name, unsigned n, const float *v);
  void uniform2_array(const std::string &name, unsigned n, const int *v);
  void uniform2_array(const std::string &name, unsigned n, const float *v);
  void uniform3_array(const std::string &name, unsigned n, const int *v);
  void uniform3_array(const std::string &name, unsigned n, const float *v);
  void uniform4_array(const std::string &name, unsigned n, const int *v);
  void uniform4_array(const std::string &name, unsigned n, const float *v);
  void uniform_matrix4_array(const std::string &name, unsigned n, const float *v);

  // Nothing for an absent name.
  void remove_uniform(const std::string &name);
  // In name order.
  std::vector<std::string> get_uniform_names() const;
  bool has_uniform(const std::string &name) const { return uniform_slots.count(name) != 0; }
  // Kvt::key_error when absent.
  const Uniform &get_uniform(const std::string &name) const;

  // Applies the values to the current program; invalid_operation
  // "ProgramData::apply" when there is none.
  void apply() const {
    // A steady frame: the plan applied last, and no change it has to see.
    const Program *program = Program::current();
    if (program && last_plan && last_layout == program->get_uniform_layout_hash() && !last_plan->dirty &&
        dirty != ALL && !(dirty & last_plan->used))
      apply_blocks(*last_plan);
    else
      apply_changed(program);
  }

private:
  struct SharedBlock {
    // The slots whose values the block holds.
    Mask used = 0;
    // ALL makes used be computed again.
    Mask dirty = 0;
    std::unique_ptr<UniformBlock> block;
  };

  struct ProgramBlock {
    int bind_point = -1;
    // Null when the block uses none of the values.
    UniformBlock *block = nullptr;
    SharedBlock *shared = nullptr;
    // The slot of each member of the block, -1 for a member without a
    // value; valid until the set of names changes, which re-plans.
    std::vector<int> slots;
    // For a default-form block, the count of replaced values when this
    // plan last attached them all, 0 for never since the plan was made. A
    // value set in place keeps its object, so while no value is replaced
    // by another object the block needs no attaching again, only applying.
    std::uint64_t attached_at = 0;
  };

  struct ProgramUniforms {
    std::vector<ProgramBlock> blocks;
    Mask used = ALL;
    // ALL rebuilds the list.
    Mask dirty = ALL;
  };

  const Program *tied_program = nullptr;
  std::map<std::string, unsigned> uniform_slots;
  std::vector<std::unique_ptr<Uniform>> uniforms;
  mutable std::map<std::uint32_t, SharedBlock> blocks;
  mutable std::map<std::uint32_t, ProgramUniforms> programs;
  // The records of the two maps, in the order made: a change is spread
  // over them on every apply, and a vector walks faster than a tree.
  mutable std::vector<SharedBlock *> block_list;
  mutable std::vector<ProgramUniforms *> program_list;
  // The plan applied last, found again without a search while the same
  // layout is applied.
  mutable std::uint32_t last_layout = 0;
  mutable ProgramUniforms *last_plan = nullptr;
  mutable UniformBlock *last_block = nullptr;
  mutable std::unique_ptr<Buffer> buffer;
  mutable Mask dirty = 0;
  // The slots held by some buffer-form block (a superset at times). A value
  // changed in place matters to no other block: a default-form block points
  // at the value object itself and the upload finds the change. So such a
  // change is marked only for the buffer slots, and a frame that sets
  // default-block values walks no block records.
  mutable Mask buffer_slots = 0;
  // The names found last and their slots: a frame sets the same few names
  // again and again (a renderer two matrices in turn), and comparing a
  // string or two beats a search of the map. The keys live in their map
  // nodes, which stay until a name is removed.
  const std::string *last_name = nullptr;
  unsigned last_slot = 0;
  const std::string *previous_name = nullptr;
  unsigned previous_slot = 0;
  // Counts the values replaced by another object under an existing name.
  std::uint64_t replacements = 1;

  static Mask slot_bit(unsigned slot) { return slot < 31 ? Mask(1) << slot : Mask(1) << 31; }

  // Sets the value of the name in place when it already holds one of class
  // U, else stores a new U.
  template <typename U, typename... A>
  void set_value(const std::string &name, const A &...args);
  template <typename U, typename... A>
  void set_value_general(const std::string &name, const A &...args);
  template <typename U, typename T>
  void set_array(const std::string &name, unsigned n, const T *v);
  void mark_changed(unsigned slot) { dirty |= slot_bit(slot); }
  // For a value set in place, keeping its object.
  void mark_changed_in_place(unsigned slot) { dirty |= slot_bit(slot) & buffer_slots; }
  // The slot of the name, or -1.
  [[gnu::always_inline]] int find_slot(const std::string &name) {
    if (last_name && last_name->size() == name.size() && same_chars(last_name->data(), name.data(), name.size()))
      return static_cast<int>(last_slot);
    if (previous_name && previous_name->size() == name.size() &&
        same_chars(previous_name->data(), name.data(), name.size())) {
      std::swap(last_name, previous_name);
      std::swap(last_slot, previous_slot);
      return static_cast<int>(last_slot);
    }
    return search_slot(name);
  }
  int search_slot(const std::string &name);
  // Uniform names are short, and a call of memcmp costs more than comparing
  // them here: by words of 8 and 4 characters from the start, then by
  // characters. A name just written by the caller (a temporary made from a
  // literal) was stored in pieces of that kind, so each load reads from one
  // store and is forwarded without a stall; a load across two would wait.
  [[gnu::always_inline]] static bool same_chars(const char *a, const char *b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
      if (load<std::uint64_t>(a + i) != load<std::uint64_t>(b + i))
        return false;
    if (i + 4 <= n) {
      if (load<std::uint32_t>(a + i) != load<std::uint32_t>(b + i))
        return false;
      i += 4;
    }
    for (; i < n; ++i)
      if (a[i] != b[i])
        return false;
    return true;
  }
  template <typename W>
  static W load(const char *p) {
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  void clear_caches();
  Mask compute_block_mask(const Program::UniformBlockInfo &block) const;
  SharedBlock *get_shared_block(const Program::UniformBlockInfo &block) const;
  void update_block(ProgramBlock &entry, const Program::UniformBlockInfo &info) const;
  void rebuild_plan(ProgramUniforms &plan, const Program::BlockMap &infos) const;
  void apply_changed(const Program *program) const;
  void apply_blocks(const ProgramUniforms &plan) const;
};

// Reads uniform values from an item file:
//   uniform "name" 1.0 0.5;         uniform1f .. uniform4f, uniform1i .. uniform4i
//   uniform3f_array "name" { uniform 1 2 3; uniform 4 5 6; };
// An integer argument matches the float forms too; for data tied to a program
// whose uniform is an integer, boolean or sampler, an integral value is then
// stored as an integer, and a fractional one is an error naming the uniform.
class ProgramData::Loader : public DataFile::ObjectLoader<ProgramData> {
public:
  explicit Loader(ProgramData &data);

private:
  void uniform1i(const std::string &name, int v0);
  void uniform1f(const std::string &name, float v0);
  void uniform2i(const std::string &name, int v0, int v1);
  void uniform2f(const std::string &name, float v0, float v1);
  void uniform3i(const std::string &name, int v0, int v1, int v2);
  void uniform3f(const std::string &name, float v0, float v1, float v2);
  void uniform4i(const std::string &name, int v0, int v1, int v2, int v3);
  void uniform4f(const std::string &name, float v0, float v1, float v2, float v3);
  void uniform1i_array(const std::string &name);
  void uniform1f_array(const std::string &name);
  void uniform2f_array(const std::string &name);
  void uniform3f_array(const std::string &name);
  void uniform4f_array(const std::string &name);
  void uniform_array(const std::string &name);

  void store_floats(const std::string &name, unsigned n, const float *v);
  void load_array(const std::string &name, unsigned type, unsigned element_size);
};

// Collects the elements of an array block: every element the same type and
// component count.
class ProgramData::ArrayLoader : public DataFile::Loader {
public:
  // 0 for a type or size fixed by the first element.
  ArrayLoader(unsigned type, unsigned element_size);

  unsigned get_type() const { return type; }
  unsigned get_element_size() const { return element_size; }
  const std::vector<std::uint32_t> &get_data() const { return data; }

private:
  unsigned type;
  unsigned element_size;
  std::vector<std::uint32_t> data;

  void element(unsigned element_type, unsigned size, const void *values);
  void uniform1i(int v0);
  void uniform1f(float v0);
  void uniform2f(float v0, float v1);
  void uniform3f(float v0, float v1, float v2);
  void uniform4f(float v0, float v1, float v2, float v3);
};

} // namespace GL
} // namespace Kvt

#endif
