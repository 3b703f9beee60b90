#include "io/memory.h"

#include "io/except.h"

#include <algorithm>
#include <cstring>

namespace Kvt {
namespace IO {

Memory::Memory(char *data, unsigned size, Mode m) : Memory(data, data + size, m) {}

Memory::Memory(char *b, char *e, Mode m) : begin(b), end(e), position(b) { mode = m; }

// The range is never written through a stream without WRITE, so dropping
// const here is safe.
Memory::Memory(const char *data, unsigned size) : Memory(const_cast<char *>(data), size, READ) {}

Memory::Memory(const char *b, const char *e) : Memory(const_cast<char *>(b), const_cast<char *>(e), READ) {}

void Memory::set_block(bool) { throw std::logic_error("Memory::set_block"); }

void Memory::set_inherit(bool) { throw std::logic_error("Memory::set_inherit"); }

const Handle &Memory::get_handle(Mode) { throw std::logic_error("Memory::get_handle"); }

unsigned Memory::write(const char *data, unsigned size) {
  check_access(WRITE);
  unsigned n = std::min<std::size_t>(size, end - position);
  if (n)
    std::memcpy(position, data, n);
  position += n;
  return n;
}

unsigned Memory::read(char *buffer, unsigned size) {
  check_access(READ);
  if (size == 0)
    return 0;
  if (position == end) {
    set_eof();
    return 0;
  }
  unsigned n = std::min<std::size_t>(size, end - position);
  std::memcpy(buffer, position, n);
  position += n;
  return n;
}

unsigned Memory::put(char c) {
  check_access(WRITE);
  if (position == end)
    return 0;
  *position++ = c;
  return 1;
}

bool Memory::getline(std::string &line) {
  check_access(READ);
  if (position == end) {
    set_eof();
    return false;
  }
  char *nl = static_cast<char *>(std::memchr(position, '\n', end - position));
  if (nl) {
    line.assign(position, nl);
    position = nl + 1;
  } else {
    line.assign(position, end);
    position = end;
  }
  return true;
}

int Memory::get() {
  check_access(READ);
  if (position == end) {
    set_eof();
    return -1;
  }
  return static_cast<unsigned char>(*position++);
}

SeekOffset Memory::seek(SeekOffset offset, SeekType type) {
  // Layers and slices above learn first that the shared position moves: a
  // buffer writes out what it holds (which may itself move the position, so
  // the origin is taken afterwards) and a slice restores its own place before
  // its next transfer.
  signal_flush_required.emit();
  char *origin;
  switch (type) {
  case FROM_START:
    origin = begin;
    break;
  case FROM_CURRENT:
    origin = position;
    break;
  case FROM_END:
    origin = end;
    break;
  default:
    throw std::invalid_argument("Memory::seek");
  }
  // Compare as offsets so that no out-of-range pointer is ever formed.
  SeekOffset target;
  if (__builtin_add_overflow(SeekOffset(origin - begin), offset, &target) || target < 0 || target > end - begin)
    throw bad_seek(offset, type);
  position = begin + target;
  eof_flag = false;
  return target;
}

SeekOffset Memory::tell() const { return position - begin; }

} // namespace IO
} // namespace Kvt
