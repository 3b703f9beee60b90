// The whole show from the build's pack file alone, as the program plays it
// where no "data" directory is, with music, at a frame every two seconds in a
// 160 x 90 window: all 444 beats without a GL debug message, and every name
// it asks for an item of the type asked for.

#include "showrun.h"

#include "al/context.h"
#include "al/device.h"
#include "datafile/collection.h"
#include "io/seekable.h"

#include "show_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

#ifndef KVT_SHOW_PACK_DIR
TEST(ShowRunPackGL, NeedsTheGeneratedPack) { GTEST_SKIP() << "this build makes no show data"; }
#else

TEST(ShowRunPackGL, PlaysToTheEnd) {
  ASSERT_TRUE(ShowRun::files_in(KVT_SHOW_PACK_DIR).count("tavunkiparty2.kdp"));
  KvtTest::ShowCollection pack(KVT_SHOW_PACK_DIR);
  Kvt::AL::Device device;
  Kvt::AL::Context context(device);
  ShowRun::Recording recording;
  ShowRun::show_countdown(*pack.res);
  unsigned frames = 0;
  {
    TavunkiRuroz2 show(ShowRun::environment().get_window(), ShowRun::environment().get_context(), *pack.res);
    frames = ShowRun::play(show, 0.5f, true);
    EXPECT_TRUE(show.has_music_decoder());
  }
  // 208.125 s at a frame every two seconds, after the first frame that
  // starts it.
  EXPECT_EQ(frames, 106u);
  EXPECT_EQ(recording.record.gl_messages, "");
  // As from the tree: the same names, read from the pack.
  EXPECT_GT(recording.record.items.size(), 100u);
  for (const auto &item : recording.record.items) {
    ASSERT_NE(item.second, nullptr) << item.first << ": no item type has its suffix";
    EXPECT_TRUE(item.second->check_item_type(pack.res->get_var(item.first, nullptr))) << item.first;
  }
  for (const std::string &name : recording.record.raw) {
    std::unique_ptr<Kvt::IO::Seekable> io(pack.res->open_raw(name));
    EXPECT_TRUE(io) << name;
  }
}

#endif

} // namespace
