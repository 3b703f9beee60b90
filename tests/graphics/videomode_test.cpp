/*
 * Tests the video mode helpers. append_mode folds modes of one monitor and size whose rates are
 * close, find_mode picks by size, monitor and nearest rate within a tolerance, mode_line_rate
 * turns a clock and totals into a refresh rate, and unsupported_video_mode's message gives only
 * the size. The fixture's add sets the monitor and rate before appending, and nth returns list
 * entries by position so results can be compared as pointers.
 */
#include "graphics/display.h"
#include "graphics/monitor.h"
#include "graphics/videomode.h"

#include <gtest/gtest.h>

#include <list>

using namespace Kvt::Graphics;

namespace {

// Two outputs' worth of modes, listed the way a display lists them.
struct ModeList : ::testing::Test {
  // Modes point at these monitors, so they must outlive the list; monitors are told apart by
  // address.
  Monitor first, second;
  std::list<VideoMode> modes;

  void add(const Monitor &m, unsigned w, unsigned h, float rate) {
    VideoMode v(w, h);
    v.monitor = &m;
    v.rate = rate;
    bool appended;
    // The appended flag is ignored: a folded mode just leaves the list unchanged.
    append_mode(modes, v, appended);
  }
  // i must be below modes.size(); std::list has no indexing, so this walks from the start.
  const VideoMode *nth(unsigned i) {
    auto it = modes.begin();
    std::advance(it, i);
    return &*it;
  }
};

} // namespace

TEST_F(ModeList, MatchingFollowsSizeMonitorAndNearestRate) {
  add(first, 1920, 1080, 60);   // 0
  add(first, 1280, 720, 50);    // 1
  add(first, 1280, 720, 60);    // 2
  add(first, 800, 600, 59);     // 3
  add(first, 800, 600, 61);     // 4
  add(second, 1024, 768, 75);   // 5
  add(second, 1280, 720, 30);   // 6
  add(first, 640, 480, 0);      // 7: a mode line without a clock
  ASSERT_EQ(modes.size(), 8u);

  struct Case {
    const char *name;
    unsigned w, h;
    float rate, tolerance;
    const Monitor *monitor;
    int expected; // index into the list, -1 for none
  };
  // For example, 59.4 is 0.6 from 60 and 9.4 from 50, both over 0.5, so nothing matches. At 60,
  // modes 3 and 4 are both 1 away, and the earlier one wins.
  const Case cases[] = {
      {"rate 0 takes the first of the size", 1280, 720, 0, 0.5f, nullptr, 1},
      {"59.6 finds 60", 1280, 720, 59.6f, 0.5f, nullptr, 2},
      {"59.4 is 0.6 away", 1280, 720, 59.4f, 0.5f, nullptr, -1},
      {"bounds are inclusive", 1280, 720, 60.5f, 0.5f, nullptr, 2},
      {"tie goes to the earlier", 800, 600, 60, 1, nullptr, 3},
      {"nearest wins", 800, 600, 60.8f, 1, nullptr, 4},
      {"unknown size", 800, 601, 0, 0.5f, nullptr, -1},
      {"monitor restricts the search", 1280, 720, 0, 0.5f, &second, 6},
      {"monitor excludes other outputs", 1920, 1080, 0, 0.5f, &second, -1},
      {"other monitor's mode found without one", 1024, 768, 75, 0.5f, nullptr, 5},
      {"unknown rate matches only rate 0", 640, 480, 60, 0.5f, nullptr, -1},
      {"unknown rate with rate 0", 640, 480, 0, 0.5f, nullptr, 7},
  };
  for (const Case &c : cases) {
    VideoMode request(c.w, c.h);
    request.rate = c.rate;
    request.monitor = c.monitor;
    const VideoMode *found = find_mode(modes, request, c.tolerance);
    if (c.expected < 0)
      EXPECT_EQ(found, nullptr) << c.name;
    else
      EXPECT_EQ(found, nth(c.expected)) << c.name;
  }
}

TEST_F(ModeList, ListingCollapsesModesOfTheSameSizeAndRate) {
  add(first, 1280, 720, 60);
  add(first, 1280, 720, 60);   // another colour depth
  add(first, 1280, 720, 60.4f);
  add(first, 1280, 720, 59.5f);
  add(first, 1280, 720, 61);
  add(second, 1280, 720, 60);  // same mode on another output stays
  // 60, 60, 60.4 and 59.5 fold into the first entry; 61 and the second monitor's mode stay,
  // leaving three.
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(nth(1)->rate, 61);
  EXPECT_EQ(nth(2)->monitor, &second);
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_EQ(nth(i)->index, i);

  bool appended = true;
  VideoMode again(1280, 720);
  again.monitor = &first;
  again.rate = 60.2f;
  // A near duplicate returns the existing entry instead of a new one.
  EXPECT_EQ(append_mode(modes, again, appended), nth(0));
  EXPECT_FALSE(appended);
}

TEST(ModeLineRate, FromClockAndTotals) {
  struct Case {
    const char *name;
    unsigned long clock;
    unsigned h, v;
    bool interlace, double_scan;
    float expected;
  } cases[] = {
      {"1080p60", 148500000, 2200, 1125, false, false, 60},
      {"800x600 VESA", 40000000, 1056, 628, false, false, 60.3165f},
      {"interlaced doubles", 74250000, 2200, 1125, true, false, 60},
      {"double scan halves", 25175000, 800, 525, false, true, 29.97f},
      {"no clock", 0, 800, 525, false, false, 0},
      {"no totals", 25175000, 0, 0, false, false, 0},
  };
  // 148500000 / (2200 × 1125) = 60; for 25175000 / (800 × 525) ≈ 59.94, double scan halves it to
  // 29.97.
  for (const Case &c : cases)
    EXPECT_NEAR(mode_line_rate(c.clock, c.h, c.v, c.interlace, c.double_scan), c.expected, 0.01) << c.name;
}

TEST(UnsupportedVideoMode, MessageIsTheRequestedSize) {
  EXPECT_STREQ(unsupported_video_mode(VideoMode(1920, 1080)).what(), "1920x1080");
  VideoMode m(800, 601);
  m.rate = 75;
  EXPECT_STREQ(unsupported_video_mode(m).what(), "800x601");
}
