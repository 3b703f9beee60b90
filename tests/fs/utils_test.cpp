/*
 * Tests Kvt::FS::search over a given list of directories and path_lookup over PATH. SearchTest
 * makes three directories, with "both" in "two" and "three" and "onlyone" only in "one", so each
 * result shows which directory won. It saves PATH in SetUp and restores or unsets it in TearDown
 * before TempDir removes the tree.
 */
#include "fs/dir.h"
#include "fs/utils.h"
#include "tests/fs/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using namespace Kvt::FS;

class SearchTest : public TempDir {
protected:
  void SetUp() override {
    // The base SetUp runs first, since root must exist before make_dir can work below it.
    TempDir::SetUp();
    const char *path = std::getenv("PATH");
    had_path = path != nullptr;
    if (path)
      old_path = path;
    make_dir("one");
    make_dir("two");
    make_dir("three");
    write_file("one/onlyone", 1);
    write_file("two/both", 1);
    write_file("three/both", 1);
  }
  void TearDown() override {
    if (had_path)
      ::setenv("PATH", old_path.c_str(), 1);
    else
      ::unsetenv("PATH");
    // The base TearDown runs last, after PATH is put back.
    TempDir::TearDown();
  }

  Path at(const std::string &rel) { return Path(root) / Path(rel); }

  bool had_path = false;
  std::string old_path;
};

TEST_F(SearchTest, SearchGivenDirectories) {
  const std::list<Path> dirs = {at("one"), at("two"), at("three")};
  // Directories are tried in list order and the first hit wins, so "two" beats "three".
  EXPECT_EQ(search("both", dirs).str(), root + "/two/both");
  EXPECT_EQ(search("onlyone", dirs).str(), root + "/one/onlyone");
  EXPECT_TRUE(search("none", dirs).empty());
  EXPECT_TRUE(search("both", {}).empty());
  // An empty name with no directories gives an empty Path, while with directories it throws
  // invalid_argument.
  EXPECT_TRUE(search("", {}).empty());
  EXPECT_THROW(search("", dirs), std::invalid_argument);
}

TEST_F(SearchTest, RelativeDirectoriesGiveAbsolutePaths) {
  chdir(Path(root));
  // A relative directory is resolved against the current directory, so the result is absolute.
  EXPECT_EQ(search("both", {Path("three")}).str(), root + "/three/both");
}

TEST_F(SearchTest, LookupOnThePath) {
  // Empty entries are passed over and the order is "three", "one", "two", so "both" comes from
  // "three".
  const std::string path = "::" + at("three").str() + "::" + at("one").str() + ":" + at("two").str() + ":";
  ASSERT_EQ(::setenv("PATH", path.c_str(), 1), 0);
  EXPECT_EQ(path_lookup("both").str(), root + "/three/both");
  EXPECT_EQ(path_lookup("onlyone").str(), root + "/one/onlyone");
  EXPECT_TRUE(path_lookup("none").empty());
  // The current directory is searched only when PATH names it.
  chdir(at("one"));
  ASSERT_EQ(::setenv("PATH", at("two").str().c_str(), 1), 0);
  EXPECT_TRUE(path_lookup("onlyone").empty());
  ASSERT_EQ(::setenv("PATH", (at("two").str() + ":.").c_str(), 1), 0);
  EXPECT_EQ(path_lookup("onlyone").str(), root + "/one/onlyone");
  ASSERT_EQ(::setenv("PATH", "", 1), 0);
  // An empty PATH searches nothing, not even the current directory.
  EXPECT_TRUE(path_lookup("onlyone").empty());
}

TEST_F(SearchTest, NoPathVariable) {
  ASSERT_EQ(::unsetenv("PATH"), 0);
  // An unset PATH throws logic_error, unlike an empty one, which gives an empty result.
  EXPECT_THROW(path_lookup("sh"), std::logic_error);
}

} // namespace
