#include "fs/dirs.h"

#include "fs/unix/entrylookup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace Kvt {
namespace FS {

namespace {

// A variable that is set but empty counts as unset.
const char *get_env(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// $HOME, else the home directory of the user's password entry; empty when
// neither is known.
std::string home_text() {
  if (const char *home = get_env("HOME"))
    return home;

  std::vector<char> buffer;
  passwd entry;
  passwd *found;
  int err = lookup_entry(getuid(), getpwuid_r, entry, found, buffer);
  if (err || !found || !found->pw_dir || !*found->pw_dir)
    return std::string();
  return found->pw_dir;
}

} // namespace

Path get_home_dir() {
  std::string home = home_text();
  return Path(home.empty() ? "." : home);
}

Path get_user_data_dir(const std::string &app) {
  if (app.empty())
    throw std::invalid_argument("get_user_data_dir");

  // A relative $XDG_DATA_HOME is invalid by its own rules and is ignored.
  const char *xdg = get_env("XDG_DATA_HOME");
  if (xdg && *xdg == '/')
    return Path(xdg) / Path(app);

  std::string home = home_text();
  if (home.empty())
    return Path(".");
  return Path(home) / Path(".local/share") / Path(app);
}

} // namespace FS
} // namespace Kvt
