#ifndef KVT_FS_DIRS_H
#define KVT_FS_DIRS_H

#include "fs/path.h"

#include <string>

namespace Kvt {
namespace FS {

// The places where a program keeps its files. The system directories know
// the layouts of installed programs: a program in "bin" or "sbin" beside
// "etc", "share" and "lib" (with "usr" skipped for the configuration), and a
// bundle whose program lies in "MacOS" beside "Resources". Any other program
// directory serves as all of them.

// The user's home directory; "." when there is none.
Path get_home_dir();

// The per-user data directory of the application app; "." when the user has
// no data directory. The overload without arguments takes the application's
// name.
Path get_user_data_dir(const std::string &app);
Path get_user_data_dir();

// The directory of the program file that argv0 names. The answer for the
// last argv0 is kept; the reference stays valid until a call with another
// argv0.
const Path &get_bin_dir(const std::string &argv0);

// The overloads without arguments take the application's startup command
// and name.
Path get_sys_conf_dir(const std::string &argv0);
Path get_sys_conf_dir();
Path get_sys_data_dir(const std::string &argv0, const std::string &app);
Path get_sys_data_dir();
Path get_sys_lib_dir(const std::string &argv0, const std::string &app);
Path get_sys_lib_dir();

} // namespace FS
} // namespace Kvt

#endif
