// The show over copies of the build's generated tree that each lack one
// item, one of each kind the show reads: the run (its construction, or the
// frame that first needs the item) fails with Kvt::key_error quoting the
// name. The copies are symbolic links to the tree's files, so the tree
// itself stays as it is.

#include "showrun.h"

#include "al/context.h"
#include "al/device.h"
#include "core/except.h"

#include "show_helpers.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

#ifndef KVT_SHOW_DIR
TEST(ShowRunMissingGL, NeedsTheGeneratedTree) { GTEST_SKIP() << "this build makes no show data"; }
#else

// The generated tree as "data" in a scratch directory, without one file.
struct TreeWithout {
  KvtTest::TempDir dir{"kvt-show-missing"};
  explicit TreeWithout(const std::string &missing) {
    const std::string from = std::string(KVT_SHOW_DIR) + "/data";
    for (const std::string sub : {"", "/tavunki2018.2"}) {
      if (mkdir((dir.path + "/data" + sub).c_str(), 0755) != 0)
        throw std::runtime_error("mkdir " + dir.path + "/data" + sub);
      for (const std::string &name : ShowRun::files_in(from + sub))
        if (name != missing && symlink((from + sub + "/" + name).c_str(), (dir.path + "/data" + sub + "/" + name).c_str()) != 0)
          throw std::runtime_error("symlink " + name);
    }
  }
};

struct Case {
  const char *kind;
  const char *name;
  // Where the run starts: the item a late entry needs is fetched only when
  // that entry gets there.
  float from_beat;
};

// Each item is fetched by the show's construction, or by its first frame
// (the music), or by the entry that uses it (the hologram's pipeline, when
// it is given content; a background change's program, at the change's
// end).
const Case cases[] = {
    {"font", "mail_ray_stuff-distfield.font", 0},
    {"technique", "greetings.tech", 0},
    {"program", "plasma.glsl", 0},
    {"background change's program", "shutdown.glsl", 431},
    {"pipeline", "hologram.pipe", 20},
    {"camera", "terrain2_alt.camera", 0},
    {"animation", "greet5.anim", 0},
    {"page", "moreinfo.page", 0},
    {"page image", "page_40.jpg", 0},
    {"music", "invi23.mp3", 0},
};

TEST(ShowRunMissingGL, EachKindOfItemMissingFailsNamingIt) {
  Kvt::AL::Device device;
  Kvt::AL::Context context(device);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.name);
    // Only the one file is missing.
    ASSERT_TRUE(ShowRun::files_in(std::string(KVT_SHOW_DIR) + "/data").count(c.name));
    TreeWithout tree(c.name);
    KvtTest::ShowCollection collection(tree.dir.path);
    try {
      TavunkiRuroz2 show(ShowRun::environment().get_window(), ShowRun::environment().get_context(),
                         *collection.res);
      show.enable_music();
      if (c.from_beat > 0)
        show.seek(Kvt::Time::TimeDelta(static_cast<std::int64_t>(c.from_beat * 468750)));
      show.set_fps(4);
      // Ten beats at most: far enough for every late case.
      for (unsigned frame = 0; frame < 20; ++frame)
        show.tick();
      ADD_FAILURE() << "the show ran without " << c.name;
    } catch (const Kvt::key_error &e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

#endif

} // namespace
