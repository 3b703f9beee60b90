/*
 * Finds a file by name in a list of directories, or in the directories of PATH. The first
 * directory whose joined path exists wins, and that path is passed through realpath.
 */
#include "fs/utils.h"

#include "core/strutils.h"
#include "fs/dir.h"
#include "fs/stat.h"

#include <cstdlib>
#include <stdexcept>

namespace Kvt {
namespace FS {

Path search(const std::string &name, const std::list<Path> &dirs) {
  for (const Path &dir : dirs) {
    // An absolute name replaces dir under operator/=, so it is checked as it stands in every
    // round.
    const Path candidate = dir / Path(name);
    if (exists(candidate))
      return realpath(candidate);
  }
  return Path();
}

Path path_lookup(const std::string &name) {
  const char *env = std::getenv("PATH");
  if (!env)
    throw std::logic_error("FS::path_lookup: PATH is not set");
  std::list<Path> dirs;
  for (const std::string &piece : split(env, ':'))
    dirs.emplace_back(piece);
  return search(name, dirs);
}

} // namespace FS
} // namespace Kvt
