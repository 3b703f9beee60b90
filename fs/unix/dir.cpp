#include "fs/dir.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/mutex.h"
#include "core/regex.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Kvt {
namespace FS {

namespace {

// Held around every read and change of the current directory, so that it is
// never read while another thread changes it.
Mutex &cwd_mutex() {
  static Mutex m;
  return m;
}

// Closes a directory stream however the reading ends.
class DirStream {
public:
  explicit DirStream(DIR *d) : dir(d) {}
  ~DirStream() {
    if (dir)
      ::closedir(dir);
  }
  DirStream(const DirStream &) = delete;
  DirStream &operator=(const DirStream &) = delete;

  // Every name but "." and "..", in the order the system gives them.
  template <typename Keep>
  std::list<std::string> names(Keep keep) {
    std::list<std::string> result;
    for (;;) {
      errno = 0;
      const dirent *e = ::readdir(dir);
      if (!e) {
        if (errno != 0)
          throw system_error("readdir", errno);
        return result;
      }
      const char *n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
        continue;
      if (keep(n))
        result.emplace_back(n);
    }
  }

  DIR *get() const { return dir; }

private:
  DIR *dir;
};

// Removes everything in the directory open as fd (which this takes over).
// Entries are examined without following links, and directories are
// opened relative to their parent with O_NOFOLLOW, so a link is removed as
// a link even if someone swaps a directory for one while we work.
void remove_contents(int fd) {
  DIR *d = ::fdopendir(fd);
  if (!d) {
    const int err = errno;
    ::close(fd);
    throw system_error("opendir", err);
  }
  DirStream dir(d);
  const std::list<std::string> names = dir.names([](const char *) { return true; });
  const int dfd = ::dirfd(dir.get());
  for (const std::string &name : names) {
    struct stat st;
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      throw system_error(format("CreateFile(%s)", name), errno);
    if (S_ISDIR(st.st_mode)) {
      const int child = ::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0)
        throw system_error("opendir", errno);
      remove_contents(child);
      if (::unlinkat(dfd, name.c_str(), AT_REMOVEDIR) != 0)
        throw system_error("RemoveDirectory", errno);
    } else if (::unlinkat(dfd, name.c_str(), 0) != 0) {
      throw system_error("DeleteFile", errno);
    }
  }
}

} // namespace

void mkdir(const Path &path, int mode) {
  if (::mkdir(path.str().c_str(), mode) != 0)
    throw system_error("CreateDirectory", errno);
}

void rmdir(const Path &path) {
  if (::rmdir(path.str().c_str()) != 0)
    throw system_error("RemoveDirectory", errno);
}

void rmpath(const Path &path) {
  struct stat st;
  if (::lstat(path.str().c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    unlink(path);
    return;
  }
  const int fd = ::open(path.str().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    throw system_error("opendir", errno);
  remove_contents(fd);
  rmdir(path);
}

void rename(const Path &from, const Path &to) {
  if (::rename(from.str().c_str(), to.str().c_str()) != 0)
    throw system_error("MoveFileEx", errno);
}

void unlink(const Path &path) {
  if (::unlink(path.str().c_str()) != 0)
    throw system_error("DeleteFile", errno);
}

std::list<std::string> list_filtered(const Path &path, const std::string &filter) {
  const Regex re(filter);
  DIR *d = ::opendir(path.str().c_str());
  if (!d)
    throw system_error("opendir", errno);
  DirStream dir(d);
  if (filter.empty())
    return dir.names([](const char *) { return true; });
  return dir.names([&re](const char *name) { return bool(re.match(name)); });
}

Path getcwd() {
  Mutex::Lock lock(cwd_mutex());
  std::vector<char> buffer(1024);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()))
      return Path(std::string(buffer.data()));
    if (errno != ERANGE)
      throw system_error("GetCurrentDirectory", errno);
    buffer.assign(buffer.size() * 2, 0);
  }
}

void chdir(const Path &path) {
  Mutex::Lock lock(cwd_mutex());
  if (::chdir(path.str().c_str()) != 0)
    throw system_error("SetCurrentDirectory", errno);
}

Path readlink(const Path &path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(path.str().c_str(), buffer.data(), buffer.size());
    if (n < 0)
      throw system_error(format("readlink(%s)", path), errno);
    if (std::size_t(n) < buffer.size())
      return Path(std::string(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace FS
} // namespace Kvt
