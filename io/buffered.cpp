/*
 * Puts a buffer over another stream, used at any moment either for reading ahead or for gathering
 * writes; cur_op says which. The bytes between begin and end are pending in both modes.
 * start_reading writes out gathered bytes first. start_writing drops the read-ahead and seeks the
 * stream below back over it. The stream below's signal_flush_required calls flush, so its moves
 * and closes see no stale buffer.
 */
#include "io/buffered.h"

#include "io/except.h"
#include "io/seekable.h"

#include <cstring>
#include <stdexcept>

namespace Kvt {
namespace IO {

Buffered::Buffered(Base &b, unsigned size)
    : below(b), buffer_size(size), buffer(new char[size]), begin(buffer.get()), end(buffer.get()) {
  mode = below.get_mode();
  below.signal_flush_required.connect(sigc::mem_fun(*this, &Buffered::flush));
}

Buffered::~Buffered() {
  try {
    flush();
  } catch (...) {
    // Nothing can report a failure from here.
  }
}

void Buffered::set_block(bool) { throw std::logic_error("Buffered::set_block"); }

void Buffered::set_inherit(bool) { throw std::logic_error("Buffered::set_inherit"); }

const Handle &Buffered::get_handle(Mode) { throw std::logic_error("Buffered::get_handle"); }

void Buffered::write_out() {
  if (begin == end)
    return;
  unsigned pending = unsigned(end - begin);
  char *data = begin;
  // The buffer is emptied before the write, so bytes the stream below does not accept are not
  // kept.
  begin = end = buffer.get();
  if (below.write(data, pending) < pending)
    throw std::runtime_error("Couldn't flush all data");
}

void Buffered::flush() {
  if (cur_op == WRITING)
    write_out();
  else if (cur_op == READING)
    begin = end = buffer.get();
}

void Buffered::start_reading() {
  if (cur_op == WRITING)
    write_out();
  cur_op = READING;
}

void Buffered::start_writing() {
  // Bytes written into a read-only stream would only be refused once they
  // are written out, perhaps never; refuse them now.
  check_access(WRITE);
  if (cur_op == READING) {
    SeekOffset dropped = end - begin;
    begin = end = buffer.get();
    cur_op = WRITING;
    // The stream below stands past the caller's position by the read-ahead;
    // move it back so that the write lands where the caller is.
    if (dropped) {
      // Only a seekable stream below can be moved back; otherwise its position stays past the
      // caller's.
      if (Seekable *s = dynamic_cast<Seekable *>(&below))
        s->seek(-dropped, FROM_CURRENT);
    }
  }
  cur_op = WRITING;
}

unsigned Buffered::write(const char *data, unsigned size) {
  start_writing();
  char *limit = buffer.get() + buffer_size;
  // The check is strictly less than, so data that would exactly fill the room writes out the
  // buffer first. With a buffer of 8, 3 pending and 5 new bytes: 5 is not below 5, so the 3 go out
  // and the 5 are buffered.
  if (size < unsigned(limit - end)) {
    std::memcpy(end, data, size);
    end += size;
    return size;
  }
  write_out();
  if (size < buffer_size) {
    std::memcpy(end, data, size);
    end += size;
    return size;
  }
  // Writes of at least a whole buffer go straight below, after the pending bytes, so order is
  // kept.
  return below.write(data, size);
}

unsigned Buffered::put(char c) {
  if (cur_op != WRITING)
    start_writing();
  // Fast path for a single byte that fits in the buffer.
  if (end < buffer.get() + buffer_size) {
    *end++ = c;
    return 1;
  }
  return write(&c, 1);
}

unsigned Buffered::read(char *dest, unsigned size) {
  start_reading();
  unsigned have = unsigned(end - begin);
  if (have >= size) {
    std::memcpy(dest, begin, size);
    begin += size;
    // End of file holds only when the stream below is at its end and the buffer is drained.
    eof_flag = below.eof() && begin == end;
    return size;
  }
  if (have)
    std::memcpy(dest, begin, have);
  begin = end = buffer.get();
  unsigned r = size - have;
  unsigned result = have;
  // A remainder of a buffer's size or more is read straight into dest.
  if (r >= buffer_size)
    result += below.read(dest + have, r);
  else {
    // Otherwise the buffer is refilled whole and the request is served from it. With a size of 10,
    // 3 bytes held, a buffer of 64 and 40 bytes read: 7 are copied, 33 stay buffered, and the
    // result is 10.
    unsigned n = below.read(buffer.get(), buffer_size);
    unsigned k = n < r ? n : r;
    std::memcpy(dest + have, buffer.get(), k);
    begin = buffer.get() + k;
    end = buffer.get() + n;
    result += k;
  }
  eof_flag = below.eof() && begin == end;
  return result;
}

int Buffered::get_slow() {
  if (cur_op != READING)
    start_reading();
  if (begin < end)
    return static_cast<unsigned char>(*begin++);
  // Base::get calls the virtual read, which refills the buffer.
  return Base::get();
}

bool Buffered::getline(std::string &line) {
  start_reading();
  line.clear();
  line_had_newline = false;
  if (eof_flag)
    return false;
  while (true) {
    // Only the bytes not yet consumed are searched; the newline is skipped and not stored.
    if (char *nl = static_cast<char *>(std::memchr(begin, '\n', end - begin))) {
      line.append(begin, nl);
      begin = nl + 1;
      line_had_newline = true;
      return true;
    }
    line.append(begin, end);
    begin = end = buffer.get();
    unsigned n = below.read(buffer.get(), buffer_size);
    end = buffer.get() + n;
    if (n == 0) {
      eof_flag = below.eof();
      // A zero read that is not the end returns what was gathered, possibly empty, as true.
      return eof_flag ? !line.empty() : true;
    }
  }
}

} // namespace IO
} // namespace Kvt
