// The frame clock: monotonic readings that are never zero, the lead that
// frames are aimed by, the median of what the last frames took, the costs of
// each content that frames draw and the aim they give a frame.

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

TEST(FrameClock, CostsOfEachContent) {
  const struct {
    const char *what;
    std::int64_t seed;               // -1: none
    std::vector<std::int64_t> costs; // of frames of the content, oldest first
    std::int64_t cost;               // -1: not known
  } cases[] = {
      {"nothing", -1, {}, -1},
      {"a draw while loading", 300000, {}, 300000},
      {"one frame alone may have compiled its programs", -1, {900000}, -1},
      {"of two the lower", -1, {900000, 50000}, 50000},
      {"a draw, then a frame: the frame", 300000, {520000}, 520000},
      {"a draw too cheap, then two frames: the lower", 100000, {310000, 300000}, 300000},
      {"the median of three", -1, {40000, 900000, 50000}, 50000},
      {"the draw while loading counts no more", 10000, {300000, 310000, 320000}, 310000},
      {"nor among two", 1000000, {300000, 310000}, 300000},
      {"only the last three count", -1, {900000, 900000, 900000, 20000, 30000, 25000}, 25000},
      {"a clock set back counts as none", -1, {-500000, -500000, 30000}, 0},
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
  EXPECT_EQ(costs.get_or(1, TimeDelta()).raw(), 60000);
}

// Two contents changing at 2 s and 3 s of show time: 0 (slow) from the
// start, 1 (fast) from 2 s, 0 again from 3 s, each costing what the test
// says, and a content 2 never timed from 5 s.
TEST(FrameClock, AimAtTheContentOfTheAim) {
  const std::vector<FrameClock::Change> changes = {
      {TimeDelta(0), 0}, {TimeDelta(2000000), 1}, {TimeDelta(3000000), 0}, {TimeDelta(5000000), 2}};
  FrameClock::Costs costs;
  costs.seed(0, TimeDelta(300000));
  costs.seed(1, TimeDelta(50000));
  const TimeDelta fallback(100000);
  const struct {
    const char *what;
    std::int64_t music;
    std::int64_t at, wait;
    std::size_t change;
  } cases[] = {
      {"slow content", 1000000, 1300000, 0, 0},
      {"slow up to the change", 1699999, 1999999, 0, 0},
      {"slow past the change, fast before it: wait", 1700000, 2000000, 250000, 1},
      {"the wait is what the fast content leaves", 1900000, 2000000, 50000, 1},
      {"fast from the change", 1950000, 2000000, 0, 1},
      {"fast content", 2500000, 2550000, 0, 1},
      {"fast would land past its end: slow", 2960000, 3260000, 0, 2},
      {"slow up to a content never timed", 4500000, 4800000, 0, 2},
      {"what was never timed costs the fallback", 4900000, 5000000, 0, 3},
      {"a slow aim past 5 s, the fallback's before it", 4800000, 5000000, 100000, 3},
      {"the music past every change", 7000000, 7100000, 0, 3},
  };
  for (const auto &c : cases) {
    const FrameClock::Aim aim = costs.aim(TimeDelta(c.music), changes, fallback);
    EXPECT_EQ(aim.at.raw(), c.at) << c.what;
    EXPECT_EQ(aim.wait.raw(), c.wait) << c.what;
    EXPECT_EQ(aim.change, c.change) << c.what;
  }
  // Without changes every frame draws one content, at the fallback's cost.
  EXPECT_EQ(costs.aim(TimeDelta(1000000), {}, fallback).at.raw(), 1100000);
}

// Over random contents and costs, an aim without a wait is the music plus
// the cost of the content it lands in, and no earlier change's content
// would have done; an aim that waits is a change's start, reached from the
// music after the wait with that content's cost, while the content before
// would have landed past it.
TEST(FrameClock, AimsHoldOverRandomContents) {
  std::minstd_rand random(2024);
  for (int run = 0; run < 300; ++run) {
    FrameClock::Costs costs;
    std::vector<FrameClock::Change> changes = {{TimeDelta(0), 0}};
    for (int i = 0; i < 6; ++i)
      changes.push_back({changes.back().at + TimeDelta(std::int64_t(random() % 800000)), unsigned(random() % 4)});
    for (unsigned k = 0; k < 3; ++k)
      costs.seed(k, TimeDelta(std::int64_t(random() % 600000)));
    const TimeDelta fallback(std::int64_t(random() % 600000));
    auto cost_at = [&](std::size_t i) { return costs.get_or(changes[i].content, fallback); };
    auto span_of = [&](const TimeDelta &t) {
      std::size_t i = 0;
      while (i + 1 < changes.size() && changes[i + 1].at <= t)
        ++i;
      return i;
    };
    const TimeDelta music(std::int64_t(random() % 4000000));
    const FrameClock::Aim aim = costs.aim(music, changes, fallback);
    const std::size_t first = span_of(music);
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_LT(aim.change, changes.size());
    if (!aim.wait) {
      const std::size_t i = span_of(aim.at);
      EXPECT_EQ(aim.change, i);
      EXPECT_EQ(aim.at, music + cost_at(i));
      for (std::size_t j = first; j < i; ++j)
        EXPECT_GE(music + cost_at(j), changes[j + 1].at) << "span " << j << " would have done";
    } else {
      ASSERT_GT(aim.change, first);
      EXPECT_EQ(aim.at, changes[aim.change].at);
      EXPECT_GT(aim.wait, TimeDelta());
      EXPECT_EQ(music + aim.wait + cost_at(aim.change), aim.at);
      EXPECT_GE(music + cost_at(aim.change - 1), aim.at);
    }
  }
}

} // namespace
