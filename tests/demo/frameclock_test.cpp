// The frame clock: monotonic readings that are never zero, the lead that
// frames are aimed by where nothing else is known, the median of what the
// last frames took, and the costs of each content that frames draw.

#include "demo/frameclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(FrameClock, NeverZeroNeverBackwards) {
  Kvt::Time::TimeStamp last = FrameClock::now();
  EXPECT_GT(last.raw(), 0);
  for (int i = 0; i < 1000; ++i) {
    Kvt::Time::TimeStamp t = FrameClock::now();
    EXPECT_GE(t.raw(), last.raw());
    last = t;
  }
}

// The median of the last five costs, counting frames not yet timed as
// instant, worked out here by sorting a window of five.
std::int64_t reference_lead(const std::vector<std::int64_t> &costs) {
  std::vector<std::int64_t> window(FrameClock::Lead::FRAMES, 0);
  for (std::size_t i = 0; i < costs.size(); ++i)
    window[i % window.size()] = std::max<std::int64_t>(costs[i], 0);
  std::sort(window.begin(), window.end());
  return window[window.size() / 2];
}

TEST(FrameClock, LeadIsTheMedianOfTheLastFrames) {
  const struct {
    const char *what;
    std::vector<std::int64_t> costs; // microseconds, oldest first
    std::int64_t lead;
  } cases[] = {
      {"nothing timed", {}, 0},
      {"one frame is not yet a majority", {300000}, 0},
      {"two are not", {300000, 300000}, 0},
      {"three are: the least of them", {900000, 300000, 310000}, 300000},
      {"a slow first frame moves nothing", {4000000, 50000, 60000, 55000, 52000}, 55000},
      {"one slow frame among steady ones", {40000, 40000, 40000, 40000, 40000, 2000000, 40000}, 40000},
      {"two slow frames of five", {40000, 40000, 40000, 900000, 900000}, 40000},
      {"three slow frames of five move it", {40000, 40000, 900000, 900000, 900000}, 900000},
      {"only the last five count", {900000, 900000, 900000, 20000, 20000, 20000, 20000, 20000}, 20000},
      {"a clock set back counts as none", {-500000, -500000, -500000, 30000, 30000}, 0},
  };
  for (const auto &c : cases) {
    FrameClock::Lead lead;
    for (std::int64_t cost : c.costs)
      lead.add(Kvt::Time::TimeDelta(cost));
    EXPECT_EQ(lead.get().raw(), c.lead) << c.what;
    EXPECT_EQ(lead.get().raw(), reference_lead(c.costs)) << c.what;
  }
}

// Over a long run of varied costs the lead is, after every frame, the
// median of the last five.
TEST(FrameClock, LeadFollowsALongRun) {
  FrameClock::Lead lead;
  std::vector<std::int64_t> costs;
  std::minstd_rand random(12345);
  for (int i = 0; i < 500; ++i) {
    costs.push_back(std::int64_t(random() % 700000));
    lead.add(Kvt::Time::TimeDelta(costs.back()));
    ASSERT_EQ(lead.get().raw(), reference_lead(costs)) << "after frame " << i;
  }
}

using Kvt::Time::TimeDelta;

// A content's frames are foreseen at the dearest of the last three, a draw
// while loading at twice as much.
TEST(FrameClock, CostsOfEachContent) {
  const struct {
    const char *what;
    std::int64_t seed;               // -1: none
    std::vector<std::int64_t> costs; // of frames of the content, oldest first
    std::int64_t cost;               // -1: not known
  } cases[] = {
      {"nothing", -1, {}, -1},
      {"a draw while loading, with room", 300000, {}, 600000},
      {"one frame alone may have compiled its programs", -1, {900000}, -1},
      {"of two the dearer", -1, {900000, 50000}, 900000},
      {"a draw, then a frame: the frame", 300000, {520000}, 520000},
      {"a draw too cheap, then two frames: the dearer", 100000, {310000, 300000}, 310000},
      {"the dearest of three", -1, {40000, 900000, 50000}, 900000},
      {"the draw while loading counts no more", 1000000, {300000, 310000, 320000}, 320000},
      {"nor among two", 1000000, {300000, 310000}, 310000},
      {"only the last three count", -1, {900000, 900000, 900000, 20000, 30000, 25000}, 30000},
      {"a clock set back counts as none", -1, {-500000, -500000, 30000}, 30000},
      {"all set back", -1, {-500000, -500000}, 0},
  };
  for (const auto &c : cases) {
    FrameClock::Costs costs;
    // Another content's frames change nothing.
    costs.add(0, TimeDelta(777000));
    costs.add(0, TimeDelta(777000));
    if (c.seed >= 0)
      costs.seed(3, TimeDelta(c.seed));
    for (std::int64_t cost : c.costs)
      costs.add(3, TimeDelta(cost));
    TimeDelta got(-1);
    EXPECT_EQ(costs.get(3, got), c.cost >= 0) << c.what;
    EXPECT_EQ(got.raw(), c.cost) << c.what;
    EXPECT_EQ(costs.get_or(3, TimeDelta(123)).raw(), c.cost >= 0 ? c.cost : 123) << c.what;
    EXPECT_EQ(costs.get_or(0, TimeDelta(123)).raw(), 777000) << c.what;
  }
  // Seeding again forgets the frames.
  FrameClock::Costs costs;
  for (int i = 0; i < 3; ++i)
    costs.add(1, TimeDelta(400000));
  costs.seed(1, TimeDelta(60000));
  EXPECT_EQ(costs.get_or(1, TimeDelta()).raw(), 120000);
  // What was timed, without the room.
  EXPECT_EQ(costs.get_timed_or(1, TimeDelta()).raw(), 60000);
  EXPECT_EQ(costs.get_timed_or(7, TimeDelta(5)).raw(), 5);
}

} // namespace
