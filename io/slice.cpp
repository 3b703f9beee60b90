/*
 * Confines transfers on a shared seekable stream to a window and keeps the slice's own position
 * relative to start. The constructor connects flush to the lower stream's signal_flush_required,
 * so any seek there sets sync_needed. Each transfer then locks the stream below and calls sync to
 * seek back to start + position. It clamps the size to what remains of length and advances
 * position by the count that stream reports.
 */
#include "io/slice.h"

#include "io/except.h"

#include <algorithm>

namespace Kvt {
namespace IO {

Slice::Slice(Seekable &b, SeekOffset s, SeekOffset l) : below(b), start(s), length(l) {
  if (start < 0 || length < 0)
    throw std::invalid_argument("Slice");
  Synchronize sync(below);
  // Only the direction bits are copied from the stream below. Blocking and inheritance flags are
  // not.
  mode = below.get_mode() & READ_WRITE;
  below_connection = below.signal_flush_required.connect(sigc::mem_fun(*this, &Slice::flush));
}

Slice::~Slice() {
  Synchronize sync(below);
  below_connection.disconnect();
}

void Slice::set_block(bool) { throw std::logic_error("Slice::set_block"); }

void Slice::set_inherit(bool) { throw std::logic_error("Slice::set_inherit"); }

const Handle &Slice::get_handle(Mode) { throw std::logic_error("Slice::get_handle"); }

void Slice::sync() {
  if (!sync_needed)
    return;
  // r is an absolute position. For example, start 100 and position 20 expect r to be 120, and any
  // other result throws.
  SeekOffset r = below.seek(start + position, FROM_START);
  if (r - start != position)
    throw std::runtime_error("failed to restore position");
  sync_needed = false;
}

unsigned Slice::read(char *buffer, unsigned size) {
  Synchronize lock(below);
  check_access(READ);
  sync();
  SeekOffset remaining = length - position;
  if (remaining < size)
    size = unsigned(remaining);
  if (size == 0) {
    set_eof();
    return 0;
  }
  unsigned n = below.read(buffer, size);
  // A zero count sets the slice's end-of-file only when the stream below reached its own end.
  if (n == 0 && below.eof())
    set_eof();
  position += n;
  return n;
}

int Slice::get() {
  Synchronize lock(below);
  check_access(READ);
  sync();
  if (position == length) {
    set_eof();
    return -1;
  }
  int c = below.get();
  if (c >= 0)
    ++position;
  else if (below.eof())
    set_eof();
  return c;
}

unsigned Slice::write(const char *data, unsigned size) {
  Synchronize lock(below);
  check_access(WRITE);
  sync();
  SeekOffset remaining = length - position;
  if (remaining < size)
    size = unsigned(remaining);
  if (size == 0)
    return 0;
  unsigned n = below.write(data, size);
  position += n;
  return n;
}

unsigned Slice::put(char c) {
  Synchronize lock(below);
  check_access(WRITE);
  sync();
  if (position == length)
    return 0;
  unsigned n = below.put(c);
  position += n;
  return n;
}

SeekOffset Slice::seek(SeekOffset offset, SeekType type) {
  Synchronize lock(below);
  SeekOffset base;
  switch (type) {
  case FROM_START:
    base = 0;
    break;
  case FROM_CURRENT:
    base = position;
    break;
  case FROM_END:
    base = length;
    break;
  default:
    throw std::invalid_argument("Slice::seek");
  }
  SeekOffset target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > length)
    throw bad_seek(offset, type);
  // Other layers stacked on this slice are warned before the stream below moves.
  signal_flush_required.emit();
  SeekOffset r = below.seek(start + target, FROM_START);
  // The seek below may itself call flush through the connected signal. Clearing the flag here
  // avoids a needless seek on the next transfer, since the stream below already stands at our
  // place.
  sync_needed = false;
  // Position comes from where the stream below actually landed, not from target.
  position = r - start;
  return position;
}

} // namespace IO
} // namespace Kvt
