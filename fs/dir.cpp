/*
 * Directory helpers built on path iteration. mkpath walks the path one prefix at a time, creating
 * missing directories. fix_case rebuilds a path by looking up each component, ignoring case, in
 * its parent's listing. realpath puts the current directory in front of relative paths.
 */
#include "fs/dir.h"

#include "core/strutils.h"
#include "fs/stat.h"

namespace Kvt {
namespace FS {

// An empty filter matches every name.
std::list<std::string> list_files(const Path &path) { return list_filtered(path, std::string()); }

void mkpath(const Path &path, int mode) {
  Path partial;
  for (Path::Iterator i = path.begin(); i != path.end(); ++i) {
    // The prefix grows one component at a time: "/a/b" gives "/", "/a", "/a/b".
    partial /= Path(*i);
    // The root needs no making.
    if (partial.size() == 1 && partial.is_absolute())
      continue;
    const Stat st = stat(partial);
    if (!st.exists)
      mkdir(partial, mode);
    else if (st.type != DIRECTORY)
      throw not_a_directory(partial);
  }
}

Path fix_case(const Path &path) {
  Path result;
  bool matching = true;
  for (Path::Iterator i = path.begin(); i != path.end(); ++i) {
    const std::string &component = *i;
    const Path piece(component);
    // A leading root or "." is copied as it is, without any listing.
    if (result.empty() && (piece.is_absolute() || component == ".")) {
      result /= piece;
      continue;
    }
    if (matching) {
      // An empty result means a relative path so far, which is listed from the current directory.
      const std::list<std::string> names = list_files(result.empty() ? Path(".") : result);
      const std::string *found = nullptr;
      // The first case-insensitive match in listing order wins, so with both "A" and "a" present,
      // the one the system lists first is taken.
      for (const std::string &name : names)
        if (Kvt::strcasecmp(name, component) == 0) {
          found = &name;
          break;
        }
      if (found) {
        result /= Path(*found);
        continue;
      }
      // Once a component names no entry, nothing below it can be listed, so the rest is appended
      // unchanged.
      matching = false;
    }
    result /= piece;
  }
  return result;
}

Path realpath(const Path &path) {
  // An absolute path comes back as it is, ".." components included; a relative one is not
  // normalised either.
  if (path.is_absolute())
    return path;
  return getcwd() / path;
}

} // namespace FS
} // namespace Kvt
