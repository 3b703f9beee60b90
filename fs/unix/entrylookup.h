#ifndef KVT_FS_UNIX_ENTRYLOOKUP_H
#define KVT_FS_UNIX_ENTRYLOOKUP_H

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Kvt {
namespace FS {

// Runs a reentrant account lookup (getpwuid_r, getgrgid_r) with a buffer
// that grows while the system finds it too small, up to 1 MiB. Returns the
// lookup's code; result points at entry when it found one, its strings
// within buffer.
template <typename Entry, typename Id, typename Lookup>
int lookup_entry(Id id, Lookup lookup, Entry &entry, Entry *&result, std::vector<char> &buffer) {
  if (buffer.empty()) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.resize(hint > 0 ? hint : 1024);
  }
  for (;;) {
    result = nullptr;
    const int rc = lookup(id, &entry, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return rc;
  }
}

} // namespace FS
} // namespace Kvt

#endif
