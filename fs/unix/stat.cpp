/*
 * Fills a Stat from stat or lstat and keeps the raw owner and group ids in Private. The names are
 * resolved from those ids only when get_owner or get_group is first called. A missing file gives a
 * default Stat, which has no Private, so its names stay empty and no lookup is made. Copies
 * duplicate Private, so every Stat owns its own ids.
 */
#include "fs/stat.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"
#include "fs/unix/entrylookup.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Kvt {
namespace FS {

struct Stat::Private {
  uid_t owner;
  gid_t group;
};

Stat::Stat() {}

Stat::Stat(const Stat &other)
    : exists(other.exists), type(other.type), size(other.size), alloc_size(other.alloc_size), mtime(other.mtime),
      owner(other.owner), group(other.group), priv(other.priv ? new Private(*other.priv) : nullptr) {}

Stat &Stat::operator=(const Stat &other) {
  if (this != &other) {
    priv.reset(other.priv ? new Private(*other.priv) : nullptr);
    exists = other.exists;
    type = other.type;
    size = other.size;
    alloc_size = other.alloc_size;
    mtime = other.mtime;
    owner = other.owner;
    group = other.group;
  }
  return *this;
}

Stat::~Stat() {}

const std::string &Stat::get_owner() const {
  // resolve_names fills both names, so a later get_group finds group already set and makes no
  // second lookup.
  if (priv && owner.empty())
    resolve_names();
  return owner;
}

const std::string &Stat::get_group() const {
  if (priv && group.empty())
    resolve_names();
  return group;
}

namespace {

// The *_r lookups report a missing entry either as success with no result
// or as one of these codes.
bool no_entry(int rc) { return rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM; }

// A found entry gives its name. A missing one gives the id as decimal text, so uid 1000 with no
// entry reads "1000". Any other lookup error is thrown.
template <typename Entry, typename Id, typename Lookup>
std::string account_name(Id id, Lookup lookup, char *Entry::*name) {
  std::vector<char> buffer;
  Entry entry;
  Entry *result;
  const int rc = lookup_entry(id, lookup, entry, result, buffer);
  if (result)
    return entry.*name;
  if (no_entry(rc))
    return lexical_cast<std::string>(static_cast<unsigned long>(id));
  throw system_error("LookupAccountSid", rc);
}

} // namespace

void Stat::resolve_names() const {
  owner = account_name<passwd>(priv->owner, getpwuid_r, &passwd::pw_name);
  group = account_name<struct ::group>(priv->group, getgrgid_r, &::group::gr_name);
}

namespace {

Stat make_stat(const Path &path, bool follow) {
  struct stat st;
  const int rc = follow ? ::stat(path.str().c_str(), &st) : ::lstat(path.str().c_str(), &st);
  if (rc != 0) {
    // errno is saved at once, so that building the message cannot change it.
    const int err = errno;
    if (err == ENOENT)
      return Stat();
    throw system_error(format("CreateFile(%s)", path), err);
  }
  Stat s;
  s.exists = true;
  s.type = S_ISDIR(st.st_mode) ? DIRECTORY : REGULAR;
  s.size = st.st_size;
  // Rounds up to a multiple of 512: 1000 gives 1024, 512 stays 512, and 0 stays 0.
  s.alloc_size = (s.size + 511) & ~std::uint64_t(511);
  // The time is stored in microseconds, and the nanoseconds below one microsecond are dropped.
  s.mtime = Time::TimeStamp(std::int64_t(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000);
  s.priv.reset(new Stat::Private{st.st_uid, st.st_gid});
  return s;
}

} // namespace

Stat stat(const Path &path) { return make_stat(path, true); }

Stat lstat(const Path &path) { return make_stat(path, false); }

bool exists(const Path &path) {
  if (path.empty())
    return false;
  struct stat st;
  return ::stat(path.str().c_str(), &st) == 0;
}

} // namespace FS
} // namespace Kvt
