#ifndef KVT_FS_DIR_H
#define KVT_FS_DIR_H

#include "fs/path.h"

#include <list>
#include <stdexcept>
#include <string>

namespace Kvt {
namespace FS {

// A path that had to be a directory is something else; the message is the
// path.
class not_a_directory : public std::runtime_error {
public:
  explicit not_a_directory(const Path &path) : std::runtime_error(path.str()) {}
};

// Creates one directory with the given permission bits (less the umask).
void mkdir(const Path &path, int mode = 0777);
// Creates every missing directory along the path; existing ones are passed
// over. A component that exists and is not a directory throws
// not_a_directory with the path up to it.
void mkpath(const Path &path, int mode = 0777);
// Removes one empty directory.
void rmdir(const Path &path);
// Removes a directory with everything below it. Symbolic links are removed
// themselves, never followed, also when the path itself is one. A failure
// stops at once and leaves what was not yet removed.
void rmpath(const Path &path);
// Renames or moves a file, replacing an existing target.
void rename(const Path &from, const Path &to);
// Deletes a file.
void unlink(const Path &path);

// The names in a directory (never "." or "..") that the regular expression
// filter matches somewhere, in the order the system gives them. A bad filter
// throws Kvt::bad_regex before the directory is touched.
std::list<std::string> list_filtered(const Path &path, const std::string &filter);
// Every name in a directory.
std::list<std::string> list_files(const Path &path);

// The path with each component spelled as the directory entry it names
// (compared without regard to ASCII case). From the first component that
// names no entry on, the rest is left as it is.
Path fix_case(const Path &path);

Path getcwd();
void chdir(const Path &path);
// The absolute form of the path: a relative one is appended to the current
// directory. Nothing but the current directory is looked up; the path need
// not exist.
Path realpath(const Path &path);
// The target of a symbolic link.
Path readlink(const Path &path);

} // namespace FS
} // namespace Kvt

#endif
