#include "io/file.h"

#include "core/except.h"
#include "core/formatter.h"
#include "io/except.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kvt {
namespace IO {

namespace {

// True when the directory that would hold name exists, so that a missing
// name means the file itself is missing rather than a directory on the way.
bool parent_exists(const std::string &name) {
  std::string::size_type slash = name.rfind('/');
  if (slash == std::string::npos)
    return true;
  std::string parent = slash == 0 ? std::string("/") : name.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void File::open(const std::string &name, CreateMode create) {
  int flags = 0;
  if (mode & WRITE) {
    flags = (mode & READ) ? O_RDWR : O_WRONLY;
    if (create & CREATE)
      flags |= O_CREAT;
    if (create & TRUNCATE)
      flags |= O_TRUNC;
    if (create & EXCLUSIVE)
      flags |= O_EXCL;
  } else
    flags = O_RDONLY;
  if (!(mode & INHERITABLE))
    flags |= O_CLOEXEC;

  int fd;
  do
    fd = ::open(name.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);

  int err = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // Reading a directory would fail on every read; refuse it at once, as a
    // file that can't be opened.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      err = EISDIR;
    }
  }
  if (err == 0) {
    handle = fd;
    return;
  }
  if (err == ENOENT && parent_exists(name))
    throw file_not_found(name);
  if (err == EEXIST)
    throw file_already_exists(name);
  throw system_error(format("CreateFile(%s)", name), err);
}

} // namespace IO
} // namespace Kvt
