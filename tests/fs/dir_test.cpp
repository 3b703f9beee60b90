/*
 * Exercises the directory functions of Kvt::FS against a fresh temporary tree for each test:
 * making and removing single directories and whole paths, renaming and unlinking, listing with
 * regex filters, fixing the case of a path, the current directory, realpath and readlink. Each
 * test builds its files with TempDir's raw system calls, calls the function under test, and checks
 * the outcome through stat or through TempDir::present, which uses lstat so that a link counts as
 * present even when its target is gone. Failures are checked by message text through message_of,
 * where each expected text pairs a call name with the system's error text.
 */
#include "core/except.h"
#include "fs/dir.h"
#include "fs/stat.h"
#include "tests/common/messageof.h"
#include "tests/fs/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using KvtTest::message_of;
using namespace Kvt::FS;

class DirTest : public TempDir {
protected:
  // Joins rel below root; rel must be relative, because Path's "/" replaces the left side with an
  // absolute right side.
  Path at(const std::string &rel) { return Path(root) / Path(rel); }

  // Directory order is not fixed, so listings are sorted before they are compared with a sorted
  // literal.
  static std::vector<std::string> sorted(const std::list<std::string> &names) {
    std::vector<std::string> v(names.begin(), names.end());
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(DirTest, MakeAndRemoveOneDirectory) {
  mkdir(at("one"));
  EXPECT_EQ(stat(at("one")).type, DIRECTORY);
  // A second mkdir of an existing directory is an error, unlike mkpath, which passes over it.
  EXPECT_EQ(message_of([&] { mkdir(at("one")); }), "CreateDirectory: File exists");
  write_file("one/f", 1);
  // rmdir removes only an empty directory; the file is then removed with the raw system unlink so
  // this check does not rest on the Kvt unlink tested further down.
  EXPECT_EQ(message_of([&] { rmdir(at("one")); }), "RemoveDirectory: Directory not empty");
  ::unlink((root + "/one/f").c_str());
  rmdir(at("one"));
  EXPECT_FALSE(present("one"));
  // mkdir makes one level only, so a missing parent fails.
  EXPECT_EQ(message_of([&] { mkdir(at("no/parent")); }), "CreateDirectory: No such file or directory");
}

TEST_F(DirTest, MakePath) {
  mkpath(at("a/b/c"));
  EXPECT_EQ(stat(at("a/b/c")).type, DIRECTORY);
  // Existing directories are passed over.
  mkpath(at("a/b/c"));
  // A sibling of an existing leaf reuses the existing "a/b" and adds only "d".
  mkpath(at("a/b/d"));
  EXPECT_EQ(sorted(list_files(at("a/b"))), (std::vector<std::string>{"c", "d"}));
  write_file("a/file", 1);
  // A regular file in the middle of the path makes mkpath throw not_a_directory naming that file's
  // path, and nothing below it is made.
  try {
    mkpath(at("a/file/x/y"));
    FAIL() << "no exception";
  } catch (const not_a_directory &e) {
    EXPECT_EQ(std::string(e.what()), at("a/file").str());
  }
  EXPECT_FALSE(present("a/file/x"));
}

TEST_F(DirTest, MakeRelativePath) {
  // The changed current directory is put back by TempDir::TearDown.
  chdir(Path(root));
  mkpath(Path("r/s"));
  EXPECT_TRUE(present("r/s"));
}

// The tree has files at three depths and an empty directory, so rmpath must empty each level
// before removing it.
TEST_F(DirTest, RemovePath) {
  mkpath(at("t/a/b/c"));
  write_file("t/top", 10);
  write_file("t/a/mid", 20);
  write_file("t/a/b/c/deep", 30);
  make_dir("t/empty");
  rmpath(at("t"));
  EXPECT_FALSE(present("t"));
  write_file("plain", 1);
  // rmpath on a regular file fails at opendir and leaves the file in place.
  EXPECT_EQ(message_of([&] { rmpath(at("plain")); }), "opendir: Not a directory");
  EXPECT_TRUE(present("plain"));
  EXPECT_EQ(message_of([&] { rmpath(at("none")); }), "opendir: No such file or directory");
}

// A link inside the tree is removed as a link; what it points to survives.
TEST_F(DirTest, RemovePathKeepsWhatLinksPointTo) {
  make_dir("outside");
  write_file("outside/keep", 5);
  make_dir("outside/sub");
  write_file("outside/sub/keep2", 6);
  write_file("lonely", 3);
  mkpath(at("tree/inner"));
  ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/tree/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/tree/inner/dirlink2").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/lonely").c_str(), (root + "/tree/filelink").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/gone").c_str(), (root + "/tree/dangling").c_str()), 0);
  // rmpath must not descend into links: both directory links point at "outside", which would
  // otherwise be emptied, and the dangling link checks that a link with no target is still
  // removed.
  rmpath(at("tree"));
  EXPECT_FALSE(present("tree"));
  EXPECT_TRUE(present("outside/keep"));
  EXPECT_TRUE(present("outside/sub/keep2"));
  EXPECT_TRUE(present("lonely"));

  // The path itself being a link: the link goes, the directory stays.
  ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/toplink").c_str()), 0);
  rmpath(at("toplink"));
  EXPECT_FALSE(present("toplink"));
  EXPECT_TRUE(present("outside/keep"));
}

TEST_F(DirTest, RenameAndUnlink) {
  write_file("from", 3);
  write_file("to", 9);
  // The target already holds 9 bytes; afterwards it has the source's 3, so an existing target is
  // replaced.
  rename(at("from"), at("to"));
  EXPECT_FALSE(present("from"));
  EXPECT_EQ(stat(at("to")).size, 3u);
  EXPECT_EQ(message_of([&] { rename(at("from"), at("x")); }), "MoveFileEx: No such file or directory");
  make_dir("d");
  // rename also moves a file into another directory.
  rename(at("to"), at("d/moved"));
  EXPECT_TRUE(present("d/moved"));
  unlink(at("d/moved"));
  EXPECT_FALSE(present("d/moved"));
  // A second unlink of the same path fails instead of doing nothing.
  EXPECT_EQ(message_of([&] { unlink(at("d/moved")); }), "DeleteFile: No such file or directory");
}

TEST_F(DirTest, ListingWithFilters) {
  for (const char *name : {"banana", "ananas", "cran", "apple", ".hidden", "an"})
    write_file(name, 1);
  make_dir("subdir");
  // Names starting with a dot are listed, while "." and ".." are not.
  EXPECT_EQ(sorted(list_files(Path(root))),
            (std::vector<std::string>{".hidden", "an", "ananas", "apple", "banana", "cran", "subdir"}));
  // Plain letters match anywhere in the name, not only at its start.
  EXPECT_EQ(sorted(list_filtered(Path(root), "an")), (std::vector<std::string>{"an", "ananas", "banana", "cran"}));
  // Worked: "^[a-c][^n]" below needs a first letter from a to c and a second letter other than n,
  // so "an" and "ananas" drop out while "apple", "banana" and "cran" stay.
  EXPECT_EQ(sorted(list_filtered(Path(root), "^a")), (std::vector<std::string>{"an", "ananas", "apple"}));
  EXPECT_EQ(sorted(list_filtered(Path(root), "^\\.")), (std::vector<std::string>{".hidden"}));
  EXPECT_EQ(sorted(list_filtered(Path(root), "^[a-c][^n]")), (std::vector<std::string>{"apple", "banana", "cran"}));
  // A filter that matches nothing gives an empty list, not an error.
  EXPECT_TRUE(list_filtered(Path(root), "xyz").empty());

  make_dir("empty");
  // An empty directory lists as empty; a missing one throws.
  EXPECT_TRUE(list_files(at("empty")).empty());
  EXPECT_EQ(message_of([&] { list_files(at("none")); }), "opendir: No such file or directory");
  // A bad filter fails before the directory is looked at.
  EXPECT_THROW(list_filtered(at("none"), "("), Kvt::bad_regex);
}

// Each existing component is replaced by its spelling on disk, matched without regard to case;
// from the first component not found, the rest stays as given, as with "nothere/TEX.png". "." and
// ".." are left alone, and relative paths keep the "./" normal form.
TEST_F(DirTest, FixCase) {
  mkpath(at("Data/Sub"));
  write_file("Data/Tex.png", 1);
  write_file("Data/Sub/MIXED.Case", 1);
  chdir(Path(root));
  struct Case {
    Path in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {Path("data/tex.PNG"), "./Data/Tex.png"},
      {Path("DATA/sub/mixed.case"), "./Data/Sub/MIXED.Case"},
      {Path("data/nothere/TEX.png"), "./Data/nothere/TEX.png"},
      {Path("data"), "./Data"},
      {Path("."), "."},
      {Path("../x"), "../x"},
      {Path(root) / Path("DATA/SUB"), root + "/Data/Sub"},
      {Path(root) / Path("data/missing/sub"), root + "/Data/missing/sub"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fix_case(c.in).str(), c.out) << c.in.str();
}

TEST_F(DirTest, CurrentDirectoryAndRealpath) {
  make_dir("here");
  chdir(at("here"));
  // root comes from realpath in TempDir, so it matches the resolved current directory even when
  // the temporary directory lies behind a link.
  EXPECT_EQ(getcwd().str(), root + "/here");
  // None of these paths exists, so realpath here joins with the current directory and resolves
  // ".." by text: "./b/../c" gives ".../here/c" without looking for "b".
  EXPECT_EQ(realpath(Path("a")).str(), root + "/here/a");
  EXPECT_EQ(realpath(Path("./b/../c")).str(), root + "/here/c");
  EXPECT_EQ(realpath(Path("..")).str(), root);
  EXPECT_EQ(realpath(Path("/x/y")).str(), "/x/y");
  // An empty Path fails with the message of Path::operator[].
  EXPECT_EQ(message_of([] { realpath(Path()); }), "Path::operator[]");
  EXPECT_EQ(message_of([&] { chdir(at("none")); }), "SetCurrentDirectory: No such file or directory");
  // A failed chdir leaves the current directory where it was.
  EXPECT_EQ(getcwd().str(), root + "/here");
}

TEST_F(DirTest, ReadLink) {
  write_file("target", 1);
  ASSERT_EQ(::symlink("target", (root + "/rel").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/target").c_str(), (root + "/abs").c_str()), 0);
  // A relative link target comes back as written, in Path's normal form "./target", not resolved
  // against the link's directory.
  EXPECT_EQ(readlink(at("rel")).str(), "./target");
  EXPECT_EQ(readlink(at("abs")).str(), root + "/target");
  // readlink on a file that is not a link fails with EINVAL, and the message names the path.
  EXPECT_EQ(message_of([&] { readlink(at("target")); }), "readlink(" + at("target").str() + "): Invalid argument");
}

} // namespace
