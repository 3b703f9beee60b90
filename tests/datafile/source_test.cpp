/*
 * Tests two sources of named data items: DirectorySource, which serves the files found in one or
 * more added directories, and BuiltinSource, which serves byte buffers registered in memory. The
 * directory tests run on the ScratchTree fixture's scratch directories. Each source is attached to
 * a TestCollection and is checked two ways: through the collection's get, and directly through
 * is_loadable, open, get_names and lookup_file. Error texts are compared in full through error_of,
 * so the exception type name and the location as path:line are both part of what is checked.
 */
#include "collection_items.h"

#include "datafile/builtinsource.h"
#include "datafile/directorysource.h"
#include "datafile/except.h"
#include "io/except.h"
#include "io/seekable.h"
#include "scratchtree.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace CollectionTest;

namespace {

// Reads in 256-byte pieces until read returns 0, so a zero count is taken as the end of the data.
std::string read_all(Kvt::IO::Seekable &io) {
  std::string out;
  char buf[256];
  while (unsigned n = io.read(buf, sizeof(buf)))
    out.append(buf, n);
  return out;
}

// Gives the directory tests their own suite name while they share the fixture's scratch root,
// which is removed after each test.
class SourceTest : public ScratchTree {};

using KvtTest::error_of;

} // namespace

// data and show both hold a main.png, and replace_later, passed with the second directory, decides
// which one wins; only.png exists in data alone, so it resolves the same way in both cases.
TEST_F(SourceTest, LaterDirectoriesReplaceEarlierOnes) {
  std::string data = dir("data"), show = dir("data/show"), extra = dir("extra");
  write(data + "/main.png", "label \"data\";");
  write(data + "/only.png", "label \"only\";");
  write(show + "/main.png", "label \"show\";");
  write(extra + "/main.png", "label \"extra\";");

  struct Case {
    const char *name;
    bool replace_later;
    const char *expected;
  } cases[] = {{"replace", true, "show"}, {"keep", false, "data"}};
  for (const Case &k : cases) {
    DirectorySource src;
    src.add_directory(data);
    src.add_directory(show, k.replace_later);
    TestCollection c;
    c.add_source(src);
    EXPECT_EQ(c.get<Texture>("main.png").label, k.expected) << k.name;
    EXPECT_EQ(c.get<Texture>("only.png").label, "only") << k.name;
    Kvt::FS::Path p("unchanged");
    EXPECT_TRUE(src.lookup_file("show", p)) << "the subdirectory is an entry too";
    // The failed lookup leaves p as the successful lookup of "show" set it, so p still names the
    // show directory afterwards.
    EXPECT_FALSE(src.lookup_file("missing", p));
    EXPECT_EQ(p.str(), show) << k.name;
  }
}

// A name matches only a plain entry of an added directory. Nested paths, parent references,
// absolute paths, a leading "./", a different letter case, the empty name and "." all fail in
// is_loadable and open, and the collection reports them as key_error carrying the name.
TEST_F(SourceTest, NamesAreEntriesNeverPaths) {
  std::string data = dir("data"), sub = dir("data/sub");
  write(data + "/main.pipe", "size 1;");
  write(sub + "/x.png", "size 2;");
  write(root + "/outside.png", "size 3;");
  DirectorySource src;
  src.add_directory(data);
  TestCollection c;
  c.add_source(src);
  const CollectionItemTypeBase &t = *c.get_type<Texture2D>("");
  for (std::string name : std::vector<std::string>{"sub/x.png", "../outside.png", root + "/outside.png", "./main.pipe", "Main.pipe",
                           "MAIN.PIPE", "", "."}) {
    EXPECT_FALSE(src.is_loadable(t, name)) << name;
    EXPECT_EQ(src.open(name), nullptr) << name;
    EXPECT_EQ(error_of([&] { c.get<Texture2D>(name); }), "Kvt::key_error: " + std::string(Kvt::key_error(name).what())) << name;
  }
  // The type is not consulted for the status, only for the listing.
  EXPECT_TRUE(src.is_loadable(t, "main.pipe"));
  // The only .png file lies in sub and is not listed, so both texture listings are empty even
  // though main.pipe is loadable.
  EXPECT_EQ(src.get_names(t), std::list<std::string>());
  EXPECT_EQ(src.get_names(*c.get_type<Texture1D>("")), std::list<std::string>());
  std::unique_ptr<Kvt::IO::Seekable> raw(src.open("main.pipe"));
  ASSERT_TRUE(raw);
  EXPECT_EQ(read_all(*raw), "size 1;");
}

// A missing directory fails at once with a system_error from opendir, and the directory added
// before it stays in place.
TEST_F(SourceTest, DirectoryFailures) {
  std::string data = dir("data");
  write(data + "/bad.png", "size 1;\nsize \"x\";\n");
  write(data + "/gone.png", "");
  DirectorySource src;
  src.add_directory(data);
  EXPECT_EQ(error_of([&] { src.add_directory(root + "/nowhere"); }).rfind("Kvt::system_error: opendir: ", 0), 0u);
  TestCollection c;
  c.add_source(src);
  EXPECT_EQ(error_of([&] { c.get<Texture>("bad.png"); }),
            "Kvt::DataFile::data_error: " + data + "/bad.png:2: Kvt::DataFile::invalid_signature (size s)");
  std::remove((data + "/gone.png").c_str());
  // gone.png is deleted after the directory was added; get and open then both fail with
  // file_not_found, yet the listing below still names it, so names come from the scan made by
  // add_directory.
  EXPECT_EQ(error_of([&] { c.get<Texture>("gone.png"); }), "Kvt::IO::file_not_found: " + data + "/gone.png");
  EXPECT_EQ(error_of([&] { src.open("gone.png"); }), "Kvt::IO::file_not_found: " + data + "/gone.png");
  std::list<std::string> names;
  c.gather_names_from_sources(names, *c.get_type<Texture2D>(""));
  EXPECT_EQ(names, std::list<std::string>({"bad.png", "gone.png"}));
}

// The builtin tests need no fixture: every object lives in static buffers or string literals.
TEST(BuiltinSourceTest, Objects) {
  static const char zero_data[] = "";
  static const char with_nul[] = "size 5;\0size 6;";
  BuiltinSource src;
  TestCollection c;
  c.add_source(src);
  const CollectionItemTypeBase &t = *c.get_type<Texture2D>("");

  // Nothing held: every answer is no.
  EXPECT_FALSE(src.is_loadable(t, "a.png"));
  EXPECT_TRUE(src.get_names(t).empty());
  EXPECT_EQ(src.open("a.png"), nullptr);
  // Loading a name the source does not hold adds nothing to the collection.
  src.load(c, t, "a.png");
  EXPECT_EQ(c.get_names<Texture2D>(), std::list<std::string>());

  // A zero-length buffer still loads as a finished item with no statements, and its stream reports
  // the end on the first get.
  src.add_object("empty.png", zero_data, 0);
  EXPECT_TRUE(src.is_loadable(t, "empty.png"));
  EXPECT_TRUE(c.get<Texture2D>("empty.png").finished);
  std::unique_ptr<Kvt::IO::Seekable> io(src.open("empty.png"));
  ASSERT_TRUE(io);
  EXPECT_EQ(io->get(), -1);

  // Without a length the buffer ends at its first NUL, so short.png holds only "size 5;". With an
  // explicit length long.png keeps the NUL and everything after it.
  src.add_object("short.png", with_nul);
  src.add_object("long.png", with_nul, sizeof(with_nul) - 1);
  EXPECT_EQ(c.get<Texture>("short.png").size, 5);
  std::unique_ptr<Kvt::IO::Seekable> whole(src.open("long.png"));
  EXPECT_EQ(read_all(*whole), std::string(with_nul, sizeof(with_nul) - 1));
  EXPECT_THROW(c.get<Texture>("long.png"), data_error) << "the text form refuses the NUL byte";

  // Adding a name a second time replaces the earlier buffer.
  src.add_object("twice.png", "size 1;");
  src.add_object("twice.png", "size 2;");
  EXPECT_EQ(c.get<Texture>("twice.png").size, 2);
  // The listing comes out sorted by name, not in the order the objects were added.
  EXPECT_EQ(src.get_names(t), std::list<std::string>({"empty.png", "long.png", "short.png", "twice.png"}));
  EXPECT_TRUE(src.get_names(*c.get_type<Mesh>("")).empty());

  src.add_object("bad.png", "\n\nsize;");
  EXPECT_EQ(error_of([&] { c.get<Texture>("bad.png"); }),
            "Kvt::DataFile::data_error: bad.png:3: Kvt::DataFile::invalid_signature (size )");
}
