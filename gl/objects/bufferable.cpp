#include "gl/objects/bufferable.h"

#include "gl/objects/buffer.h"
#include "gl/platform/extensions.h"

#include <cstring>
#include <optional>
#include <stdexcept>

namespace Kvt {
namespace GL {

Bufferable::~Bufferable() { leave_chain(); }

void Bufferable::use_buffer(Buffer *buf, Bufferable *p) {
  // Linking after itself would make the chain a loop.
  if (p && (p->buffer != buf || p == this))
    throw std::invalid_argument("Bufferable::use_buffer");
  if (buffer)
    unlink();
  buffer = buf;
  uploaded = false;
  if (buffer) {
    prev = p;
    if (p) {
      next = p->next;
      if (next)
        next->prev = this;
      p->next = this;
    }
  }
  dirty = true;
  update_offset();
}

void Bufferable::update_offset() {
  for (Bufferable *b = this; b; b = b->next) {
    unsigned start = b->prev ? b->prev->offset + b->prev->get_data_size() : 0;
    unsigned align = b->get_alignment();
    if (align > 1)
      start += align - 1 - (start + align - 1) % align;
    if (start != b->offset) {
      b->offset = start;
      b->dirty = true;
      b->offset_changed();
    }
  }
}

void Bufferable::upload_data(char *target) const {
  unsigned size = get_data_size();
  if (target) {
    if (size)
      std::memcpy(target, get_data_pointer(), size);
  } else
    buffer->sub_data(offset, size, get_data_pointer());
}

void Bufferable::refresh() const {
  if (!buffer)
    return;
  // Bound once for all the uploads below, so that none of them binds again.
  std::optional<BindRestore<Buffer>> bind;
  if (!ARB_direct_state_access)
    bind.emplace(*buffer, buffer->get_type());
  bool remade = resize_buffer();
  if (!remade && uploaded && buffer->get_usage() == STATIC_DRAW) {
    // Data that changes after its first upload (text laid out again, a
    // mesh rebuilt) is not static, and GL, told it was, may stall or warn
    // on every update. Once the store is made anew as dynamic, later
    // changes go into it as they come.
    buffer->set_usage(DYNAMIC_DRAW);
    buffer->data(buffer->get_size(), nullptr);
    remade = true;
  }
  if (remade) {
    for (const Bufferable *b = prev; b; b = b->prev)
      if (!b->dirty)
        b->upload_data(nullptr);
    for (const Bufferable *b = next; b; b = b->next)
      if (!b->dirty)
        b->upload_data(nullptr);
  }
  upload_data(nullptr);
  dirty = false;
  uploaded = true;
}

Bufferable::AsyncUpdater *Bufferable::create_async_updater() const {
  if (!dirty || !buffer)
    return nullptr;
  return new AsyncUpdater(*this);
}

bool Bufferable::resize_buffer() const {
  if (offset + get_data_size() < buffer->get_size())
    return false;
  const Bufferable *last = last_in_chain();
  unsigned end = last->offset + last->get_data_size();
  if (end <= buffer->get_size())
    return false;
  // Exactly the end of the chain, without slack; the old contents are gone.
  buffer->data(end, nullptr);
  return true;
}

const Bufferable *Bufferable::last_in_chain() const {
  const Bufferable *last = this;
  while (last->next)
    last = last->next;
  return last;
}

void Bufferable::leave_chain() {
  if (prev)
    prev->next = next;
  if (next) {
    next->prev = prev;
    next->update_offset();
  }
}

void Bufferable::unlink() {
  leave_chain();
  next = nullptr;
  prev = nullptr;
  buffer = nullptr;
}

Bufferable::AsyncUpdater::AsyncUpdater(const Bufferable &b) : block(&b) {
  buffer_resized = block->resize_buffer();
  mapped = static_cast<char *>(block->buffer->map(WRITE_ONLY));
}

Bufferable::AsyncUpdater::~AsyncUpdater() {
  if (!mapped || block->buffer->unmap())
    return;
  // GL lost the mapped contents: what was written there is gone, and every
  // block of the buffer has to be uploaded again.
  const Bufferable *first = block;
  while (first->prev)
    first = first->prev;
  for (const Bufferable *b = first; b; b = b->next)
    b->dirty = true;
}

void Bufferable::AsyncUpdater::upload_data() {
  if (!mapped)
    return;
  // Written, so clean; the unmapping marks it dirty again should GL lose
  // what was written.
  block->upload_data(mapped + block->offset);
  block->dirty = false;
  for (const Bufferable *b = block->prev; b; b = b->prev)
    if (b->dirty || buffer_resized) {
      b->upload_data(mapped + b->offset);
      b->dirty = false;
    }
  for (const Bufferable *b = block->next; b; b = b->next)
    if (b->dirty || buffer_resized) {
      b->upload_data(mapped + b->offset);
      b->dirty = false;
    }
}

} // namespace GL
} // namespace Kvt
