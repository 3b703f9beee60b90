/*
 * Tests how Kvt::FS finds the home, user-data and system directories. Environment variables are
 * changed per scope through EnvVar, which puts back the previous value or absence on destruction,
 * so HOME, XDG_DATA_HOME and PATH are left as found. The system directories are derived from the
 * program's path: its own directory is the bin dir, and conf, data and lib follow from the layout
 * around it, while a bare program name is first looked up on PATH. The DirsOnDisk fixture builds a
 * small tree with "tool" files so that this PATH search runs against real files.
 */
#include "fs/dirs.h"
#include "tests/common/messageof.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using KvtTest::message_of;
using Kvt::FS::Path;

// Sets or removes an environment variable for the life of the object.
class EnvVar {
public:
  // getenv's result may change once the variable is set again, so it is copied into saved before
  // setenv or unsetenv.
  EnvVar(const char *n, const char *value) : name(n) {
    if (const char *old = std::getenv(n)) {
      had = true;
      saved = old;
    }
    // A null value unsets the variable rather than setting it empty; the tests need both cases.
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~EnvVar() {
    if (had)
      setenv(name, saved.c_str(), 1);
    else
      unsetenv(name);
  }

private:
  // The name is kept as a pointer, not copied; callers pass string literals, which outlive the
  // object.
  const char *name;
  bool had = false;
  std::string saved;
};

TEST(Dirs, HomeDir) {
  {
    EnvVar home("HOME", "/home/someone");
    EXPECT_EQ(Kvt::FS::get_home_dir().str(), "/home/someone");
  }
  // Without $HOME the password entry tells.
  passwd *entry = getpwuid(getuid());
  // Expected home with HOME unset or empty: the password entry's directory, or "." when there is
  // no entry or its directory is empty; it is passed through Path below so that "." compares in
  // normal form.
  std::string expected = entry && entry->pw_dir && *entry->pw_dir ? entry->pw_dir : ".";
  for (const char *value : {static_cast<const char *>(nullptr), ""}) {
    EnvVar home("HOME", value);
    EXPECT_EQ(Kvt::FS::get_home_dir().str(), Path(expected).str()) << (value ? "empty" : "unset");
  }
}

TEST(Dirs, UserDataDir) {
  EnvVar home("HOME", "/home/someone");
  {
    EnvVar xdg("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(Kvt::FS::get_user_data_dir("viewer").str(), "/data/xdg/viewer");
  }
  // An unset, empty or relative XDG_DATA_HOME is ignored, and the result falls back to
  // "$HOME/.local/share/<name>".
  for (const char *value : {static_cast<const char *>(nullptr), "", "relative/dir"}) {
    EnvVar xdg("XDG_DATA_HOME", value);
    EXPECT_EQ(Kvt::FS::get_user_data_dir("viewer").str(), "/home/someone/.local/share/viewer")
        << (value ? value : "unset");
  }
  // An empty application name throws invalid_argument whose message is the function's name.
  EXPECT_EQ(message_of([] { Kvt::FS::get_user_data_dir(""); }), "get_user_data_dir");
  EXPECT_THROW(Kvt::FS::get_user_data_dir(""), std::invalid_argument);
  // No application object in this process, so no name.
  EXPECT_EQ(message_of([] { Kvt::FS::get_user_data_dir(); }), "application name not known");
  EXPECT_THROW(Kvt::FS::get_user_data_dir(), std::logic_error);
}

TEST(Dirs, SystemDirsAroundTheProgram) {
  // Worked: for "/opt/app/bin/prog" the bin dir ends in "bin", so its parent "/opt/app" gets
  // "etc", "share/viewer" and "lib/viewer"; below "/usr" the conf dir is "/etc"; for "/bin" the
  // parent is the root, giving "/share/viewer". "Bin" is not recognised, so each directory falls
  // back to the program's own, while a bundle's "Contents/MacOS" puts data in
  // "Contents/Resources".
  struct Case {
    const char *program;
    const char *bin, *conf, *data, *lib;
  } cases[] = {
      {"/opt/app/bin/prog", "/opt/app/bin", "/opt/app/etc", "/opt/app/share/viewer", "/opt/app/lib/viewer"},
      {"/usr/sbin/prog", "/usr/sbin", "/etc", "/usr/share/viewer", "/usr/lib/viewer"},
      {"/usr/bin/prog", "/usr/bin", "/etc", "/usr/share/viewer", "/usr/lib/viewer"},
      {"/bin/prog", "/bin", "/etc", "/share/viewer", "/lib/viewer"},
      {"/srv/x/Bin/prog", "/srv/x/Bin", "/srv/x/Bin", "/srv/x/Bin", "/srv/x/Bin"},
      {"/Apps/V.app/Contents/MacOS/prog", "/Apps/V.app/Contents/MacOS", "/Apps/V.app/Contents/MacOS",
       "/Apps/V.app/Contents/Resources", "/Apps/V.app/Contents/MacOS"},
      {"/home/u/games/prog", "/home/u/games", "/home/u/games", "/home/u/games", "/home/u/games"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Kvt::FS::get_bin_dir(c.program).str(), c.bin) << c.program;
    EXPECT_EQ(Kvt::FS::get_sys_conf_dir(c.program).str(), c.conf) << c.program;
    EXPECT_EQ(Kvt::FS::get_sys_data_dir(c.program, "viewer").str(), c.data) << c.program;
    EXPECT_EQ(Kvt::FS::get_sys_lib_dir(c.program, "viewer").str(), c.lib) << c.program;
  }
}

TEST(Dirs, ArgumentErrors) {
  // Each empty program path or application name throws invalid_argument named after the function.
  EXPECT_EQ(message_of([] { Kvt::FS::get_sys_conf_dir(""); }), "get_sys_conf_dir");
  EXPECT_EQ(message_of([] { Kvt::FS::get_sys_data_dir("", "a"); }), "get_sys_data_dir");
  EXPECT_EQ(message_of([] { Kvt::FS::get_sys_data_dir("/bin/p", ""); }), "get_sys_data_dir");
  EXPECT_EQ(message_of([] { Kvt::FS::get_sys_lib_dir("", "a"); }), "get_sys_lib_dir");
  EXPECT_EQ(message_of([] { Kvt::FS::get_sys_lib_dir("/bin/p", ""); }), "get_sys_lib_dir");
  EXPECT_THROW(Kvt::FS::get_sys_lib_dir("", "a"), std::invalid_argument);
  // No startup information in this process.
  EXPECT_EQ(message_of([] { Kvt::FS::get_sys_conf_dir(); }), "no startup command");
  EXPECT_EQ(message_of([] { Kvt::FS::get_sys_data_dir(); }), "no startup command");
  EXPECT_EQ(message_of([] { Kvt::FS::get_sys_lib_dir(); }), "no startup command");
  EXPECT_THROW(Kvt::FS::get_sys_conf_dir(), std::logic_error);
}

class DirsOnDisk : public ::testing::Test {
protected:
  // "tool" exists in both "one/bin" and "two", so a lookup result shows which PATH entry was
  // searched first.
  void SetUp() override {
    for (const char *d : {"/one", "/one/bin", "/two"})
      ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0);
    for (const char *f : {"/one/bin/tool", "/two/tool", "/two/other"})
      std::ofstream(root + f) << "#!/bin/sh\n";
  }
  // dir must stay declared before root: members are initialised in declaration order, and root is
  // read from dir.path.
  KvtTest::TempDir dir{"kvt_dirs"};
  std::string root = dir.path;
};

TEST_F(DirsOnDisk, BareNameSearchesThePath) {
  {
    // The empty entries and the missing "none" directory are passed over, and "one/bin" wins over
    // "two"; the conf dir then follows from that bin dir as "one/etc".
    EnvVar path("PATH", ("::" + root + "/none:" + root + "/one/bin:" + root + "/two:").c_str());
    EXPECT_EQ(Kvt::FS::get_bin_dir("tool").str(), root + "/one/bin");
    EXPECT_EQ(Kvt::FS::get_sys_conf_dir("tool").str(), root + "/one/etc");
  }
  {
    // Not on the path: relative to the current directory.
    EnvVar path("PATH", (root + "/one/bin").c_str());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A name found nowhere on PATH falls back to the current directory.
    EXPECT_EQ(Kvt::FS::get_bin_dir("nowhere-to-be-found").str(), Path(cwd).str());
  }
  {
    EnvVar path("PATH", nullptr);
    // With PATH unset, a bare name cannot be searched and logic_error is thrown.
    EXPECT_THROW(Kvt::FS::get_bin_dir("needs-a-search"), std::logic_error);
  }
}

TEST_F(DirsOnDisk, AnswerIsKeptForTheSameProgramText) {
  EnvVar path("PATH", (root + "/two").c_str());
  // get_bin_dir returns a reference to a kept Path, so the same address on a later call shows the
  // answer was reused.
  const Path &first = Kvt::FS::get_bin_dir("other");
  EXPECT_EQ(first.str(), root + "/two");
  // The file moves away: the same text still gives the kept answer.
  ASSERT_EQ(std::rename((root + "/two/other").c_str(), (root + "/two/moved").c_str()), 0);
  EXPECT_EQ(&Kvt::FS::get_bin_dir("other"), &first);
  EXPECT_EQ(Kvt::FS::get_bin_dir("other").str(), root + "/two");
  // Another text replaces the answer.
  EXPECT_EQ(Kvt::FS::get_bin_dir("/x/y/z").str(), "/x/y");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The one kept answer was replaced by "/x/y/z", so "other" is searched again; it has moved out
  // of "two", so the current directory is returned.
  EXPECT_EQ(Kvt::FS::get_bin_dir("other").str(), Path(cwd).str());
}

} // namespace
