// The frame clock's own sleep, the one the show waits for its music with
// (every show test puts a sleep of its own in its place): measured against
// the steady clock of the standard library.

#include "demo/frameclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

using Steady = std::chrono::steady_clock;

// How long a sleep of `usec` microseconds took.
std::int64_t slept_usec(std::int64_t usec) {
  const Steady::time_point start = Steady::now();
  FrameClock::sleep(Kvt::Time::TimeDelta(usec));
  return std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - start).count();
}

// A sleep lasts at least as long as asked. A busy machine makes it longer,
// never shorter, so of a few tries the shortest is the one to judge: it
// stays far below a hundred times what was asked, where a sleep taking the
// count for milliseconds would last a thousand times as long, and one
// taking it for seconds a million times.
TEST(FrameClockSleep, LastsAsLongAsAsked) {
  for (std::int64_t usec : {1000, 3000}) {
    SCOPED_TRACE(usec);
    std::int64_t shortest = -1;
    for (int i = 0; i < 5 && (shortest < 0 || shortest >= 100 * usec); ++i) {
      const std::int64_t took = slept_usec(usec);
      EXPECT_GE(took, usec) << "woke early";
      shortest = shortest < 0 ? took : std::min(shortest, took);
    }
    EXPECT_LT(shortest, 100 * usec) << "every try slept far too long";
  }
  // Nothing to wait for: at once, however busy the machine; a wait below
  // zero is never taken as a long one.
  for (std::int64_t usec : {0, -1000, -3000000}) {
    std::int64_t shortest = -1;
    for (int i = 0; i < 5 && (shortest < 0 || shortest >= 100000); ++i) {
      const std::int64_t took = slept_usec(usec);
      shortest = shortest < 0 ? took : std::min(shortest, took);
    }
    EXPECT_LT(shortest, 100000) << usec;
  }
}

} // namespace
