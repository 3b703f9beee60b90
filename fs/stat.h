#ifndef KVT_FS_STAT_H
#define KVT_FS_STAT_H

#include "core/timestamp.h"
#include "fs/path.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Kvt {
namespace FS {

enum FileType {
  NOT_FOUND = 0,
  REGULAR = 1, // anything that is not a directory, symbolic links included
  DIRECTORY = 2
};

// The status of one file. A default Stat describes a file that does not
// exist. The owner and group names are looked up on first use.
class Stat {
public:
  struct Private;

  Stat();
  Stat(const Stat &other);
  Stat &operator=(const Stat &other);
  ~Stat();

  // Both names are resolved together, the first time either is asked for:
  // the account name, or the number as text when the system has no entry
  // for it. Empty for a file that does not exist.
  const std::string &get_owner() const;
  const std::string &get_group() const;

  bool exists = false;
  FileType type = NOT_FOUND;
  std::uint64_t size = 0;
  // size rounded up to a multiple of 512.
  std::uint64_t alloc_size = 0;
  // The time of the last write.
  Time::TimeStamp mtime;
  mutable std::string owner;
  mutable std::string group;
  // The owner and group identifiers the names are resolved from.
  std::unique_ptr<Private> priv;

private:
  void resolve_names() const;
};

// True when the path names an existing file or directory (following
// symbolic links); false for the empty path.
bool exists(const Path &path);

// The status of the file the path names, following symbolic links; a
// missing file gives a Stat with exists false. Other failures throw
// Kvt::system_error.
Stat stat(const Path &path);
// As stat, but a symbolic link is described itself (as REGULAR).
Stat lstat(const Path &path);

} // namespace FS
} // namespace Kvt

#endif
