/*
 * Creates and deletes GL buffer objects and keeps a process-wide record of the buffer the engine
 * last bound to each of five targets, so that bind_to skips a glBindBuffer that would change
 * nothing. BindRestore and ScopedBind bind and unbind only through bind_to and unbind_from, which
 * keeps the record in step with GL. While a mesh's vertex array object is bound, vao_bound and
 * vao_elements take the place of the element-array record: binding another index buffer throws,
 * and a buffer deleted meanwhile is detached only in vertex_array_unbound. Without direct state
 * access, data, sub_data and map bind the buffer to its own type for the call and then restore the
 * earlier binding.
 */
#include "gl/objects/buffer.h"

#include "gl/objects/bufferrange.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// Same order as the slots of bound; slot_of turns a target value into its index here.
const BufferType buffer_types[] = {ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER, PIXEL_PACK_BUFFER, PIXEL_UNPACK_BUFFER,
                                   UNIFORM_BUFFER};

// Null where the engine has bound nothing or has unbound.
const Buffer *bound[5] = {};

// The mesh whose vertex array object is bound, seen from the element-array
// target: whether there is one, and its index buffer.
bool vao_bound = false;
const Buffer *vao_elements = nullptr;
// A buffer deleted while recorded outside the bound vertex array object: GL
// keeps it attached there, so it is detached once that object is unbound.
bool stale_elements = false;

// A value that is no BufferType, such as another GL constant cast to it, throws here instead of
// indexing past the five slots.
unsigned slot_of(BufferType target) {
  for (unsigned i = 0; i < 5; ++i)
    if (buffer_types[i] == target)
      return i;
  throw std::invalid_argument("Buffer::binding");
}

} // namespace

Buffer::Buffer(BufferType t) : type(t) {
  // Runs before any GL name is made, so a refused type leaves no name behind.
  require_buffer_type(type);
  GLuint name = 0;
  // glCreateBuffers creates the object at once, so named calls work on it before it is ever bound;
  // glGenBuffers only reserves the name.
  if (ARB_direct_state_access)
    glCreateBuffers(1, &name);
  else
    glGenBuffers(1, &name);
  id = name;
}

Buffer::~Buffer() {
  // Every target that records this buffer is cleared, so no record outlives the deleted object.
  for (BufferType target : buffer_types) {
    if (binding(target) != this)
      continue;
    if (target == ELEMENT_ARRAY_BUFFER && vao_bound) {
      // The binding outside the vertex array object can't be changed while
      // that object is bound, and deleting the name leaves it attached there;
      // it is detached when the object is unbound.
      binding(target) = nullptr;
      stale_elements = true;
      continue;
    }
    unbind_from(target);
  }
  // Otherwise current could still return the deleted buffer while the vertex array object stays
  // bound.
  if (vao_elements == this)
    vao_elements = nullptr;
  GLuint name = id;
  glDeleteBuffers(1, &name);
}

void Buffer::require_buffer_type(BufferType type) {
  static Require vbo(ARB_vertex_buffer_object);
  // Each Require is a static local, built only by the first call that reaches it, so every
  // extension is checked once per process.
  if (type == PIXEL_PACK_BUFFER || type == PIXEL_UNPACK_BUFFER) {
    static Require pbo(ARB_pixel_buffer_object);
  } else if (type == UNIFORM_BUFFER) {
    static Require ubo(ARB_uniform_buffer_object);
  }
}

void Buffer::set_usage(BufferUsage u) { usage = u; }

void Buffer::data(unsigned sz, const void *d) {
  if (ARB_direct_state_access)
    glNamedBufferData(id, sz, d, usage);
  else {
    BindRestore<Buffer> bind(*this, type);
    glBufferData(type, sz, d, usage);
  }
  // Recorded only after GL has taken the call; map uses it as the length of the whole store.
  size = sz;
}

void Buffer::sub_data(unsigned offset, unsigned sz, const void *d) {
  if (ARB_direct_state_access)
    glNamedBufferSubData(id, offset, sz, d);
  else {
    BindRestore<Buffer> bind(*this, type);
    glBufferSubData(type, offset, sz, d);
  }
}

void *Buffer::map(BufferAccess access) {
  // The access value is translated into the range bits that glMapBufferRange and
  // glMapNamedBufferRange take.
  if (ARB_map_buffer_range) {
    GLbitfield bits = 0;
    switch (access) {
    case READ_ONLY: bits = GL_MAP_READ_BIT; break;
    case WRITE_ONLY: bits = GL_MAP_WRITE_BIT; break;
    case READ_WRITE: bits = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT; break;
    }
    if (ARB_direct_state_access)
      return glMapNamedBufferRange(id, 0, size, bits);
    BindRestore<Buffer> bind(*this, type);
    return glMapBufferRange(type, 0, size, bits);
  }
  if (ARB_direct_state_access)
    return glMapNamedBuffer(id, access);
  if (OES_mapbuffer) {
    BindRestore<Buffer> bind(*this, type);
    return glMapBuffer(type, access);
  }
  throw invalid_operation("Buffer::map");
}

bool Buffer::unmap() {
  if (ARB_direct_state_access)
    return glUnmapNamedBuffer(id) == GL_TRUE;
  if (OES_mapbuffer) {
    BindRestore<Buffer> bind(*this, type);
    return glUnmapBuffer(type) == GL_TRUE;
  }
  return true;
}

BufferRange *Buffer::create_range(unsigned offset, unsigned sz) {
  // When the range's checks throw, the new-expression frees what it took.
  return new BufferRange(*this, offset, sz);
}

void Buffer::bind_to(BufferType target) const {
  if (target != type)
    require_buffer_type(target);
  const Buffer *&slot = binding(target);
  // Rebinding the object's own index buffer is a no-op; any other buffer throws rather than
  // replacing that object's attachment.
  if (target == ELEMENT_ARRAY_BUFFER && vao_bound) {
    if (vao_elements == this)
      return;
    throw invalid_operation("Buffer::bind_to(ELEMENT_ARRAY_BUFFER)");
  }
  // Skipping here is what saves the GL call; the record must match GL for this to hold.
  if (slot == this)
    return;
  slot = this;
  glBindBuffer(target, id);
}

const Buffer *Buffer::current(BufferType target) {
  const Buffer *slot = binding(target);
  // The object's index buffer is returned even when it is null, whatever the record says.
  if (target == ELEMENT_ARRAY_BUFFER && vao_bound)
    return vao_elements;
  return slot;
}

void Buffer::unbind_from(BufferType target) {
  const Buffer *&slot = binding(target);
  // Unbinding here would detach the index buffer of the bound vertex array object.
  if (target == ELEMENT_ARRAY_BUFFER && vao_bound)
    throw invalid_operation("Buffer::unbind_from(ELEMENT_ARRAY_BUFFER)");
  if (!slot)
    return;
  slot = nullptr;
  glBindBuffer(target, 0);
}

const Buffer *&Buffer::binding(BufferType target) { return bound[slot_of(target)]; }

// For code that changes a binding through other GL calls, such as glBindBufferRange in
// BufferRange, which also sets the generic target.
bool Buffer::set_current(BufferType target, const Buffer *buffer) {
  const Buffer *&slot = binding(target);
  if (slot == buffer)
    return false;
  slot = buffer;
  return true;
}

void Buffer::vertex_array_bound(const Buffer *index_buffer) {
  vao_bound = true;
  vao_elements = index_buffer;
}

void Buffer::vertex_array_unbound() {
  vao_bound = false;
  vao_elements = nullptr;
  // GL's binding outside the object may still name a deleted buffer; if nothing has been recorded
  // since, binding 0 drops it.
  if (stale_elements) {
    stale_elements = false;
    if (!binding(ELEMENT_ARRAY_BUFFER))
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
}

// Armed only when the binding actually changes: with A already bound, BindRestore(A) leaves A
// bound afterwards; with nothing bound, BindRestore(B) unbinds at the end.
BindRestore<Buffer>::BindRestore(const Buffer *buffer, BufferType t) : target(t) {
  const Buffer *old = Buffer::current(target);
  if (old != buffer) {
    previous = old;
    armed = true;
  }
  if (buffer)
    buffer->bind_to(target);
  else
    Buffer::unbind_from(target);
}

// Restored through bind_to and unbind_from, so the record is updated as well.
BindRestore<Buffer>::~BindRestore() {
  if (!armed)
    return;
  if (previous)
    previous->bind_to(target);
  else
    Buffer::unbind_from(target);
}

// Only a non-null buffer arms the destructor; null unbinds at once.
ScopedBind<Buffer>::ScopedBind(const Buffer *buffer, BufferType t) : target(t) {
  if (buffer) {
    buffer->bind_to(target);
    armed = true;
  } else
    Buffer::unbind_from(target);
}

ScopedBind<Buffer>::~ScopedBind() {
  if (armed)
    Buffer::unbind_from(target);
}

} // namespace GL
} // namespace Kvt
