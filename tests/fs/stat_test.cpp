/*
 * Tests Kvt::FS::stat and lstat on files made in a fresh TempDir. A Stat carries existence, type,
 * size, allocated size, modification time and owner and group names, which must come out the same
 * from copies and assignments. A missing path gives a Stat that does not exist rather than an
 * exception, while a path through a regular file throws, and exists answers false in both cases.
 */
#include "core/except.h"
#include "fs/stat.h"
#include "tests/fs/tempdir.h"

#include <grp.h>
#include <pwd.h>
#include <sys/time.h>

#include <gtest/gtest.h>

namespace {

using namespace Kvt::FS;

class StatTest : public TempDir {};

TEST_F(StatTest, SizesAndTypes) {
  struct Case {
    std::size_t size;
    std::uint64_t alloc;
  };
  // Worked: alloc_size is the size rounded up to whole 512-byte units, so 513 gives 1024, 5000
  // gives ten units or 5120, and 0 gives 0.
  const Case cases[] = {{0, 0}, {1, 512}, {511, 512}, {512, 512}, {513, 1024}, {5000, 5120}};
  for (const Case &c : cases) {
    const std::string name = "f" + std::to_string(c.size);
    write_file(name, c.size);
    const Stat st = stat(Path(root) / Path(name));
    EXPECT_TRUE(st.exists) << name;
    EXPECT_EQ(st.type, REGULAR) << name;
    EXPECT_EQ(st.size, c.size) << name;
    EXPECT_EQ(st.alloc_size, c.alloc) << name;
  }
  make_dir("d");
  const Stat dir = stat(Path(root) / Path("d"));
  EXPECT_TRUE(dir.exists);
  EXPECT_EQ(dir.type, DIRECTORY);
}

TEST_F(StatTest, MissingFile) {
  // A missing leaf and a missing directory on the way both give NOT_FOUND with zero sizes and
  // empty names, without an exception.
  for (const char *rel : {"missing", "no/such/dir"}) {
    const Stat st = stat(Path(root) / Path(rel));
    EXPECT_FALSE(st.exists) << rel;
    EXPECT_EQ(st.type, NOT_FOUND) << rel;
    EXPECT_EQ(st.size, 0u) << rel;
    EXPECT_EQ(st.alloc_size, 0u) << rel;
    EXPECT_EQ(st.get_owner(), "") << rel;
    EXPECT_EQ(st.get_group(), "") << rel;
  }
  // A default-built Stat reads the same as one for a missing path.
  const Stat def;
  EXPECT_FALSE(def.exists);
  EXPECT_EQ(def.type, NOT_FOUND);
  EXPECT_EQ(def.get_owner(), "");
}

TEST_F(StatTest, PathThroughAFileFails) {
  write_file("file", 3);
  const Path p = Path(root) / Path("file/x");
  try {
    stat(p);
    FAIL() << "no exception";
  } catch (const Kvt::system_error &e) {
    // ENOTDIR is raised as system_error, unlike a missing path; the message names the call and the
    // path.
    EXPECT_EQ(std::string(e.what()), "CreateFile(" + p.str() + "): Not a directory");
  }
}

TEST_F(StatTest, OwnerAndGroupOfOurOwnFile) {
  write_file("mine", 1);
  const Stat st = stat(Path(root) / Path("mine"));
  const passwd *pw = ::getpwuid(::geteuid());
  const group *gr = ::getgrgid(::getegid());
  ASSERT_NE(pw, nullptr);
  ASSERT_NE(gr, nullptr);
  // A copy made before the names are looked up resolves them on its own.
  const Stat copy = st;
  EXPECT_EQ(st.get_owner(), pw->pw_name);
  EXPECT_EQ(st.get_group(), gr->gr_name);
  EXPECT_EQ(copy.size, st.size);
  EXPECT_EQ(copy.get_group(), gr->gr_name);
  EXPECT_EQ(copy.get_owner(), pw->pw_name);
  Stat assigned;
  assigned = copy;
  EXPECT_EQ(assigned.get_owner(), pw->pw_name);
  EXPECT_TRUE(assigned.exists);
}

TEST_F(StatTest, OwnerWithoutAnEntryIsTheNumber) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "changing a file's owner needs root";
  write_file("foreign", 1);
  const std::string path = root + "/foreign";
  // Numbers that no account of this machine is likely to use.
  ASSERT_EQ(::chown(path.c_str(), 54321, 54322), 0);
  // Confirms that the uid really has no password entry, otherwise the expected text would be a
  // name.
  ASSERT_EQ(::getpwuid(54321), nullptr);
  const Stat st = stat(Path(path));
  // Without a password or group entry, the decimal id is returned.
  EXPECT_EQ(st.get_owner(), "54321");
  EXPECT_EQ(st.get_group(), "54322");
}

TEST_F(StatTest, ModificationTime) {
  write_file("timed", 1);
  const std::string path = root + "/timed";
  // utimes takes the access time and then the modification time; only the second is read back.
  const timeval times[2] = {{1600000000, 250000}, {1600000123, 456789}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
  // raw() counts microseconds: 1600000123 * 1000000 + 456789.
  EXPECT_EQ(stat(Path(path)).mtime.raw(), 1600000123LL * 1000000 + 456789);
}

TEST_F(StatTest, SymbolicLinks) {
  make_dir("target");
  write_file("target/inside", 7);
  ASSERT_EQ(::symlink((root + "/target").c_str(), (root + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/nowhere").c_str(), (root + "/dangling").c_str()), 0);
  const Path link = Path(root) / Path("link");
  // stat follows the link to the directory.
  EXPECT_EQ(stat(link).type, DIRECTORY);
  EXPECT_EQ(lstat(link).type, REGULAR);
  EXPECT_TRUE(lstat(link).exists);
  const Path dangling = Path(root) / Path("dangling");
  // A dangling link does not exist for stat, which follows it, but does for lstat, which looks at
  // the link.
  EXPECT_FALSE(stat(dangling).exists);
  EXPECT_TRUE(lstat(dangling).exists);
  // A path through a link to a directory reaches the file inside.
  EXPECT_EQ(stat(link / Path("inside")).size, 7u);
}

TEST_F(StatTest, Exists) {
  write_file("file", 0);
  make_dir("dir");
  EXPECT_TRUE(exists(Path(root) / Path("file")));
  EXPECT_TRUE(exists(Path(root) / Path("dir")));
  EXPECT_TRUE(exists(Path(root)));
  EXPECT_FALSE(exists(Path(root) / Path("none")));
  // exists answers false for a path through a file, where stat throws, and for an empty Path.
  EXPECT_FALSE(exists(Path(root) / Path("file/none")));
  EXPECT_FALSE(exists(Path()));
}

} // namespace
