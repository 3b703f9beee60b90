/*
 * Tests for the microsecond time types. They cover the TimeDelta constants and arithmetic,
 * including saturation when a floating factor overflows, TimeStamp arithmetic, conversion from
 * 100-nanosecond file times, now() against the system clock, a sleep that truncates to whole
 * milliseconds and survives signals, and the text form printed through Kvt::format. Timing checks
 * measure with steady_clock and judge the shortest of several runs, so a busy scheduler can only
 * make runs longer, never pass a wrong result.
 */
#include "core/formatter.h"
#include "core/lexicalconverter.h"
#include "core/time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

using Kvt::Time::TimeDelta;
using Kvt::Time::TimeStamp;

// Read by a static initialiser of this program: the constants must already
// hold their values whatever the order in which the program's files start.
const std::int64_t minute_at_start = Kvt::Time::min.raw();

TEST(Time, Constants) {
  // static_assert compiles only if week.raw() is a constant expression: 7 * 86400 * 10^6 =
  // 604800000000.
  static_assert(Kvt::Time::week.raw() == 604800000000LL, "constant-initialised");
  struct Case {
    const char *name;
    TimeDelta value;
    std::int64_t usec;
  };
  const Case cases[] = {
      {"zero", Kvt::Time::zero, 0},           {"usec", Kvt::Time::usec, 1},
      {"msec", Kvt::Time::msec, 1000},        {"sec", Kvt::Time::sec, 1000000},
      {"min", Kvt::Time::min, 60000000},      {"hour", Kvt::Time::hour, 3600000000LL},
      {"day", Kvt::Time::day, 86400000000LL}, {"week", Kvt::Time::week, 604800000000LL},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.value.raw(), c.usec) << c.name;
  EXPECT_EQ(minute_at_start, 60000000);
}

TEST(Time, Arithmetic) {
  using namespace Kvt::Time;
  EXPECT_EQ((1999 * usec).raw(), 1999);
  EXPECT_EQ((sec + msec).raw(), 1001000);
  EXPECT_EQ((sec - msec).raw(), 999000);
  EXPECT_EQ((-sec).raw(), -1000000);
  EXPECT_EQ((sec * 1.5).raw(), 1500000);
  EXPECT_EQ((usec * 1.9).raw(), 1);
  EXPECT_EQ((usec * -1.9).raw(), -1);
  EXPECT_EQ((sec / 3.0).raw(), 333333);
  EXPECT_EQ((-sec / 3.0).raw(), -333333);
  EXPECT_EQ((min / 128.0f).raw(), 468750);
  EXPECT_EQ((min / 120.0f).raw(), 500000);
  EXPECT_EQ((sec / 3).raw(), 333333);
  EXPECT_DOUBLE_EQ(TimeDelta(2500000) / sec, 2.5);
  EXPECT_EQ((week * 1e30).raw(), INT64_MAX);
  EXPECT_EQ((week * -1e30).raw(), INT64_MIN);
  EXPECT_LT(msec, sec);
  EXPECT_GE(sec, sec);
  EXPECT_NE(sec, msec);
  TimeDelta d = sec;
  d += msec;
  d -= usec;
  d *= 2;
  // (1000000 + 1000 - 1) * 2 = 2001998.
  EXPECT_EQ(d.raw(), 2001998);
  EXPECT_EQ((TimeDelta(61250000) % min).raw(), 1250000);

  TimeStamp a(1000);
  TimeStamp b = a + sec;
  EXPECT_EQ(b.raw(), 1001000);
  EXPECT_EQ((b - a).raw(), 1000000);
  EXPECT_EQ((b - sec), a);
  EXPECT_LT(a, b);
  // A default TimeStamp tests false, while TimeStamp(1000) tests true.
  EXPECT_FALSE(TimeStamp());
  EXPECT_TRUE(a);
  // from_unixtime takes whole seconds: 2 becomes 2000000 µs.
  EXPECT_EQ(TimeStamp::from_unixtime(2).raw(), 2000000);
}

// File times count 100 ns ticks, so the offset from epoch is divided by 10, truncating toward
// zero: epoch + 9 gives 0, and epoch - 10 gives -1. Raw 0 lands 11644473600 seconds before 1970.
TEST(Time, FileTimeConversion) {
  const std::int64_t epoch = 116444736000000000LL;  // 1970-01-01 as a file time
  struct Case {
    std::int64_t filetime, usec;
  };
  const Case cases[] = {
      {epoch, 0}, {epoch + 1, 0}, {epoch + 9, 0}, {epoch + 10, 1}, {epoch - 10, -1}, {0, -11644473600000000LL},
      // 2001-09-09 01:46:40 UTC is 10^9 seconds after the epoch.
      {epoch + 10000000000000000LL, 1000000000000000LL},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::Time::filetime_to_timestamp(c.filetime).raw(), c.usec) << c.filetime;
}

TEST(Time, NowFollowsTheSystemClock) {
  std::int64_t before = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  TimeStamp t = Kvt::Time::now();
  std::int64_t after = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // The stamp must fall between two system_clock readings taken around it.
  EXPECT_GE(t.raw(), before);
  EXPECT_LE(t.raw(), after);
}

TEST(Time, SleepTruncatesToMilliseconds) {
  using namespace Kvt::Time;
  struct Case {
    TimeDelta d;
    std::int64_t min_usec, max_usec;
  };
  // 999 µs truncates to a 0 ms sleep, so some run must finish within 900 µs. 1999 µs truncates to
  // 1 ms, so runs take at least 1000 µs and the best one stays under 1900. A negative delay sleeps
  // like zero.
  const Case cases[] = {
      {999 * usec, 0, 900},
      {-sec, 0, 900},
      {1999 * usec, 1000, 1900},
      {30 * msec, 30000, 500000},
  };
  for (const Case &c : cases) {
    // The shortest of the runs shows the truncation even when a loaded
    // machine wakes many sleepers late: a sleep that didn't truncate is never
    // that short, so runs go on until one is, within a deadline.
    std::int64_t shortest = INT64_MAX;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // There are at least ten runs, then more only while no run has come in under max_usec, giving
    // up 20 s after the start.
    for (int run = 0; run < 10 || (shortest > c.max_usec && std::chrono::steady_clock::now() < give_up); ++run) {
      auto start = std::chrono::steady_clock::now();
      Kvt::Time::sleep(c.d);
      std::int64_t took =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
      EXPECT_GE(took, c.min_usec) << c.d.raw();
      shortest = std::min(shortest, took);
    }
    EXPECT_LE(shortest, c.max_usec) << c.d.raw();
  }
}

void ignore_signal(int) {}

TEST(Time, SleepResumesAfterSignals) {
  // sa_flags stays zero, so each of the five signals, about 10 ms apart, interrupts the sleep; the
  // sleep must still last the full 100 ms.
  struct sigaction action = {};
  action.sa_handler = ignore_signal;
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  pthread_t sleeper = pthread_self();
  std::thread interrupter([sleeper] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pthread_kill(sleeper, SIGUSR1);
    }
  });
  auto start = std::chrono::steady_clock::now();
  Kvt::Time::sleep(100 * Kvt::Time::msec);
  auto took = std::chrono::steady_clock::now() - start;
  interrupter.join();
  // The old SIGUSR1 handler is restored so later tests see the process as before.
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(took, std::chrono::milliseconds(100));
}

TEST(Time, TextForm) {
  struct Case {
    std::int64_t usec;
    const char *text;
  };
  // Below 1 ms the text uses the micro sign, and from 1 ms on the units are ms, s, m:ss, h:mm:ss
  // and then a day count before '-'. The fraction shows three digits when it is whole milliseconds
  // and six otherwise: 4500000 gives "4.500s", 4000001 gives "4.000001s". Zero prints as a bare
  // "0".
  const Case cases[] = {
      {0, "0"},
      {999, "999\xc2\xb5s"},
      {-1, "-1\xc2\xb5s"},
      {-250, "-250\xc2\xb5s"},
      {1000, "1ms"},
      {1500, "1.500ms"},
      {1001, "1.001ms"},
      {999999, "999.999ms"},
      {4000000, "4s"},
      {4500000, "4.500s"},
      {4000001, "4.000001s"},
      {1000001, "1.000001s"},
      {59999999, "59.999999s"},
      {60000000, "1:00"},
      {61250000, "1:01.250"},
      {3600000000LL, "1:00:00"},
      {3599000000LL, "59:59"},
      {86400000000LL + 2 * 3600000000LL + 3 * 60000000LL + 4000000, "1-02:03:04"},
      {86400000000LL, "1-00:00:00"},
      {86400000000LL + 5, "1-00:00:00.000005"},
      {-90000000, "-1:30"},
      {-86400000000LL, "-1-00:00:00"},
      {INT64_MAX, "106751991-04:00:54.775807"},
      {INT64_MIN, "-106751991-04:00:54.775808"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::format("%s", TimeDelta(c.usec)), c.text) << c.usec;
}

TEST(Time, TextFormTakesWidthAndAlignment) {
  // %s applies the width and the '-' alignment to the whole text form.
  EXPECT_EQ(Kvt::format("[%8s]", Kvt::Time::sec * 4), "[      4s]");
  EXPECT_EQ(Kvt::format("[%-6s]", Kvt::Time::msec), "[1ms   ]");
  // The micro sign counts as it is stored: two bytes.
  EXPECT_EQ(Kvt::format("%d", 5 * Kvt::Time::usec), "5\xc2\xb5s");
}

} // namespace
