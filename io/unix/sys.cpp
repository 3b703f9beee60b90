#include "io/sys.h"

#include "core/except.h"

#include <cerrno>
#include <unistd.h>

namespace Kvt {
namespace IO {

unsigned sys_read(Handle &h, char *buffer, unsigned size) {
  while (true) {
    ssize_t n = ::read(*h, buffer, size);
    if (n >= 0)
      return unsigned(n);
    if (errno != EINTR)
      throw system_error("ReadFile", errno);
  }
}

unsigned sys_write(Handle &h, const char *data, unsigned size) {
  // A single write(2) may accept fewer bytes than offered (pipes, terminals,
  // signals); a caller that flushes a buffer must never lose the rest.
  unsigned done = 0;
  while (done < size) {
    ssize_t n = ::write(*h, data + done, size - done);
    if (n > 0)
      done += unsigned(n);
    else if (n == 0)
      break;
    else if (errno != EINTR)
      throw system_error("WriteFile", errno);
  }
  return done;
}

SeekOffset sys_seek(Handle &h, SeekOffset offset, SeekType type) {
  int whence;
  switch (type) {
  case FROM_START:
    whence = SEEK_SET;
    break;
  case FROM_CURRENT:
    whence = SEEK_CUR;
    break;
  case FROM_END:
    whence = SEEK_END;
    break;
  default:
    throw std::invalid_argument("sys_seek_type");
  }
  off_t r = ::lseek(*h, off_t(offset), whence);
  if (r == off_t(-1))
    throw system_error("SetFilePointer", errno);
  return SeekOffset(r);
}

void sys_close(Handle &h) {
  if (!h)
    return;
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never retried.
  ::close(*h);
  h = Handle::NONE;
}

} // namespace IO
} // namespace Kvt
