/*
 * Declares TimeStamp, an int64 count of microseconds since the Unix epoch, with arithmetic against
 * TimeDelta and a full set of comparisons. Stamps and deltas combine in fixed ways: a stamp plus
 * or minus a delta gives a stamp, and a stamp minus a stamp gives a delta.
 */
#ifndef KVT_CORE_TIMESTAMP_H
#define KVT_CORE_TIMESTAMP_H

#include "core/timedelta.h"

#include <cstdint>

namespace Kvt {
namespace Time {

// A point in time: microseconds since 1970-01-01 00:00:00 UTC. Zero, the
// default, stands for a time not yet set.
class TimeStamp {
public:
  constexpr TimeStamp() : usec_(0) {}
  constexpr explicit TimeStamp(std::int64_t usec) : usec_(usec) {}

  // From whole seconds since 1970-01-01 00:00:00 UTC.
  static constexpr TimeStamp from_unixtime(std::int64_t seconds) { return TimeStamp(seconds * 1000000); }

  constexpr std::int64_t raw() const { return usec_; }
  // False for zero, so a stamp of exactly 1970-01-01 00:00:00 UTC also reads as unset.
  constexpr explicit operator bool() const { return usec_ != 0; }

  constexpr TimeStamp operator+(const TimeDelta &d) const { return TimeStamp(usec_ + d.raw()); }
  constexpr TimeStamp operator-(const TimeDelta &d) const { return TimeStamp(usec_ - d.raw()); }
  // Later minus earlier is positive: from_unixtime(2) - from_unixtime(1) is one second.
  constexpr TimeDelta operator-(const TimeStamp &t) const { return TimeDelta(usec_ - t.usec_); }
  TimeStamp &operator+=(const TimeDelta &d) {
    usec_ += d.raw();
    return *this;
  }
  TimeStamp &operator-=(const TimeDelta &d) {
    usec_ -= d.raw();
    return *this;
  }

  constexpr bool operator==(const TimeStamp &t) const { return usec_ == t.usec_; }
  constexpr bool operator!=(const TimeStamp &t) const { return usec_ != t.usec_; }
  constexpr bool operator<(const TimeStamp &t) const { return usec_ < t.usec_; }
  constexpr bool operator<=(const TimeStamp &t) const { return usec_ <= t.usec_; }
  constexpr bool operator>(const TimeStamp &t) const { return usec_ > t.usec_; }
  constexpr bool operator>=(const TimeStamp &t) const { return usec_ >= t.usec_; }

private:
  std::int64_t usec_;
};

// Lets the delta come first, as in sec + t.
constexpr TimeStamp operator+(const TimeDelta &d, const TimeStamp &t) {
  return t + d;
}

} // namespace Time
} // namespace Kvt

#endif
