/*
 * Opens an operating-system file after checking its mode and create flags, then passes transfers
 * and seeks to the sys_ calls on its handle. Each seek, and the destructor, first emits
 * signal_flush_required. Buffers and slices stacked on the file then write out their data or mark
 * their position stale before the handle moves or closes.
 */
#include "io/file.h"

#include "io/sys.h"

#include <stdexcept>

namespace Kvt {
namespace IO {

File::File(const std::string &name, Mode m, CreateMode create) {
  // At least one of READ or WRITE must be set.
  if (!(m & READ_WRITE))
    throw std::invalid_argument("File::File mode");
  // Only the three CreateMode bits may be set, so values from 0 to 7 pass.
  if (create & ~7u)
    throw std::invalid_argument("File::File create");
  // EXCLUSIVE needs CREATE and forbids TRUNCATE. For example, CREATE|EXCLUSIVE (5) passes, while
  // EXCLUSIVE alone (4) and all three together (7) throw.
  if ((create & EXCLUSIVE) && (!(create & CREATE) || (create & TRUNCATE)))
    throw std::invalid_argument("File::File create");
  mode = m;
  open(name, create);
}

File::~File() {
  // Layers above write out their data while the file is still open.
  signal_flush_required.emit();
  sys_close(handle);
}

void File::set_block(bool block) { set_mode_bits(mode, NON_BLOCKING, !block); }

void File::set_inherit(bool inherit) { set_mode_bits(mode, INHERITABLE, inherit); }

unsigned File::write(const char *data, unsigned size) {
  check_access(WRITE);
  if (size == 0)
    return 0;
  // In append mode each write first seeks to the end, so stacked layers are also signalled.
  if (mode & APPEND)
    seek(0, FROM_END);
  return sys_write(handle, data, size);
}

unsigned File::read(char *buffer, unsigned size) {
  check_access(READ);
  if (size == 0)
    return 0;
  unsigned n = sys_read(handle, buffer, size);
  if (n == 0)
    set_eof();
  return n;
}

const Handle &File::get_handle(Mode m) {
  check_access(m);
  return handle;
}

SeekOffset File::seek(SeekOffset offset, SeekType type) {
  signal_flush_required.emit();
  SeekOffset r = sys_seek(handle, offset, type);
  // The end-of-file flag is cleared only after a successful seek. If sys_seek throws, the flag
  // stays as it was.
  eof_flag = false;
  return r;
}

SeekOffset File::tell() const {
  Handle h = handle;
  return sys_seek(h, 0, FROM_CURRENT);
}

void File::sync() {}

} // namespace IO
} // namespace Kvt
