#ifndef KVT_FS_UTILS_H
#define KVT_FS_UTILS_H

#include "fs/path.h"

#include <list>
#include <string>

namespace Kvt {
namespace FS {

// The first of dirs that holds name, as the absolute path of name in it; the
// empty path when none does.
Path search(const std::string &name, const std::list<Path> &dirs);
// search over the directories of the environment variable "PATH" (split at
// ':', empty pieces dropped). No suffix is added to name, and the current
// directory is searched only when PATH names it. Throws std::logic_error
// when PATH is not set.
Path path_lookup(const std::string &name);

} // namespace FS
} // namespace Kvt

#endif
