/*
 * Holds the vertex indices of one primitive type, packed as 1, 2 or 4 byte values in 4-byte words,
 * and draws them with glDrawElements or glDrawRangeElements, either from its buffer or from client
 * memory. Appending one batch to another joins strip, loop and fan types. The join is either a
 * restart index, which is the all-ones value of the index type, or, for triangle and quad strips,
 * repeated indices that make empty primitives. GL's restart state is tracked in one variable
 * shared by all batches. draw changes it only when this batch has restart markers, or when a
 * leftover restart value could cut one of this batch's ordinary indices.
 */
#include "gl/objects/batch.h"

#include "gl/objects/buffer.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// The restart index GL was last given; 0 while restart is off.
unsigned current_restart = 0;

// Any type other than short or int counts as one byte, which covers UNSIGNED_BYTE.
unsigned index_size(DataType type) { return type == UNSIGNED_SHORT ? 2 : type == UNSIGNED_INT ? 4 : 1; }

// The all-ones value of an index type, which it reserves for restart.
unsigned restart_of(DataType type) {
  return type == UNSIGNED_SHORT ? 0xFFFFu : type == UNSIGNED_INT ? 0xFFFFFFFFu : 0xFFu;
}

// memcpy reads 2 and 4 byte values at any byte offset, with no alignment or aliasing trouble.
unsigned read_index(const unsigned char *p, unsigned size) {
  if (size == 1)
    return *p;
  if (size == 2) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void write_index(unsigned char *p, unsigned size, unsigned value) {
  if (size == 1)
    *p = static_cast<unsigned char>(value);
  else if (size == 2) {
    const std::uint16_t v = static_cast<std::uint16_t>(value);
    std::memcpy(p, &v, 2);
  } else {
    const std::uint32_t v = value;
    std::memcpy(p, &v, 4);
  }
}

// Lists of separate points, lines, triangles or quads can be concatenated as they are; all other
// types need a join between batches.
bool joins_primitives(PrimitiveType type) { return type != POINTS && type != LINES && type != TRIANGLES && type != QUADS; }

// Types whose batches can only be joined with restart indices.
bool needs_restart(PrimitiveType type) { return type == LINE_LOOP || type == LINE_STRIP || type == TRIANGLE_FAN; }

} // namespace

Batch::Batch(PrimitiveType t) : type(t) {}

Batch::Batch(const Batch &other)
    : Bufferable(other), type(other.type), data_type(other.data_type), words(other.words), bytes(other.bytes), min_index(other.min_index),
      max_index(other.max_index), restart(other.restart) {}

Batch &Batch::operator=(const Batch &other) {
  if (this == &other)
    return *this;
  Bufferable::operator=(other);
  type = other.type;
  data_type = other.data_type;
  words = other.words;
  bytes = other.bytes;
  min_index = other.min_index;
  max_index = other.max_index;
  restart = other.restart;
  if (buffer)
    update_offset();
  return *this;
}

Batch::~Batch() = default;

void Batch::clear() {
  words.clear();
  bytes = 0;
  min_index = max_index = 0;
  restart = false;
  changed();
}

void Batch::convert(DataType to) {
  const unsigned from_size = index_size(data_type);
  const unsigned to_size = index_size(to);
  const unsigned from_restart = restart_of(data_type);
  const unsigned to_restart = restart_of(to);
  // The count of indices comes from the byte length: for example, 6 bytes of shorts hold 3
  // indices.
  const std::size_t n = bytes / from_size;
  if (to_size > from_size) {
    // From the end backwards, so that no value is overwritten before it is
    // read.
    resize_bytes(n * to_size);
    unsigned char *d = byte_data();
    // For example, when three byte indices are widened to shorts, writing index 0 first would fill
    // bytes 0 and 1 and destroy index 1 before it was read.
    for (std::size_t i = n; i-- > 0;) {
      unsigned v = read_index(d + i * from_size, from_size);
      // A restart marker becomes the new type's all-ones value, so 0xFF becomes 0xFFFF.
      write_index(d + i * to_size, to_size, v == from_restart ? to_restart : v);
    }
  } else if (to_size < from_size) {
    unsigned char *d = byte_data();
    for (std::size_t i = 0; i < n; ++i) {
      unsigned v = read_index(d + i * from_size, from_size);
      write_index(d + i * to_size, to_size, v == from_restart ? to_restart : v);
    }
    // The buffer is shrunk only after the forward pass, which never writes past what it has
    // already read.
    resize_bytes(n * to_size);
  }
  data_type = to;
  changed();
}

void Batch::set_data_type(DataType t) {
  if (t != UNSIGNED_BYTE && t != UNSIGNED_SHORT && t != UNSIGNED_INT)
    throw std::invalid_argument("Batch::set_data_type");
  // The limits 254 and 65534 keep the type's all-ones value free for restart. They are checked
  // before convert runs, so a refused type leaves the data unchanged.
  if ((t == UNSIGNED_BYTE && max_index > 254) || (t == UNSIGNED_SHORT && max_index > 65534))
    throw invalid_operation("Batch::set_data_type");
  convert(t);
}

void Batch::resize_bytes(std::size_t n) {
  // Storage rounds up to whole 4-byte words: 5 bytes need 2 words.
  words.resize((n + 3) / 4);
  bytes = n;
}

void Batch::store_restart() {
  const std::size_t n = bytes;
  const unsigned size = get_index_size();
  resize_bytes(n + size);
  write_index(byte_data() + n, size, restart_of(data_type));
  // Marks the batch so that draw sets GL's restart index to this type's all-ones value.
  restart = true;
}

void Batch::refuse_append() { throw std::out_of_range("Batch::append"); }

Batch &Batch::append(const std::vector<unsigned> &indices) {
  if (indices.empty())
    return *this;
  // Every index is checked before any is stored, so a refused list leaves the batch unchanged.
  for (unsigned i : indices)
    if (i == REFUSED_INDEX)
      throw std::out_of_range("Batch::append");
  for (unsigned i : indices)
    store(i);
  changed();
  return *this;
}

Batch &Batch::append(const Batch &other) {
  if (other.type != type)
    throw std::invalid_argument("Batch::append");
  // Batches of these types can only be joined with restart. Without the core feature, the NV
  // extension and legacy features are required instead, and the statics check this once.
  if (needs_restart(type) && !KVT_primitive_restart) {
    static Require nv_restart(NV_primitive_restart);
    // The NV restart state is switched through client-state calls.
    static Require legacy(KVT_legacy_features);
  }
  if (!other.bytes)
    return *this;
  // Appending a batch to itself reads from a copy, since storing would otherwise change the batch
  // while it is being read.
  if (&other == this) {
    const Batch copy(other);
    return append(copy);
  }
  // An empty batch has no last value to join from; the other batch's
  // indices simply become its own.
  if (joins_primitives(type) && bytes) {
    // Restart is used whenever it is available. Without it, only triangle and quad strips get a
    // join.
    if (is_restart_available())
      store_restart();
    else if (type == TRIANGLE_STRIP) {
      // For example, [0,1,2] plus [3,4,5] stores 2 and 3 to make five indices, then 3 again. The
      // result is 0,1,2,2,3,3,3,4,5, with the appended strip starting at the even position six.
      const unsigned first = other.get_index(0);
      store(get_index(size() - 1));
      store(first);
      // The strip's own indices must start at an even position, or its
      // triangles would come out with the opposite winding.
      if (size() % 2)
        store(first);
    } else if (type == QUAD_STRIP) {
      const unsigned last = get_index(size() - 1);
      const unsigned first = other.get_index(0);
      // Quad strips repeat the last index and the first index twice each, so the quads that join
      // the two strips are empty.
      store(last);
      store(last);
      store(first);
      store(first);
    }
  }
  const unsigned other_size = other.get_index_size();
  const unsigned other_restart = restart_of(other.data_type);
  const std::size_t n = other.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned v = read_index(other.byte_data() + i * other_size, other_size);
    // The all-ones value can only be a restart: ordinary indices never
    // reach it in their own type.
    if (v == other_restart)
      store_restart();
    else
      store(v);
  }
  changed();
  return *this;
}

bool Batch::can_append(PrimitiveType t) const {
  return t == type && (!needs_restart(t) || is_restart_available());
}

unsigned Batch::get_index(unsigned i) const {
  const unsigned size = get_index_size();
  // The size_t cast keeps the byte offset from wrapping in unsigned arithmetic.
  return read_index(byte_data() + static_cast<std::size_t>(i) * size, size);
}

bool Batch::is_restart_available() { return KVT_primitive_restart || NV_primitive_restart; }

unsigned Batch::get_restart_index() { return current_restart; }

void Batch::set_restart_index(unsigned index) {
  if (KVT_primitive_restart) {
    // An index of 0 means restart off. GL is enabled or disabled only when that on/off state
    // changes, and current_restart then records what GL now holds.
    if (index) {
      if (!current_restart)
        enable(GL_PRIMITIVE_RESTART);
      glPrimitiveRestartIndex(index);
    } else if (current_restart)
      disable(GL_PRIMITIVE_RESTART);
  } else {
    static Require nv_restart(NV_primitive_restart);
    static Require legacy(KVT_legacy_features);
    if (index) {
      // The NV extension switches restart with client-state calls.
      if (!current_restart)
        glEnableClientState(GL_PRIMITIVE_RESTART_NV);
      glPrimitiveRestartIndexNV(index);
    } else if (current_restart)
      glDisableClientState(GL_PRIMITIVE_RESTART_NV);
  }
  current_restart = index;
}

void Batch::draw() const {
  // Restart left on by another batch is kept unless it could cut this batch. For example, if a
  // byte batch set 255, a short batch whose largest index is 300 would restart at its own index
  // 255, so restart is turned off.
  if (restart) {
    const unsigned r = restart_of(data_type);
    if (current_restart != r)
      set_restart_index(r);
  } else if (current_restart && max_index >= current_restart)
    set_restart_index(0);

  const GLsizei count = static_cast<GLsizei>(size());
  auto draw_from = [&](const void *indices) {
    // The range form also passes the smallest and largest index.
    if (EXT_draw_range_elements)
      glDrawRangeElements(type, min_index, max_index, count, data_type, indices);
    else
      glDrawElements(type, count, data_type, indices);
  };
  const Buffer *bound = Buffer::current(ELEMENT_ARRAY_BUFFER);
  // When this batch's buffer is already the bound element buffer, including the case where neither
  // exists, it draws without rebinding.
  if (buffer == bound) {
    if (buffer) {
      if (dirty)
        refresh();
      // With an element buffer bound, GL reads the pointer argument as a byte offset into that
      // buffer.
      draw_from(reinterpret_cast<const void *>(static_cast<std::uintptr_t>(offset)));
    } else
      draw_from(words.data());
    return;
  }
  // Otherwise this batch's buffer is bound, or the binding is cleared for client memory, for the
  // length of the draw.
  BindRestore<Buffer> bind(buffer, ELEMENT_ARRAY_BUFFER);
  if (buffer) {
    if (dirty)
      refresh();
    draw_from(reinterpret_cast<const void *>(static_cast<std::uintptr_t>(offset)));
  } else
    draw_from(words.data());
}

Batch::Loader::Loader(Batch &batch) : DataFile::ObjectLoader<Batch>(batch) { add("indices", &Loader::indices); }

// A list containing a refused index throws before any index is stored.
void Batch::Loader::indices(const std::vector<unsigned> &list) { obj.append(list); }

} // namespace GL
} // namespace Kvt
