#ifndef KVT_GL_OBJECTS_BUFFER_H
#define KVT_GL_OBJECTS_BUFFER_H

#include "core/noncopyable.h"
#include "gl/platform/bindable.h"

namespace Kvt {
namespace GL {

class BufferRange;

// The binding targets of buffers, with GL's values. Tables and loops over
// targets take them in this order. Fixed to unsigned so that a wrong value
// can reach the checks that refuse it.
enum BufferType : unsigned {
  ARRAY_BUFFER = 0x8892,
  ELEMENT_ARRAY_BUFFER = 0x8893,
  PIXEL_PACK_BUFFER = 0x88EB,
  PIXEL_UNPACK_BUFFER = 0x88EC,
  UNIFORM_BUFFER = 0x8A11
};

// A usage hint, handed to GL unchanged.
enum BufferUsage : unsigned {
  STREAM_DRAW = 0x88E0,
  STREAM_READ = 0x88E1,
  STREAM_COPY = 0x88E2,
  STATIC_DRAW = 0x88E4,
  STATIC_READ = 0x88E5,
  STATIC_COPY = 0x88E6,
  DYNAMIC_DRAW = 0x88E8,
  DYNAMIC_READ = 0x88E9,
  DYNAMIC_COPY = 0x88EA
};

enum BufferAccess : unsigned { READ_ONLY = 0x88B8, WRITE_ONLY = 0x88B9, READ_WRITE = 0x88BA };

// A GL buffer object of one type. Each binding target remembers the buffer
// that the engine bound there, so binding it again costs no GL call. Without
// direct state access, changes go through a temporary binding to the
// buffer's own type that is undone afterwards.
class Buffer : private NonCopyable {
public:
  // Throws Kvt::GL::unsupported_extension when the context has no buffers of
  // that type.
  explicit Buffer(BufferType type);
  ~Buffer();

  static void require_buffer_type(BufferType type);

  BufferType get_type() const { return type; }
  unsigned get_id() const { return id; }
  // Bytes of the data store; 0 until data is called.
  unsigned get_size() const { return size; }

  // The hint for later data calls.
  void set_usage(BufferUsage usage);
  BufferUsage get_usage() const { return usage; }
  // A new data store of size bytes, filled from data or undefined when data
  // is null. The old contents are gone.
  void data(unsigned size, const void *data);
  void sub_data(unsigned offset, unsigned size, const void *data);

  // Maps the whole data store. Throws Kvt::GL::invalid_operation
  // "Buffer::map" when the context can't map buffers.
  void *map(BufferAccess access);
  // False when GL reports that the contents were lost while mapped.
  bool unmap();

  // A new range over this buffer, owned by the caller.
  BufferRange *create_range(unsigned offset, unsigned size);

  void bind_to(BufferType target) const;
  // The buffer bound to the target; for element arrays while a mesh with a
  // vertex array object is bound, that mesh's index buffer.
  static const Buffer *current(BufferType target);
  static void unbind_from(BufferType target);
  // The record of a target itself; std::invalid_argument "Buffer::binding"
  // for a value that isn't a BufferType.
  static const Buffer *&binding(BufferType target);
  // Records the buffer without a GL call; false when it was already there.
  static bool set_current(BufferType target, const Buffer *buffer);

  // While a mesh with a vertex array object is bound, the element-array
  // binding belongs to that object, and its index buffer counts as the
  // current one. The mesh reports here when it has bound its object and
  // when it has unbound it in GL.
  static void vertex_array_bound(const Buffer *index_buffer);
  static void vertex_array_unbound();

private:
  BufferType type;
  BufferUsage usage = STATIC_DRAW;
  unsigned id = 0;
  unsigned size = 0;
};

// Binds a buffer to a target for the length of a scope and then puts back the
// buffer that was bound there before (or unbinds when there was none), also
// when an exception leaves the scope.
template <>
class BindRestore<Buffer> {
public:
  BindRestore(const Buffer &buffer, BufferType target) : BindRestore(&buffer, target) {}
  BindRestore(const Buffer *buffer, BufferType target);
  ~BindRestore();
  BindRestore(const BindRestore &) = delete;
  BindRestore &operator=(const BindRestore &) = delete;

private:
  BufferType target;
  const Buffer *previous = nullptr;
  bool armed = false;
};

// Binds a buffer to a target for the length of a scope and unbinds the target
// at its end, also when an exception leaves it. With null it unbinds at once
// and does nothing later.
template <>
class ScopedBind<Buffer> {
public:
  ScopedBind(const Buffer &buffer, BufferType target) : ScopedBind(&buffer, target) {}
  ScopedBind(const Buffer *buffer, BufferType target);
  ~ScopedBind();
  ScopedBind(const ScopedBind &) = delete;
  ScopedBind &operator=(const ScopedBind &) = delete;

private:
  BufferType target;
  bool armed = false;
};

} // namespace GL
} // namespace Kvt

#endif
