/*
 * Derives the program's directories from how it was started. get_bin_dir turns argv0 into the
 * executable's directory and caches the answer. The system configuration, data and library
 * directories are then chosen by the last component of that directory. The overloads without
 * arguments take the startup command and name from Application, and throw std::logic_error when
 * either is missing.
 */
#include "fs/dirs.h"

#include "core/application.h"
#include "fs/dir.h"
#include "fs/utils.h"

#include <stdexcept>

namespace Kvt {
namespace FS {

Path get_user_data_dir() {
  const std::string &name = Application::get_name();
  if (name.empty())
    throw std::logic_error("application name not known");
  return get_user_data_dir(name);
}

// A bare name such as "kvt" is searched in PATH. A name with a slash, or one PATH does not hold,
// goes to realpath. The cache is keyed by the exact text, so "./kvt" and "kvt" are looked up
// separately.
const Path &get_bin_dir(const std::string &argv0) {
  static std::string last_argv0;
  static Path last_dir;

  // Before any lookup, both statics are empty, so an empty argv0 returns the empty path without a
  // lookup.
  if (argv0 == last_argv0)
    return last_dir;

  Path exe;
  if (argv0.find('/') == std::string::npos)
    exe = path_lookup(argv0);
  if (exe.empty())
    exe = realpath(Path(argv0));

  // Cache only once everything has succeeded, so that a failed lookup is
  // not remembered as an answer.
  Path dir = dirname(exe);
  last_dir = dir;
  last_argv0 = argv0;
  return last_dir;
}

namespace {

bool is_bin(const std::string &component) { return component == "bin" || component == "sbin"; }

const char *startup_command() {
  const char *command = Application::get_startup_command();
  if (!command)
    throw std::logic_error("no startup command");
  return command;
}

} // namespace

// Example: /usr/bin goes up to /usr, skips usr to reach /, and gives /etc. /opt/x/bin gives
// /opt/x/etc.
Path get_sys_conf_dir(const std::string &argv0) {
  if (argv0.empty())
    throw std::invalid_argument("get_sys_conf_dir");
  Path dir = get_bin_dir(argv0);
  if (!is_bin(basename(dir)))
    return dir;
  dir /= Path("..");
  if (basename(dir) == "usr")
    dir /= Path("..");
  return dir / Path("etc");
}

Path get_sys_conf_dir() { return get_sys_conf_dir(startup_command()); }

Path get_sys_data_dir(const std::string &argv0, const std::string &app) {
  if (argv0.empty() || app.empty())
    throw std::invalid_argument("get_sys_data_dir");
  Path dir = get_bin_dir(argv0);
  const std::string last = basename(dir);
  // /usr/bin with app "foo" gives /usr/share/foo; a program in Contents/MacOS gives
  // Contents/Resources.
  if (is_bin(last))
    return dir / Path("..") / Path("share") / Path(app);
  if (last == "MacOS")
    return dir / Path("..") / Path("Resources");
  return dir;
}

Path get_sys_data_dir() {
  const char *command = startup_command();
  return get_sys_data_dir(command, Application::get_name());
}

Path get_sys_lib_dir(const std::string &argv0, const std::string &app) {
  if (argv0.empty() || app.empty())
    throw std::invalid_argument("get_sys_lib_dir");
  Path dir = get_bin_dir(argv0);
  if (is_bin(basename(dir)))
    return dir / Path("..") / Path("lib") / Path(app);
  return dir;
}

Path get_sys_lib_dir() {
  const char *command = startup_command();
  return get_sys_lib_dir(command, Application::get_name());
}

} // namespace FS
} // namespace Kvt
