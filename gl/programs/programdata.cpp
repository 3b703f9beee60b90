/*
 * Stores uniform values by name, uploads them to programs, and reads them from data files. Each
 * value lives in a slot of uniforms, which is found through uniform_slots. A setter changes a
 * value in place when its class matches, and otherwise replaces or adds it; it records the touched
 * slots in dirty, which is ALL when the set of names changed. apply_changed picks a plan for the
 * program's layout, spreads the dirty bits to the blocks and plans that use those slots, refreshes
 * the stale blocks and applies them. Loader and ArrayLoader turn file statements into setter
 * calls, and send integers to the integer uniforms of a tied program.
 */
#include "gl/programs/programdata.h"

#include "core/except.h"
#include "core/formatter.h"
#include "gl/objects/buffer.h"
#include "gl/platform/color.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"
#include "gl/programs/uniform.h"
#include "gl/programs/uniformblock.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <typeinfo>

namespace Kvt {
namespace GL {

// With a tied program, setting a value first looks the name up in that program, and the loader
// asks that program for the uniform's type.
ProgramData::ProgramData(const Program *program) : tied_program(program) {}

namespace {

// Deep-copies the values through their virtual clone, so the copy owns its own objects; if one
// clone throws, the copies made so far are freed with the vector.
std::vector<std::unique_ptr<Uniform>> clone_uniforms(const std::vector<std::unique_ptr<Uniform>> &values) {
  std::vector<std::unique_ptr<Uniform>> copies;
  copies.reserve(values.size());
  for (const auto &u : values)
    copies.emplace_back(u->clone());
  return copies;
}

} // namespace

// The caches (plans, blocks, buffer, lookup pointers) are not copied, since they would refer to
// the other object's map nodes and values.
ProgramData::ProgramData(const ProgramData &other)
    : uniform_slots(other.uniform_slots), uniforms(clone_uniforms(other.uniforms)) {}

ProgramData &ProgramData::operator=(const ProgramData &other) {
  if (this == &other)
    return *this;
  // Cloned first, so that a failure leaves this data as it was.
  std::vector<std::unique_ptr<Uniform>> copies = clone_uniforms(other.uniforms);
  // The map is copied before anything changes as well, so both copies that can throw come before
  // clear_caches.
  std::map<std::string, unsigned> slots = other.uniform_slots;
  // The old caches hold pointers to the old values and names, so they are dropped before the swaps
  // replace them.
  clear_caches();
  tied_program = other.tied_program;
  uniform_slots.swap(slots);
  uniforms.swap(copies);
  dirty = 0;
  return *this;
}

// The values go with their vector; the caches are dropped here because the
// blocks must leave the buffer's chain before the buffer goes, and the
// buffer is declared after them.
ProgramData::~ProgramData() { clear_caches(); }

// Brings the caches back to the state of a new object, so the next apply builds plans and blocks
// again from the names. The lookup pointers are nulled because operator= swaps out the map they
// point into.
void ProgramData::clear_caches() {
  last_name = nullptr;
  previous_name = nullptr;
  last_plan = nullptr;
  // The lists hold pointers into programs and blocks, so they are emptied together with those
  // maps.
  program_list.clear();
  block_list.clear();
  programs.clear();
  // The blocks leave the buffer's chain before the buffer goes.
  blocks.clear();
  // With last_block null, the next buffer-form block starts a new chain on a new buffer.
  last_block = nullptr;
  buffer.reset();
  buffer_slots = 0;
}

void ProgramData::uniform(const std::string &name, Uniform *value) {
  // Ownership is taken at once, so the value is freed if a check below throws.
  std::unique_ptr<Uniform> owned(value);
  // With a tied program the name is looked up there; without one, a name ending in "]" (a single
  // array element) is refused with invalid_argument.
  if (tied_program)
    tied_program->get_uniform_info(name);
  else if (!name.empty() && name.back() == ']')
    throw std::invalid_argument("ProgramData::uniform");

  int found = find_slot(name);
  if (found >= 0) {
    unsigned slot = static_cast<unsigned>(found);
    // A replaced value object leaves stale pointers in default-form blocks; counting replacements
    // lets update_block and apply_changed see that they must attach again.
    ++replacements;
    uniforms[slot] = std::move(owned);
    mark_changed(slot);
    return;
  }
  uniforms.push_back(std::move(owned));
  try {
    // The new value's slot is its index; if the map insertion throws, the value is removed again
    // so that vector and map keep the same length.
    uniform_slots.emplace(name, static_cast<unsigned>(uniforms.size() - 1));
  } catch (...) {
    uniforms.pop_back();
    throw;
  }
  // A new name can belong to any block of any program, so every plan is rebuilt at the next apply.
  dirty = ALL;
}

void ProgramData::uniform(const std::string &name, const Uniform &value) { uniform(name, value.clone()); }

// Keeps the last two names found and their slots. last_name points at the map's own key, which
// stays valid until that entry is erased; remove_uniform clears it before erasing.
int ProgramData::search_slot(const std::string &name) {
  auto i = uniform_slots.find(name);
  if (i == uniform_slots.end())
    return -1;
  previous_name = last_name;
  previous_slot = last_slot;
  last_name = &i->first;
  last_slot = i->second;
  return static_cast<int>(i->second);
}

// The common case makes no call: the name found last, holding a value of
// the same class, whose type information is the very object (as it is
// inside one program). Everything else is left to the general form.
template <typename U, typename... A>
void ProgramData::set_value(const std::string &name, const A &...args) {
  // Compares the name with the last one found, with no map lookup. The typeid test compares
  // addresses; where two type_info objects stand for one class it falls through to the general
  // form, which compares them properly.
  if (last_name && last_name->size() == name.size() && same_chars(last_name->data(), name.data(), name.size())) {
    Uniform *u = uniforms[last_slot].get();
    if (&typeid(*u) == &typeid(U)) {
      // Set in place, the value object stays, so attached blocks keep valid pointers and no
      // replacement is counted.
      static_cast<U *>(u)->set(args...);
      mark_changed_in_place(last_slot);
      return;
    }
  }
  set_value_general<U>(name, args...);
}

template <typename U, typename... A>
[[gnu::noinline]] void ProgramData::set_value_general(const std::string &name, const A &...args) {
  // A slot holding another class (say a float set earlier, now an int) is replaced through
  // uniform, which counts it as a replacement; a missing name is added.
  const int slot = find_slot(name);
  if (slot >= 0) {
    Uniform *u = uniforms[static_cast<std::size_t>(slot)].get();
    if (typeid(*u) == typeid(U)) {
      static_cast<U *>(u)->set(args...);
      mark_changed_in_place(static_cast<unsigned>(slot));
      return;
    }
  }
  uniform(name, new U(args...));
}

template <typename U, typename T>
void ProgramData::set_array(const std::string &name, unsigned n, const T *v) {
  // An array is one value of class UniformArray<U>, built from the count and the pointer like any
  // other value.
  set_value<UniformArray<U>>(name, n, v);
}

void ProgramData::uniform(const std::string &name, int v) { set_value<UniformScalar<int>>(name, v); }

void ProgramData::uniform(const std::string &name, float v) { set_value<UniformScalar<float>>(name, v); }

void ProgramData::uniform(const std::string &name, int v0, int v1) {
  // The fixed-arity forms pack their arguments and go through the pointer forms, so each count of
  // components maps to one vector class.
  const int v[] = {v0, v1};
  uniform2(name, v);
}

void ProgramData::uniform(const std::string &name, float v0, float v1) {
  const float v[] = {v0, v1};
  uniform2(name, v);
}

void ProgramData::uniform(const std::string &name, int v0, int v1, int v2) {
  const int v[] = {v0, v1, v2};
  uniform3(name, v);
}

void ProgramData::uniform(const std::string &name, float v0, float v1, float v2) {
  const float v[] = {v0, v1, v2};
  uniform3(name, v);
}

void ProgramData::uniform(const std::string &name, const LinAl::Vector<float, 3> &v) {
  const float f[] = {v[0], v[1], v[2]};
  uniform3(name, f);
}

void ProgramData::uniform(const std::string &name, int v0, int v1, int v2, int v3) {
  const int v[] = {v0, v1, v2, v3};
  uniform4(name, v);
}

void ProgramData::uniform(const std::string &name, float v0, float v1, float v2, float v3) {
  const float v[] = {v0, v1, v2, v3};
  uniform4(name, v);
}

void ProgramData::uniform(const std::string &name, const LinAl::Vector<float, 4> &v) {
  const float f[] = {v[0], v[1], v[2], v[3]};
  uniform4(name, f);
}

// The colour's data is read as four floats.
void ProgramData::uniform(const std::string &name, const Color &c) { uniform4(name, c.data()); }

void ProgramData::uniform(const std::string &name, const LinAl::Matrix<float, 2, 2> &m) {
  uniform_matrix2(name, m.data());
}

void ProgramData::uniform(const std::string &name, const LinAl::Matrix<float, 3, 3> &m) {
  uniform_matrix3(name, m.data());
}

void ProgramData::uniform(const std::string &name, const LinAl::Matrix<float, 4, 4> &m) {
  uniform_matrix4(name, m.data());
}

void ProgramData::uniform2(const std::string &name, const int *v) { set_value<UniformVector<int, 2>>(name, v); }
void ProgramData::uniform2(const std::string &name, const float *v) { set_value<UniformVector<float, 2>>(name, v); }
void ProgramData::uniform3(const std::string &name, const int *v) { set_value<UniformVector<int, 3>>(name, v); }
void ProgramData::uniform3(const std::string &name, const float *v) { set_value<UniformVector<float, 3>>(name, v); }
void ProgramData::uniform4(const std::string &name, const int *v) { set_value<UniformVector<int, 4>>(name, v); }
void ProgramData::uniform4(const std::string &name, const float *v) { set_value<UniformVector<float, 4>>(name, v); }

void ProgramData::uniform_matrix2(const std::string &name, const float *v) {
  set_value<UniformMatrix<float, 2, 2>>(name, v);
}

void ProgramData::uniform_matrix3(const std::string &name, const float *v) {
  set_value<UniformMatrix<float, 3, 3>>(name, v);
}

void ProgramData::uniform_matrix4(const std::string &name, const float *v) {
  set_value<UniformMatrix<float, 4, 4>>(name, v);
}

void ProgramData::uniform1_array(const std::string &name, unsigned n, const int *v) {
  set_array<UniformScalar<int>>(name, n, v);
}

void ProgramData::uniform1_array(const std::string &name, unsigned n, const float *v) {
  set_array<UniformScalar<float>>(name, n, v);
}

void ProgramData::uniform2_array(const std::string &name, unsigned n, const int *v) {
  set_array<UniformVector<int, 2>>(name, n, v);
}

void ProgramData::uniform2_array(const std::string &name, unsigned n, const float *v) {
  set_array<UniformVector<float, 2>>(name, n, v);
}

void ProgramData::uniform3_array(const std::string &name, unsigned n, const int *v) {
  set_array<UniformVector<int, 3>>(name, n, v);
}

void ProgramData::uniform3_array(const std::string &name, unsigned n, const float *v) {
  set_array<UniformVector<float, 3>>(name, n, v);
}

void ProgramData::uniform4_array(const std::string &name, unsigned n, const int *v) {
  set_array<UniformVector<int, 4>>(name, n, v);
}

void ProgramData::uniform4_array(const std::string &name, unsigned n, const float *v) {
  set_array<UniformVector<float, 4>>(name, n, v);
}

void ProgramData::uniform_matrix4_array(const std::string &name, unsigned n, const float *v) {
  set_array<UniformMatrix<float, 4, 4>>(name, n, v);
}

// An unknown name is ignored.
void ProgramData::remove_uniform(const std::string &name) {
  auto i = uniform_slots.find(name);
  if (i == uniform_slots.end())
    return;
  unsigned slot = i->second;
  // The slots above move down, and the node of the name goes.
  last_name = nullptr;
  previous_name = nullptr;
  // No default-form block may keep pointing at the value; everything is
  // attached again at the next apply, since the set of names changed.
  for (auto &entry : blocks)
    if (entry.second.block && !entry.second.block->is_buffer_form())
      entry.second.block->detach_all();
  // Example: with a→0, b→1 and c→2, removing b erases index 1, and the loop below turns c's slot
  // into 1.
  uniforms.erase(uniforms.begin() + slot);
  uniform_slots.erase(i);
  for (auto &entry : uniform_slots)
    if (entry.second > slot)
      --entry.second;
  dirty = ALL;
}

std::vector<std::string> ProgramData::get_uniform_names() const {
  std::vector<std::string> names;
  names.reserve(uniform_slots.size());
  for (const auto &entry : uniform_slots)
    names.push_back(entry.first);
  return names;
}

// Throws key_error for a name that has no value.
const Uniform &ProgramData::get_uniform(const std::string &name) const {
  auto i = uniform_slots.find(name);
  if (i == uniform_slots.end())
    throw key_error(name);
  return *uniforms[i->second];
}

// Sets a bit for each member of the block that has a value here; members without one add nothing.
ProgramData::Mask ProgramData::compute_block_mask(const Program::UniformBlockInfo &block) const {
  Mask mask = 0;
  for (const Program::UniformInfo *u : block.uniforms) {
    auto i = uniform_slots.find(u->name);
    if (i != uniform_slots.end())
      mask |= slot_bit(i->second);
  }
  return mask;
}

// Blocks are kept by layout hash, so programs whose blocks have the same layout share one block
// and one upload. A block with no member that has a value gets no block and is not stored, so it
// is looked at again on each rebuild.
ProgramData::SharedBlock *ProgramData::get_shared_block(const Program::UniformBlockInfo &info) const {
  auto i = blocks.find(info.layout_hash);
  if (i != blocks.end())
    return &i->second;
  Mask mask = compute_block_mask(info);
  if (!mask)
    return nullptr;

  std::unique_ptr<UniformBlock> block;
  // A negative bind point means a default-form block. Otherwise the block is buffer-form, sized to
  // the block's data and placed in the one shared buffer after the last one made.
  if (info.bind_point < 0)
    block.reset(new UniformBlock);
  else {
    if (!buffer) {
      // The buffer is made with the first buffer-form block, with a usage for data written often.
      buffer.reset(new Buffer(UNIFORM_BUFFER));
      buffer->set_usage(STREAM_DRAW);
    }
    block.reset(new UniformBlock(info.data_size));
    block->use_buffer(buffer.get(), last_block);
    last_block = block.get();
    // buffer_slots gathers the slots whose values live in the buffer.
    buffer_slots |= mask;
  }
  // Reserving before the insertion means push_back can't throw once the map holds the new entry,
  // so block_list always lists every block.
  block_list.reserve(blocks.size() + 1);
  SharedBlock &shared = blocks[info.layout_hash];
  block_list.push_back(&shared);
  shared.used = mask;
  // The whole mask is dirty so that the first apply fills the new block.
  shared.dirty = mask;
  shared.block = std::move(block);
  return &shared;
}

void ProgramData::update_block(ProgramBlock &entry, const Program::UniformBlockInfo &info) const {
  UniformBlock &block = *entry.block;
  // The shorter of the two counts bounds the walk over members.
  const std::size_t n = std::min(entry.slots.size(), info.uniforms.size());
  // A buffer-form block is attached again at every refresh.
  if (block.is_buffer_form()) {
    for (std::size_t m = 0; m < n; ++m)
      if (entry.slots[m] >= 0)
        block.attach(*info.uniforms[m], *uniforms[static_cast<std::size_t>(entry.slots[m])]);
    return;
  }
  // The block holds pointers to the values, which a value set in place
  // keeps. A block shared with another plan only ever gets the same slots'
  // values from it, and a removal re-plans everything.
  if (entry.attached_at == replacements)
    return;
  for (std::size_t m = 0; m < n; ++m)
    if (entry.slots[m] >= 0)
      block.attach(*info.uniforms[m], *uniforms[static_cast<std::size_t>(entry.slots[m])]);
  // Recording the count makes later refreshes skip this block until another value object is
  // replaced.
  entry.attached_at = replacements;
}

// Out of line: it runs when the names change, and inlined it would burden
// every apply with its registers.
[[gnu::noinline]] void ProgramData::rebuild_plan(ProgramUniforms &plan, const Program::BlockMap &infos) const {
  // Makes one ProgramBlock for each block of the program, in the map's order, which apply_changed
  // walks in step.
  plan.blocks.resize(infos.size());
  plan.used = 0;
  std::size_t k = 0;
  for (const auto &entry : infos) {
    const Program::UniformBlockInfo &info = entry.second;
    ProgramBlock &pb = plan.blocks[k++];
    pb.bind_point = info.bind_point;
    pb.slots.resize(info.uniforms.size());
    pb.attached_at = 0;
    // slots maps each member to its value's slot, or to -1 for a member without one.
    for (std::size_t m = 0; m < info.uniforms.size(); ++m) {
      auto s = uniform_slots.find(info.uniforms[m]->name);
      pb.slots[m] = s != uniform_slots.end() ? static_cast<int>(s->second) : -1;
    }
    SharedBlock *shared = get_shared_block(info);
    pb.shared = shared;
    pb.block = nullptr;
    if (shared) {
      // After a change of names the shared block's used mask is stale, so it is computed again.
      if (shared->dirty == ALL) {
        shared->used = compute_block_mask(info);
        if (info.bind_point >= 0)
          buffer_slots |= shared->used;
      }
      // plan.used gathers the slots of all the program's blocks, and decides whether a change
      // concerns this plan.
      plan.used |= shared->used;
      if (shared->used)
        pb.block = shared->block.get();
    }
  }
}

void ProgramData::apply_changed(const Program *program) const {
  // Throws invalid_operation when there is no program.
  if (!program)
    throw invalid_operation("ProgramData::apply");
  const std::uint32_t layout = program->get_uniform_layout_hash();
  // The plan of the last layout is reused with no map lookup while programs of one layout are
  // applied in a row.
  if (!last_plan || last_layout != layout) {
    auto found = programs.find(layout);
    if (found == programs.end()) {
      // As with blocks, the reserve keeps program_list in step with programs. Map nodes don't
      // move, so the pointers stay valid.
      program_list.reserve(programs.size() + 1);
      found = programs.emplace(layout, ProgramUniforms()).first;
      program_list.push_back(&found->second);
    }
    last_layout = layout;
    last_plan = &found->second;
  }
  ProgramUniforms &plan = *last_plan;
  const Program::BlockMap &infos = program->get_uniform_blocks();

  // A change of names marks every block and plan ALL. A change touching this plan's slots is
  // spread to every block and plan that uses them, so other programs learn of it too. Example:
  // with this plan using slots 0 and 1 and another plan using slot 2, setting slot 2 and applying
  // this plan refreshes nothing, and bit 2 waits in dirty.
  const Mask changed = dirty;
  bool refresh = true;
  if (changed == ALL) {
    for (SharedBlock *s : block_list)
      s->dirty = ALL;
    for (ProgramUniforms *p : program_list)
      p->dirty = ALL;
    dirty = 0;
  } else if (changed & plan.used) {
    for (SharedBlock *s : block_list)
      s->dirty |= changed & s->used;
    for (ProgramUniforms *p : program_list)
      p->dirty |= changed & p->used;
    dirty = 0;
  } else if (!plan.dirty)
    // What changed concerns other programs only; it stays pending for them.
    refresh = false;

  if (refresh) {
    // A plan marked ALL is built again from the program's block list before anything is refreshed.
    if (plan.dirty == ALL)
      rebuild_plan(plan, infos);

    bool buffer_refreshed = false;
    // The program's blocks are walked along with the plan, but a step of
    // the map is taken only when a later block needs refreshing.
    auto info = infos.begin();
    std::size_t at = 0;
    const std::size_t n = std::min(plan.blocks.size(), infos.size());
    for (std::size_t k = 0; k < n; ++k) {
      ProgramBlock &pb = plan.blocks[k];
      // A block shared with a plan applied earlier is already clean and is passed over.
      if (!pb.shared || !pb.shared->dirty)
        continue;
      for (; at < k; ++at)
        ++info;
      // A default-form block that has all its values attached needs
      // nothing: they change in place.
      if (pb.block && (pb.bind_point >= 0 || pb.attached_at != replacements))
        update_block(pb, info->second);
      // The flag is cleared on the shared block, so other plans using it don't refresh it again.
      pb.shared->dirty = 0;
      if (pb.bind_point >= 0)
        buffer_refreshed = true;
    }
    plan.dirty = 0;
    // The uploads below then find the buffer bound and bind nothing.
    if (buffer_refreshed && buffer && !ARB_direct_state_access)
      buffer->bind_to(UNIFORM_BUFFER);
  }

  apply_blocks(plan);
}

void ProgramData::apply_blocks(const ProgramUniforms &plan) const {
  // Applies each block that has members set to its bind point, which is negative for the default
  // form.
  for (const ProgramBlock &pb : plan.blocks)
    if (pb.block)
      pb.block->apply(pb.bind_point);
}

// Loader

namespace {

// True for the float and double types. Integer, boolean and sampler types give false, so the
// loader sends them ints.
bool is_float_type(unsigned type) {
  switch (type) {
  case GL_FLOAT:
  case GL_FLOAT_VEC2:
  case GL_FLOAT_VEC3:
  case GL_FLOAT_VEC4:
  case GL_FLOAT_MAT2:
  case GL_FLOAT_MAT3:
  case GL_FLOAT_MAT4:
  case GL_FLOAT_MAT2x3:
  case GL_FLOAT_MAT2x4:
  case GL_FLOAT_MAT3x2:
  case GL_FLOAT_MAT3x4:
  case GL_FLOAT_MAT4x2:
  case GL_FLOAT_MAT4x3:
  case GL_DOUBLE:
    return true;
  default:
    return false;
  }
}

// Whether the value converts to an int exactly.
bool is_integral(float v) {
  // Example: 3.0f is integral while 3.5f and NaN are not; 2147483648.0f is outside the int range
  // and refused, while -2147483648.0f is accepted.
  return std::isfinite(v) && v == std::trunc(v) && v >= -2147483648.0f && v < 2147483648.0f;
}

// Stores an array of count elements of element_size values each; false for
// a size no uniform has.
template <typename T>
bool store_array(ProgramData &obj, const std::string &name, unsigned element_size, unsigned count, const T *v) {
  switch (element_size) {
  case 1:
    obj.uniform1_array(name, count, v);
    return true;
  case 2:
    obj.uniform2_array(name, count, v);
    return true;
  case 3:
    obj.uniform3_array(name, count, v);
    return true;
  case 4:
    obj.uniform4_array(name, count, v);
    return true;
  default:
    return false;
  }
}

} // namespace

ProgramData::Loader::Loader(ProgramData &data) : DataFile::ObjectLoader<ProgramData>(data) {
  // The plain "uniform" keyword is added once per argument form, and each numbered keyword names
  // one form; arrays are read from sub-statements by ArrayLoader.
  add("uniform", &Loader::uniform1i);
  add("uniform", &Loader::uniform1f);
  add("uniform", &Loader::uniform2i);
  add("uniform", &Loader::uniform2f);
  add("uniform", &Loader::uniform3i);
  add("uniform", &Loader::uniform3f);
  add("uniform", &Loader::uniform4i);
  add("uniform", &Loader::uniform4f);
  add("uniform1i", &Loader::uniform1i);
  add("uniform1f", &Loader::uniform1f);
  add("uniform2i", &Loader::uniform2i);
  add("uniform2f", &Loader::uniform2f);
  add("uniform3i", &Loader::uniform3i);
  add("uniform3f", &Loader::uniform3f);
  add("uniform4i", &Loader::uniform4i);
  add("uniform4f", &Loader::uniform4f);
  add("uniform1i_array", &Loader::uniform1i_array);
  add("uniform1f_array", &Loader::uniform1f_array);
  add("uniform2f_array", &Loader::uniform2f_array);
  add("uniform3f_array", &Loader::uniform3f_array);
  add("uniform4f_array", &Loader::uniform4f_array);
  add("uniform_array", &Loader::uniform_array);
}

void ProgramData::Loader::uniform1i(const std::string &name, int v0) { obj.uniform(name, v0); }

// Floats go through store_floats, which may turn them into integers for the tied program.
void ProgramData::Loader::uniform1f(const std::string &name, float v0) { store_floats(name, 1, &v0); }

void ProgramData::Loader::uniform2i(const std::string &name, int v0, int v1) { obj.uniform(name, v0, v1); }

void ProgramData::Loader::uniform2f(const std::string &name, float v0, float v1) {
  const float v[] = {v0, v1};
  store_floats(name, 2, v);
}

void ProgramData::Loader::uniform3i(const std::string &name, int v0, int v1, int v2) {
  obj.uniform(name, v0, v1, v2);
}

void ProgramData::Loader::uniform3f(const std::string &name, float v0, float v1, float v2) {
  const float v[] = {v0, v1, v2};
  store_floats(name, 3, v);
}

void ProgramData::Loader::uniform4i(const std::string &name, int v0, int v1, int v2, int v3) {
  obj.uniform(name, v0, v1, v2, v3);
}

void ProgramData::Loader::uniform4f(const std::string &name, float v0, float v1, float v2, float v3) {
  const float v[] = {v0, v1, v2, v3};
  store_floats(name, 4, v);
}

void ProgramData::Loader::store_floats(const std::string &name, unsigned n, const float *v) {
  // An integer in the file reaches the float forms too; a program that
  // wants an integer (a sampler's texture unit above all) would otherwise
  // be sent a float, which GL refuses, and keep its old value.
  if (const Program *program = obj.tied_program) {
    const Program::UniformInfo &info = program->get_uniform_info(name);
    // Each value must be whole: "uniform tex 2;" for a sampler stores the int 2, while 2.5 throws
    // invalid_argument. n is 1 to 4, so iv is large enough.
    if (!is_float_type(info.type)) {
      int iv[4];
      for (unsigned i = 0; i < n; ++i) {
        if (!is_integral(v[i]))
          throw std::invalid_argument(format("uniform %s takes integers, not %g", name, v[i]));
        iv[i] = static_cast<int>(v[i]);
      }
      switch (n) {
      case 1:
        obj.uniform(name, iv[0]);
        return;
      case 2:
        obj.uniform2(name, iv);
        return;
      case 3:
        obj.uniform3(name, iv);
        return;
      // The default case covers n of 4.
      default:
        obj.uniform4(name, iv);
        return;
      }
    }
  }
  // Without a tied program, or for a float uniform, the values stay floats.
  switch (n) {
  case 1:
    obj.uniform(name, v[0]);
    return;
  case 2:
    obj.uniform2(name, v);
    return;
  case 3:
    obj.uniform3(name, v);
    return;
  default:
    obj.uniform4(name, v);
    return;
  }
}

void ProgramData::Loader::uniform1i_array(const std::string &name) { load_array(name, GL_INT, 1); }
void ProgramData::Loader::uniform1f_array(const std::string &name) { load_array(name, GL_FLOAT, 1); }
void ProgramData::Loader::uniform2f_array(const std::string &name) { load_array(name, GL_FLOAT, 2); }
void ProgramData::Loader::uniform3f_array(const std::string &name) { load_array(name, GL_FLOAT, 3); }
void ProgramData::Loader::uniform4f_array(const std::string &name) { load_array(name, GL_FLOAT, 4); }
// With no type or size given, the first element of the array decides both.
void ProgramData::Loader::uniform_array(const std::string &name) { load_array(name, 0, 0); }

void ProgramData::Loader::load_array(const std::string &name, unsigned type, unsigned element_size) {
  // The sub-statements are read first, and then the type and size that ArrayLoader settled on are
  // taken back, since a preset of 0 is filled from the first element.
  ArrayLoader loader(type, element_size);
  load_sub(loader);
  type = loader.get_type();
  element_size = loader.get_element_size();
  const std::vector<std::uint32_t> &words = loader.get_data();
  if (words.empty() || !element_size)
    throw std::logic_error("empty uniform array");
  // Example: six words with an element size of 3 give two elements.
  unsigned count = static_cast<unsigned>(words.size() / element_size);

  // Float words for a non-float uniform of the tied program are read back as floats through memcpy
  // and converted; each one must be whole.
  if (type == GL_FLOAT && obj.tied_program && !is_float_type(obj.tied_program->get_uniform_info(name).type)) {
    // As for single values: integers for an integer uniform.
    std::vector<int> ints(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      float f;
      std::memcpy(&f, &words[i], 4);
      if (!is_integral(f))
        throw std::invalid_argument(format("uniform %s takes integers, not %g", name, f));
      ints[i] = static_cast<int>(f);
    }
    // element_size is at most 4, since no ArrayLoader form gives more.
    store_array(obj, name, std::min(element_size, 4u), count, ints.data());
    return;
  }

  bool done;
  // The words are handed on as ints or floats according to the type; both are 32 bits wide.
  if (type == GL_INT)
    done = store_array(obj, name, element_size, count, reinterpret_cast<const int *>(words.data()));
  else if (type == GL_FLOAT)
    done = store_array(obj, name, element_size, count, reinterpret_cast<const float *>(words.data()));
  else
    throw std::logic_error("unsupported array type");
  if (!done)
    throw std::logic_error("unsupported combination of array type and element size");
}

// A type or size of 0 is taken from the first element.
ProgramData::ArrayLoader::ArrayLoader(unsigned t, unsigned s) : type(t), element_size(s) {
  add("uniform", &ArrayLoader::uniform1i);
  add("uniform", &ArrayLoader::uniform1f);
  add("uniform", &ArrayLoader::uniform2f);
  add("uniform", &ArrayLoader::uniform3f);
  add("uniform", &ArrayLoader::uniform4f);
  add("uniform1i", &ArrayLoader::uniform1i);
  add("uniform1f", &ArrayLoader::uniform1f);
  add("uniform2f", &ArrayLoader::uniform2f);
  add("uniform3f", &ArrayLoader::uniform3f);
  add("uniform4f", &ArrayLoader::uniform4f);
}

// Example: in uniform_array, "uniform 1.0 2.0;" fixes GL_FLOAT and size 2, and a later "uniform
// 3.0;" then throws logic_error. Values of either type are appended as 32-bit words.
void ProgramData::ArrayLoader::element(unsigned element_type, unsigned size, const void *values) {
  if (!type)
    type = element_type;
  if (!element_size)
    element_size = size;
  if (element_type != type || size != element_size)
    throw std::logic_error("heterogeneous array contents");
  const std::uint32_t *words = static_cast<const std::uint32_t *>(values);
  data.insert(data.end(), words, words + size);
}

void ProgramData::ArrayLoader::uniform1i(int v0) { element(GL_INT, 1, &v0); }

void ProgramData::ArrayLoader::uniform1f(float v0) {
  // "uniform 3;" in an integer array reaches the float form; an integral
  // value is the integer the file meant.
  if (type == GL_INT && element_size == 1 && is_integral(v0)) {
    int i = static_cast<int>(v0);
    element(GL_INT, 1, &i);
    return;
  }
  element(GL_FLOAT, 1, &v0);
}

void ProgramData::ArrayLoader::uniform2f(float v0, float v1) {
  const float v[] = {v0, v1};
  element(GL_FLOAT, 2, v);
}

void ProgramData::ArrayLoader::uniform3f(float v0, float v1, float v2) {
  const float v[] = {v0, v1, v2};
  element(GL_FLOAT, 3, v);
}

void ProgramData::ArrayLoader::uniform4f(float v0, float v1, float v2, float v3) {
  const float v[] = {v0, v1, v2, v3};
  element(GL_FLOAT, 4, v);
}

} // namespace GL
} // namespace Kvt
