// The program over bad data, each case on an X server of its own with a
// window manager: a missing or damaged item, or no data at all, ends it with
// exit code 124 and a dialog that names the item, which the test reads and
// dismisses. The data the cases run on are scratch copies of the build's
// tree (links to its files, except the file a case changes): the build's
// data stays as it was, and no program is left running.

#include "tests/demo/process_helpers.h"
#include "tests/demo/showprocess_helpers.h"

#include <cstdlib>
#include <functional>

namespace {

using ProcessTest::Program;
using ProcessTest::Screen;

// The longest a case may take to fail: the show is built before the first
// frame, with every shader compiled, under the sanitizers.
const double LIMIT = 240;

const char program_title[] = "tavunkiruroz2";

class ShowFailure : public ::testing::Test {
protected:
  std::string scratch;
  std::map<std::string, unsigned long long> data_before;

  void SetUp() override {
    char dir[] = "/tmp/showfail-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scratch = dir;
    data_before = ShowTest::hash_tree(ShowTest::tree_dir + "/data");
    ASSERT_FALSE(data_before.empty()) << "no show data in " << ShowTest::tree_dir;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + scratch + "'";
    static_cast<void>(std::system(cmd.c_str()));
    EXPECT_EQ(ShowTest::hash_tree(ShowTest::tree_dir + "/data"), data_before) << "the build's data changed";
  }

  // A copy of the build's data tree in dir/data, as links to its files, but
  // without the file named by drop.
  static void link_tree(const std::string &from, const std::string &to, const std::string &drop) {
    ASSERT_EQ(mkdir(to.c_str(), 0777), 0) << to;
    for (const std::string &n : ShowTest::list_dir(from)) {
      std::string src = from + "/" + n;
      if (ShowTest::is_dir(src)) {
        link_tree(src, to + "/" + n, drop);
      } else if (n != drop) {
        ASSERT_EQ(symlink(src.c_str(), (to + "/" + n).c_str()), 0) << n;
      }
    }
  }

  std::string tree_without(const std::string &drop) {
    std::string dir = scratch + "/run";
    mkdir(dir.c_str(), 0777);
    link_tree(ShowTest::tree_dir + "/data", dir + "/data", drop);
    return dir;
  }

  // The tree with one file in place of the build's.
  std::string tree_with(const std::string &name, const std::string &bytes) {
    std::string dir = tree_without(name);
    ShowTest::write_file(dir + "/data/" + name, bytes);
    return dir;
  }

  // Runs the program in dir until its error dialog; the dialog's text.
  // The program must then end with 124.
  std::string failure(const std::string &dir, const std::vector<std::string> &args = {"-w", "320x180"}) {
    Screen screen(1280, 1024);
    EXPECT_TRUE(screen.running()) << "no X server with a window manager";
    if (!screen.running())
      return std::string();
    std::vector<unsigned long> modes = screen.modes();
    std::string text;
    {
      Program p(screen, ShowTest::program, args, {}, dir);
      text = dismiss(screen, p);
      EXPECT_EQ(p.wait(30), 124) << text << "\n" << p.errors().substr(0, 4000);
      EXPECT_EQ(ProcessTest::sanitizer_report(p.errors()), "");
    }
    // A fullscreen show that failed leaves the screen's mode as it was.
    EXPECT_EQ(screen.modes(), modes);
    EXPECT_EQ(ShowTest::running(ShowTest::program), 0u);
    return text;
  }

  std::string dismiss(Screen &screen, Program &p) {
    ::Window dialog = ProcessTest::wait_window(screen, "Uncaught exception", LIMIT);
    if (!dialog)
      return "(no dialog; the program wrote: " + p.errors().substr(0, 2000) + ")";
    std::string text = screen.property(dialog, "_KVT_MESSAGE");
    screen.key(dialog, XK_Return);
    return text;
  }
};

// The named item is missing from the data tree.
TEST_F(ShowFailure, MissingItemsAreNamed) {
  for (const char *item : {"mail_ray_stuff-distfield.font", "credits.page", "invi23.mp3"}) {
    std::string text = failure(tree_without(item));
    EXPECT_NE(text.find(item), std::string::npos) << item << ": " << text;
    std::string cmd = "rm -rf '" + scratch + "/run'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST_F(ShowFailure, ItemDroppedFromThePack) {
  const std::string item = "fade.glsl";
  std::string tree = tree_without(item);
  std::string dir = scratch + "/pack";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  std::string cmd = std::string(KVT_PACKWRITER) + " -o '" + dir + "/tavunkiparty2.kdp' '" + tree + "/data' '" + tree +
                    "/data/tavunki2018.2'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string text = failure(dir);
  EXPECT_NE(text.find(item), std::string::npos) << text;
}

TEST_F(ShowFailure, DamagedItemsAreNamed) {
  {
    // Half a JPEG.
    std::string jpeg = ShowTest::read_file(ShowTest::tree_dir + "/data/page_1.jpg");
    ASSERT_GT(jpeg.size(), 16u);
    std::string text = failure(tree_with("page_1.jpg", jpeg.substr(0, jpeg.size() / 2)));
    EXPECT_NE(text.find("page_1.jpg"), std::string::npos) << text;
    std::string cmd = "rm -rf '" + scratch + "/run'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  {
    // A statement that never ends, on the third line of a page.
    std::string page = ShowTest::read_file(ShowTest::tree_dir + "/data/cover.page");
    ASSERT_FALSE(page.empty());
    std::string bad = "// damaged\n\nrect 0 0 (;\n" + page;
    std::string text = failure(tree_with("cover.page", bad));
    EXPECT_NE(text.find("cover.page:3"), std::string::npos) << text;
  }
}

TEST_F(ShowFailure, NeitherDataNorPack) {
  std::string text = failure(scratch);
  EXPECT_NE(text.find("tavunkiparty2.kdp"), std::string::npos) << text;
}

// Without options the countdown switches to fullscreen after five seconds,
// and the show fails to build only then.
TEST_F(ShowFailure, FailureAfterTheSwitchToFullscreen) {
  std::string text = failure(tree_without("credits.page"), {});
  EXPECT_NE(text.find("credits.page"), std::string::npos) << text;
}

} // namespace
