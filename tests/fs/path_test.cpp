/*
 * Tests Kvt::FS::Path, which holds a path as components in a normal form, and the free functions
 * built on it. Parsing collapses repeated slashes, drops "." components, resolves ".." by text,
 * starts a relative path with "." and keeps leading ".." that cannot be resolved, while a rooted
 * path starts with the "/" component. The cases check text, size, forward and backward iteration
 * and indexing from both ends, then appending, subpaths, comparison without regard to case, text
 * output, and the helpers for names and for relations between paths.
 */
#include "fs/path.h"

#include "core/formatter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <vector>

using Kvt::FS::Path;
namespace FS = Kvt::FS;

namespace {

// Collects components through the iterator, so iteration is checked apart from str().
std::vector<std::string> components(const Path &p) {
  std::vector<std::string> out;
  for (Path::Iterator i = p.begin(); i != p.end(); ++i)
    out.push_back(*i);
  return out;
}

// Passes only when op throws invalid_argument with exactly message; a return is reported under
// name, and any other exception escapes and fails the test.
void expect_invalid(const std::function<void()> &op, const char *message, const std::string &name) {
  try {
    op();
    ADD_FAILURE() << name << ": no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), message) << name;
  }
}

TEST(Path, NormalForms) {
  // Worked: in "a/../.." the "a" and the first ".." cancel, leaving one unresolved "..", so the
  // normal form is ".." with size 1; in "/a/../.." the root stops the climb and "/" remains.
  struct Case {
    const char *text;
    const char *normal;
    unsigned size;
    std::vector<std::string> comps;
  } cases[] = {
      {"", "", 0, {}},
      {"/", "/", 1, {"/"}},
      {"///", "/", 1, {"/"}},
      {"/a/b", "/a/b", 3, {"/", "a", "b"}},
      {".", ".", 1, {"."}},
      {"a", "./a", 2, {".", "a"}},
      {"./a/b", "./a/b", 3, {".", "a", "b"}},
      {"../../a", "../../a", 3, {"..", "..", "a"}},
      {"a/b//c/", "./a/b/c", 4, {".", "a", "b", "c"}},
      {"./.", ".", 1, {"."}},
      {"a/../..", "..", 1, {".."}},
      {"../a/../..", "../..", 2, {"..", ".."}},
      {"/a/../..", "/", 1, {"/"}},
      {"//server/share", "/server/share", 3, {"/", "server", "share"}},
      {"/x/../..", "/", 1, {"/"}},
      {"a/./b/.", "./a/b", 3, {".", "a", "b"}},
      {"a/b/../c", "./a/c", 3, {".", "a", "c"}},
      // No drives here: a colon and a backslash are ordinary bytes.
      {"D:\\x\\..", "./D:\\x\\..", 2, {".", "D:\\x\\.."}},
      {"a/D:/b", "./a/D:/b", 4, {".", "a", "D:", "b"}},
      {"D:a", "./D:a", 2, {".", "D:a"}},
      {"..", "..", 1, {".."}},
      {"/..", "/", 1, {"/"}},
      {"...", "./...", 2, {".", "..."}},
  };
  for (const Case &c : cases) {
    Path p(c.text);
    EXPECT_EQ(p.str(), c.normal) << c.text;
    EXPECT_EQ(p.size(), c.size) << c.text;
    EXPECT_EQ(p.empty(), c.size == 0) << c.text;
    EXPECT_EQ(components(p), c.comps) << c.text;
    EXPECT_EQ(Path(std::string(c.text)).str(), c.normal) << c.text;
    // A normal form is a fixed point of the parser.
    EXPECT_EQ(Path(p.str()).str(), c.normal) << c.text;
    for (unsigned i = 0; i < c.size; ++i) {
      EXPECT_EQ(p[int(i)], c.comps[i]) << c.text << " [" << i << "]";
      // Negative indices count from the end: for size 3, index -3 is the first component and -1
      // the last.
      EXPECT_EQ(p[int(i) - int(c.size)], c.comps[i]) << c.text << " [" << int(i) - int(c.size) << "]";
    }
  }
}

TEST(Path, IteratesBackwards) {
  for (const char *text : {"/", "/a/b", ".", "./a/b", "../../a"}) {
    Path p(text);
    std::vector<std::string> back;
    Path::Iterator i = p.end();
    // Walks back from end() with prefix decrement, so end() must be decrementable and each step
    // must land on the same components as forward iteration.
    while (i != p.begin()) {
      --i;
      back.insert(back.begin(), *i);
    }
    EXPECT_EQ(back, components(p)) << text;
  }
  Path empty;
  EXPECT_TRUE(empty.begin() == empty.end());
}

TEST(Path, Indexing) {
  Path p("/a/b");
  EXPECT_EQ(p[0], "/");
  EXPECT_EQ(p[-1], "b");
  EXPECT_EQ(p[-3], "/");
  // Valid indices run from -size to size - 1; for "/a/b" that is -3 to 2, so 3 and -4 are just
  // outside.
  for (int bad : {3, -4, 100})
    expect_invalid([&] { p[bad]; }, "Path::operator[]", "index " + std::to_string(bad));
  expect_invalid([] { Path()[0]; }, "Path::operator[]", "empty path");
  expect_invalid([] { Path()[-1]; }, "Path::operator[]", "empty path from end");
}

TEST(Path, IsAbsolute) {
  EXPECT_TRUE(Path("/a").is_absolute());
  EXPECT_TRUE(Path("/").is_absolute());
  EXPECT_FALSE(Path("./a").is_absolute());
  EXPECT_FALSE(Path("../a").is_absolute());
  // "D:" parses as the relative "./D:", since drive letters are not recognised.
  EXPECT_FALSE(Path("D:").is_absolute());
  // An empty path has no answer and fails with the indexing message.
  expect_invalid([] { Path().is_absolute(); }, "Path::operator[]", "empty");
}

TEST(Path, Append) {
  struct Case {
    const char *left, *right, *result;
  } cases[] = {
      {"/a", "/x", "/x"},
      {"./a", "../b", "./b"},
      {"", "b", "./b"},
      {"/a", "b/c", "/a/b/c"},
      {"/a", "../..", "/"},
      {"..", "../x", "../../x"},
      {".", "..", ".."},
      {"/", "a", "/a"},
      {"data", "tavunki2018.2", "./data/tavunki2018.2"},
  };
  for (const Case &c : cases) {
    // An absolute right side replaces the left; a relative one is joined and normalised, so "/a" /
    // "../.." stops at "/" and "./a" / "../b" gives "./b".
    EXPECT_EQ((Path(c.left) / Path(c.right)).str(), c.result) << c.left << " / " << c.right;
    Path p(c.left);
    Path &same = (p /= Path(c.right));
    EXPECT_EQ(&same, &p);
    EXPECT_EQ(p.str(), c.result) << c.left << " /= " << c.right;
  }
  // Appending an empty path throws instead of leaving the left unchanged.
  expect_invalid([] { Path("/a") / Path(); }, "Path::operator[]", "appending empty");
}

TEST(Path, Subpath) {
  // Worked: "/a/b".subpath(1, 1) takes the single component "a" and makes it relative as "./a"; a
  // count of -1 takes the rest; a start at or past the size, or negative, gives an empty path; a
  // count past the end is cut, so "../../a" from 1 with count 5 gives "../a".
  struct Case {
    const char *path;
    int start, count;
    const char *result;
  } cases[] = {
      {"/a/b", 1, 1, "./a"},     {"/a/b", 0, 2, "/a"},   {"/a/b", 0, -1, "/a/b"}, {"/a/b", 2, -1, "./b"},
      {"/a/b", 3, -1, ""},       {"/a/b", -1, 2, ""},    {"./a/b", 0, 0, ""},     {"../../a", 1, 5, "../a"},
      {"./a/b/c", 2, -1, "./b/c"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Path(c.path).subpath(c.start, c.count).str(), c.result)
        << c.path << " subpath(" << c.start << ", " << c.count << ")";
}

TEST(Path, Comparisons) {
  // Equality ignores ASCII case, and "Data" normalises to "./Data", matching "./data".
  EXPECT_TRUE(Path("./Data") == Path("./data"));
  EXPECT_TRUE(Path("Data") == Path("./data"));
  EXPECT_FALSE(Path("./Data") != Path("data"));
  EXPECT_TRUE(Path("/a") < Path("/B"));
  EXPECT_TRUE(Path("/b") > Path("/A"));
  // Ordering ignores case too: "/a" sorts before "/B", and neither of "/a" and "/A" is less than
  // the other.
  EXPECT_FALSE(Path("/a") < Path("/A"));
  // High bytes keep their case.
  EXPECT_FALSE(Path("/\xc4") == Path("/\xe4"));
  // std::map uses this order, so keys differing only in case name the same entry.
  std::map<Path, int> m;
  m[Path("/X/y")] = 1;
  EXPECT_EQ(m.count(Path("/x/Y")), 1u);
}

TEST(Path, TextOutput) {
  std::ostringstream out;
  out << Path("a//b");
  EXPECT_EQ(out.str(), "./a/b");
  // Kvt::format accepts a Path for "%s" and prints its normal form.
  EXPECT_EQ(Kvt::format("file %s", Path("/x/y")), "file /x/y");
}

TEST(PathFunctions, BasenameAndDirname) {
  struct Case {
    const char *path, *base, *dir;
  } cases[] = {
      {"./a", "a", "."},  {"..", "..", "."},  {"/a", "a", "/"},         {"/", "/", "/"},
      {"", "", ""},       {".", ".", "."},    {"/a/b/c.txt", "c.txt", "/a/b"}, {"../../a", "a", "../.."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FS::basename(Path(c.path)), c.base) << c.path;
    EXPECT_EQ(FS::dirname(Path(c.path)).str(), c.dir) << c.path;
  }
}

TEST(PathFunctions, BasepartAndExtpart) {
  struct Case {
    const char *name, *base, *ext;
  } cases[] = {
      {"a.tar.gz", "a.tar", ".gz"}, {".hidden", "", ".hidden"}, {"noext", "noext", ""},
      {"dir.d/file", "dir", ".d/file"}, {"x.", "x", "."}, {"", "", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FS::basepart(c.name), c.base) << c.name;
    EXPECT_EQ(FS::extpart(c.name), c.ext) << c.name;
  }
}

TEST(PathFunctions, Relations) {
  struct Rel {
    const char *path, *base, *result;
  } rels[] = {
      {"/a/b/c", "/a/d", "../b/c"}, {"/a/b", "/a", "./b"},   {"/a", "/a", ""},
      {"/a", "/a/b/c", "../.."},    {"./x/y", "./x", "./y"}, {"/a/B", "/a/b", "../B"},
  };
  for (const Rel &c : rels)
    EXPECT_EQ(FS::relative(Path(c.path), Path(c.base)).str(), c.result) << c.path << " from " << c.base;
  // Mixing an absolute and a relative path throws.
  expect_invalid([] { FS::relative(Path("/a"), Path("./a")); }, "FS::relative", "mixed");
  expect_invalid([] { FS::relative(Path(), Path("./a")); }, "Path::operator[]", "empty");

  struct Anc {
    const char *a, *b, *result;
  } ancs[] = {
      {"./a/b", "./a/c", "./a"}, {"/a", "./a", ""}, {"/a/b", "/a/b/c", "/a/b"}, {"/x", "/y", "/"}, {"", "/a", ""},
  };
  for (const Anc &c : ancs)
    EXPECT_EQ(FS::common_ancestor(Path(c.a), Path(c.b)).str(), c.result) << c.a << " and " << c.b;

  struct Depth {
    const char *path, *ancestor;
    int depth;
  } depths[] = {
      {"/a/b/c", "/a", 2}, {"/a", "/a", 0}, {"/a", "/a/b", -1}, {"/A/b", "/a", -1}, {"./a/b", ".", 2}, {"/a", "/", 1},
  };
  for (const Depth &c : depths)
    EXPECT_EQ(FS::descendant_depth(Path(c.path), Path(c.ancestor)), c.depth) << c.path << " below " << c.ancestor;
  expect_invalid([] { FS::descendant_depth(Path("/a"), Path("a")); }, "FS::descendant_depth", "mixed");
}

} // namespace
