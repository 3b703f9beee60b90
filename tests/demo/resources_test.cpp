// Where the show's collection finds its files: the directory tree with its
// override directory, or the pack alone.

#include "demo/resources.h"

#include "gl/animation/animation.h"

#include "io/except.h"
#include "io/seekable.h"
#include "tests/common/messageof.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs in a directory of its own and comes back.
class InDirectory {
public:
  // Resources searches the current directory, so each test moves into its temporary one and the
  // destructor moves back for the tests that follow. If getcwd fails, old stays empty and the
  // chdir back is reported as failed.
  explicit InDirectory(const std::string &dir) {
    char buf[4096];
    if (getcwd(buf, sizeof buf))
      old = buf;
    if (chdir(dir.c_str()) != 0)
      ADD_FAILURE() << "chdir " << dir;
  }
  ~InDirectory() {
    if (chdir(old.c_str()) != 0)
      ADD_FAILURE() << "chdir back";
  }

private:
  std::string old;
};

// Reads the item through open_raw in 256-byte pieces until read returns 0; a null stream reads as
// (none), which keeps a missing item apart from an empty one.
std::string read_item(Resources &r, const std::string &name) {
  std::unique_ptr<Kvt::IO::Seekable> io(r.open_raw(name));
  if (!io)
    return "(none)";
  std::string text;
  char buf[256];
  while (unsigned n = io->read(buf, sizeof buf))
    text.append(buf, n);
  return text;
}

// data/tavunki2018.2 serves as the override directory: an item in both places comes from it, an
// item in one place comes from where it is.
TEST(ResourcesTest, OverrideDirectoryWins) {
  KvtTest::TempDir tmp("kvt_demo_resources");
  mkdir((tmp.path + "/data").c_str(), 0700);
  mkdir((tmp.path + "/data/tavunki2018.2").c_str(), 0700);
  KvtTest::write_file(tmp.path + "/data/both.txt", "base");
  KvtTest::write_file(tmp.path + "/data/tavunki2018.2/both.txt", "override");
  KvtTest::write_file(tmp.path + "/data/base.txt", "base only");
  KvtTest::write_file(tmp.path + "/data/tavunki2018.2/over.txt", "override only");
  // A pack beside it is not consulted.
  KvtTest::write_file(tmp.path + "/tavunkiparty2.kdp", "not a pack");
  // The move must come before Resources is built, since the constructor looks for the data then.
  InDirectory in(tmp.path);
  Resources r;
  EXPECT_EQ(read_item(r, "both.txt"), "override");
  EXPECT_EQ(read_item(r, "base.txt"), "base only");
  EXPECT_EQ(read_item(r, "over.txt"), "override only");
  EXPECT_EQ(read_item(r, "missing.txt"), "(none)");
  // These are the values the collection reports with this tree.
  EXPECT_EQ(r.get_default_texture_anisotropy(), 8.0f);
  EXPECT_TRUE(r.get_srgb_conversion());
}

TEST(ResourcesTest, PackAloneServes) {
  KvtTest::TempDir tmp("kvt_demo_resources");
  KvtTest::TempDir src("kvt_demo_pack_src");
  KvtTest::write_file(src.path + "/one.txt", "from the pack");
  // The pack writer makes the pack from src, and tmp holds no data directory, so only the pack can
  // serve.
  KvtTest::run(std::string(KVT_PACKWRITER) + " -o '" + tmp.path + "/tavunkiparty2.kdp' '" + src.path + "'");
  InDirectory in(tmp.path);
  Resources r;
  EXPECT_EQ(read_item(r, "one.txt"), "from the pack");
  EXPECT_EQ(read_item(r, "two.txt"), "(none)");
}

TEST(ResourcesTest, NeitherIsFileNotFound) {
  KvtTest::TempDir tmp("kvt_demo_resources");
  InDirectory in(tmp.path);
  try {
    Resources r;
    FAIL() << "constructed without data";
  } catch (const Kvt::IO::file_not_found &e) {
    // The message embeds the current directory, here tmp.path.
    EXPECT_EQ(std::string(e.what()), "neither the data directory \"data\" nor the pack \"tavunkiparty2.kdp\" is in "
                                     "the current directory, " +
                                         tmp.path + "; start the show where its data is");
  }
}

using KvtTest::error_of;

// An empty item file is refused with its file named, however the item is
// fetched, from the tree and from the pack; the libraries still take empty
// input. A pack that is empty, cut short or holds no files is refused when
// the collection is made.
TEST(ResourcesTest, EmptyItemsAndDamagedPacksAreRefused) {
  KvtTest::TempDir tmp("kvt_demo_resources");
  mkdir((tmp.path + "/data").c_str(), 0700);
  mkdir((tmp.path + "/data/tavunki2018.2").c_str(), 0700);
  // One empty item in the base tree, one in the override directory, and full.txt as a non-empty
  // control.
  KvtTest::write_file(tmp.path + "/data/e.anim", "");
  KvtTest::write_file(tmp.path + "/data/tavunki2018.2/e.mp3", "");
  KvtTest::write_file(tmp.path + "/data/full.txt", "x");
  {
    InDirectory in(tmp.path);
    Resources r;
    // The error names the file by the path it was found under, which is why the two fetches show
    // ./data and the override path.
    EXPECT_EQ(error_of([&] { r.get<Kvt::GL::Animation>("e.anim"); }),
              "Kvt::DataFile::data_error: ./data/e.anim: the file is empty");
    EXPECT_EQ(error_of([&] { read_item(r, "e.mp3"); }),
              "Kvt::DataFile::data_error: ./data/tavunki2018.2/e.mp3: the file is empty");
    EXPECT_EQ(read_item(r, "full.txt"), "x");
  }

  KvtTest::TempDir packed("kvt_demo_resources");
  // Both the base and override directories go into the pack, so all three items are in it under
  // their bare names.
  KvtTest::run(std::string(KVT_PACKWRITER) + " -o '" + packed.path + "/tavunkiparty2.kdp' '" + tmp.path +
               "/data' '" + tmp.path + "/data/tavunki2018.2'");
  const std::string pack = KvtTest::read_file(packed.path + "/tavunkiparty2.kdp");
  {
    InDirectory in(packed.path);
    Resources r;
    EXPECT_EQ(error_of([&] { r.get<Kvt::GL::Animation>("e.anim"); }),
              "Kvt::DataFile::data_error: tavunkiparty2.kdp/e.anim: the file is empty");
    EXPECT_EQ(error_of([&] { read_item(r, "e.mp3"); }),
              "Kvt::DataFile::data_error: tavunkiparty2.kdp/e.mp3: the file is empty");
    EXPECT_EQ(read_item(r, "full.txt"), "x");
  }

  // The pack's first line alone, with nothing after it, is the pack that holds no files.
  const std::string first_line = pack.substr(0, pack.find('\n') + 1);
  const struct {
    const char *name;
    std::string bytes;
    std::string error;
  } packs[] = {
      {"empty", "", "Kvt::DataFile::data_error: tavunkiparty2.kdp: the file is empty"},
      {"cut in its index", pack.substr(0, pack.find('\n', pack.find("e.mp3")) + 1),
       "std::out_of_range: tavunkiparty2.kdp/e.anim: the range reaches past the end of the pack"},
      {"cut in its contents", pack.substr(0, pack.size() - 1),
       "std::out_of_range: tavunkiparty2.kdp/full.txt: the range reaches past the end of the pack"},
      {"no files", first_line, "Kvt::DataFile::data_error: tavunkiparty2.kdp: the pack holds no files"},
  };
  // Each damaged copy overwrites the good pack; building the collection alone must throw, so the
  // damage is found when the pack is opened, before any item is fetched.
  for (const auto &c : packs) {
    KvtTest::write_file(packed.path + "/tavunkiparty2.kdp", c.bytes);
    InDirectory in(packed.path);
    EXPECT_EQ(error_of([] { Resources r; }), c.error) << c.name;
  }
}

} // namespace
