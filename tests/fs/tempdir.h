#ifndef KVT_TESTS_FS_TEMPDIR_H
#define KVT_TESTS_FS_TEMPDIR_H

// A fresh directory under the system's temporary directory for one test,
// removed with everything in it afterwards (by the shell's rm, so that the
// functions under test do not clean up after themselves). The current
// directory is restored too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class TempDir : public ::testing::Test {
protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    old_cwd = cwd;
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvtfs.XXXXXX";
    ASSERT_NE(::mkdtemp(&templ[0]), nullptr);
    char resolved[4096];
    ASSERT_NE(::realpath(templ.c_str(), resolved), nullptr);
    root = resolved;
  }

  void TearDown() override {
    ASSERT_EQ(::chdir(old_cwd.c_str()), 0);
    const std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // Writes a file of size bytes below root.
  void write_file(const std::string &rel, std::size_t size) {
    const std::string path = root + "/" + rel;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    const std::string data(size, 'x');
    ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(size));
    ::close(fd);
  }

  void make_dir(const std::string &rel) { ASSERT_EQ(::mkdir((root + "/" + rel).c_str(), 0755), 0) << rel; }

  bool present(const std::string &rel) {
    struct stat st;
    return ::lstat((root + "/" + rel).c_str(), &st) == 0;
  }

  std::string root;
  std::string old_cwd;
};

#endif
