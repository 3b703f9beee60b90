/*
 * Makes windows into a Buffer and binds them to indexed uniform-buffer points, recording per point
 * which range is there so that binding it again costs no GL call. The record grows on demand up to
 * the context's count of points. Because glBindBufferRange and glBindBufferBase also set the
 * generic UNIFORM_BUFFER target, bind_to and unbind_from update Buffer's record to match. The
 * destructor clears every point that still holds the range.
 */
#include "gl/objects/bufferrange.h"

#include "gl/platform/entrypoints.h"
#include "gl/platform/glhelpers.h"

#include <GL/gl.h>

#include <stdexcept>
#include <vector>

namespace Kvt {
namespace GL {

namespace {

// Indexed by binding point; grown with nulls on demand.
std::vector<const BufferRange *> bound_ranges;

} // namespace

// Checked against the store's size at construction only: with a 256-byte store, offset 200 and
// size 100 fail because 100 exceeds the remaining 56.
BufferRange::BufferRange(Buffer &b, unsigned o, unsigned s) : buffer(&b), offset(o), size(s) {
  // Compared without adding, so that a huge size can't wrap round.
  if (offset > buffer->get_size() || size > buffer->get_size() - offset)
    throw std::out_of_range("BufferRange::BufferRange");
}

BufferRange::~BufferRange() {
  // A range can sit at several points, so every slot is checked.
  for (unsigned i = 0; i < bound_ranges.size(); ++i)
    if (bound_ranges[i] == this)
      unbind_from(UNIFORM_BUFFER, i);
}

void BufferRange::data(const void *d) { buffer->sub_data(offset, size, d); }

void BufferRange::bind_to(BufferType target, unsigned index) const {
  if (target != buffer->get_type())
    Buffer::require_buffer_type(target);
  // Throws for any target but UNIFORM_BUFFER and for an index at or beyond the count, before
  // anything changes.
  const BufferRange *&slot = binding(target, index);
  if (slot == this)
    return;
  slot = this;
  // Binding a range also binds the generic target.
  Buffer::set_current(UNIFORM_BUFFER, buffer);
  // GL_UNIFORM_BUFFER is passed whatever the target, since binding has refused all others.
  glBindBufferRange(GL_UNIFORM_BUFFER, index, buffer->get_id(), offset, size);
}

void BufferRange::unbind_from(BufferType target, unsigned index) {
  const BufferRange *&slot = binding(target, index);
  if (!slot)
    return;
  slot = nullptr;
  // glBindBufferBase with 0 also clears the generic target, so Buffer's record is cleared to
  // match.
  Buffer::set_current(UNIFORM_BUFFER, nullptr);
  glBindBufferBase(GL_UNIFORM_BUFFER, index, 0);
}

const BufferRange *&BufferRange::binding(BufferType target, unsigned index) {
  if (target != UNIFORM_BUFFER)
    throw std::invalid_argument("BufferRange::binding");
  if (index >= get_n_uniform_buffer_bindings())
    throw std::out_of_range("BufferRange::binding");
  // Grown with nulls, so points that were never used read as unbound.
  if (bound_ranges.size() <= index)
    bound_ranges.resize(index + 1, nullptr);
  return bound_ranges[index];
}

bool BufferRange::set_current(BufferType target, unsigned index, const BufferRange *range) {
  const BufferRange *&slot = binding(target, index);
  if (slot == range)
    return false;
  slot = range;
  return true;
}

unsigned BufferRange::get_n_uniform_buffer_bindings() {
  // Queried on the first call, from the context current at that moment.
  static unsigned count = get_i(GL_MAX_UNIFORM_BUFFER_BINDINGS);
  return count;
}

unsigned BufferRange::get_uniform_buffer_alignment() {
  static unsigned alignment = get_i(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT);
  return alignment;
}

} // namespace GL
} // namespace Kvt
