#ifndef KVT_GL_OBJECTS_BUFFERRANGE_H
#define KVT_GL_OBJECTS_BUFFERRANGE_H

#include "core/noncopyable.h"
#include "gl/objects/buffer.h"

namespace Kvt {
namespace GL {

// A window into a buffer, bound to one of the indexed uniform-buffer binding
// points. Each point remembers the range bound there, so binding it again
// costs no GL call.
class BufferRange : private NonCopyable {
public:
  // std::out_of_range "BufferRange::BufferRange" when the window doesn't lie
  // within the buffer's data store.
  BufferRange(Buffer &buffer, unsigned offset, unsigned size);
  ~BufferRange();

  Buffer &get_buffer() const { return *buffer; }
  unsigned get_offset() const { return offset; }
  unsigned get_size() const { return size; }

  // Writes size bytes at the range's offset.
  void data(const void *data);

  void bind_to(BufferType target, unsigned index) const;
  static void unbind_from(BufferType target, unsigned index);
  // The record of a binding point. Only UNIFORM_BUFFER has points
  // (std::invalid_argument "BufferRange::binding" otherwise), and an index
  // at or beyond the context's count throws std::out_of_range
  // "BufferRange::binding".
  static const BufferRange *&binding(BufferType target, unsigned index);
  // Records the range without a GL call; false when it was already there.
  static bool set_current(BufferType target, unsigned index, const BufferRange *range);

  // GL_MAX_UNIFORM_BUFFER_BINDINGS and GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT of
  // the context, read once.
  static unsigned get_n_uniform_buffer_bindings();
  static unsigned get_uniform_buffer_alignment();

private:
  Buffer *buffer;
  unsigned offset;
  unsigned size;
};

} // namespace GL
} // namespace Kvt

#endif
