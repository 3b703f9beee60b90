#ifndef KVT_IO_SYS_H
#define KVT_IO_SYS_H

#include "io/base.h"

namespace Kvt {
namespace IO {

// The platform operations that files and consoles are built on. Failures
// throw Kvt::system_error with "ReadFile", "WriteFile" or "SetFilePointer".

// Sets (on) or clears bits in a stream's mode: how files and consoles
// record blocking and inheritance.
inline void set_mode_bits(Mode &mode, Mode bits, bool on) {
  if (on)
    mode |= bits;
  else
    mode &= ~bits;
}

// One read; the count it delivered, 0 at the end of a file.
unsigned sys_read(Handle &h, char *buffer, unsigned size);
// Writes every byte (a short count only when the system accepts nothing
// more); interrupted calls are retried.
unsigned sys_write(Handle &h, const char *data, unsigned size);
// Returns the new position. Any type but the three origins throws
// std::invalid_argument("sys_seek_type").
SeekOffset sys_seek(Handle &h, SeekOffset offset, SeekType type);
// Closes a valid handle and marks it as holding none.
void sys_close(Handle &h);

} // namespace IO
} // namespace Kvt

#endif
