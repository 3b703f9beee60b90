// The frame clock: monotonic readings that are never zero, and the lead that
// frames are aimed by, the median of what the last frames took.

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

} // namespace
