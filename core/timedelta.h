#ifndef KVT_CORE_TIMEDELTA_H
#define KVT_CORE_TIMEDELTA_H

#include <cstdint>
#include <type_traits>

namespace Kvt {

class LexicalConverter;

namespace Time {

// A signed span of time in microseconds.
class TimeDelta {
public:
  constexpr TimeDelta() : usec_(0) {}
  constexpr explicit TimeDelta(std::int64_t usec) : usec_(usec) {}

  // The count of microseconds.
  constexpr std::int64_t raw() const { return usec_; }

  constexpr explicit operator bool() const { return usec_ != 0; }

  constexpr TimeDelta operator-() const { return TimeDelta(-usec_); }
  constexpr TimeDelta operator+(const TimeDelta &d) const { return TimeDelta(usec_ + d.usec_); }
  constexpr TimeDelta operator-(const TimeDelta &d) const { return TimeDelta(usec_ - d.usec_); }
  TimeDelta &operator+=(const TimeDelta &d) {
    usec_ += d.usec_;
    return *this;
  }
  TimeDelta &operator-=(const TimeDelta &d) {
    usec_ -= d.usec_;
    return *this;
  }

  // Scaling by a whole number is exact; by a floating-point factor it is
  // computed in floating point and truncated toward zero (saturating at the
  // ends of the range).
  template <typename N, typename = std::enable_if_t<std::is_arithmetic_v<N>>>
  constexpr TimeDelta operator*(N n) const {
    if constexpr (std::is_integral_v<N>)
      return TimeDelta(usec_ * static_cast<std::int64_t>(n));
    else
      return TimeDelta(truncate(static_cast<long double>(usec_) * static_cast<long double>(n)));
  }

  template <typename N, typename = std::enable_if_t<std::is_arithmetic_v<N>>>
  constexpr TimeDelta operator/(N n) const {
    if constexpr (std::is_integral_v<N>)
      return TimeDelta(usec_ / static_cast<std::int64_t>(n));
    else
      return TimeDelta(truncate(static_cast<long double>(usec_) / static_cast<long double>(n)));
  }

  template <typename N, typename = std::enable_if_t<std::is_arithmetic_v<N>>>
  TimeDelta &operator*=(N n) {
    return *this = *this * n;
  }

  template <typename N, typename = std::enable_if_t<std::is_arithmetic_v<N>>>
  TimeDelta &operator/=(N n) {
    return *this = *this / n;
  }

  // The ratio of two spans, such as elapsed / Kvt::Time::sec for seconds.
  constexpr double operator/(const TimeDelta &d) const {
    return static_cast<double>(usec_) / static_cast<double>(d.usec_);
  }

  // What is left of this span after whole multiples of d, with the sign of this.
  constexpr TimeDelta operator%(const TimeDelta &d) const { return TimeDelta(usec_ % d.usec_); }

  constexpr bool operator==(const TimeDelta &d) const { return usec_ == d.usec_; }
  constexpr bool operator!=(const TimeDelta &d) const { return usec_ != d.usec_; }
  constexpr bool operator<(const TimeDelta &d) const { return usec_ < d.usec_; }
  constexpr bool operator<=(const TimeDelta &d) const { return usec_ <= d.usec_; }
  constexpr bool operator>(const TimeDelta &d) const { return usec_ > d.usec_; }
  constexpr bool operator>=(const TimeDelta &d) const { return usec_ >= d.usec_; }

private:
  static constexpr std::int64_t truncate(long double v) {
    // Converting an out-of-range value would be undefined, so clamp first;
    // NaN gives zero.
    if (!(v == v))
      return 0;
    if (v >= 9223372036854775807.0L)
      return INT64_MAX;
    if (v <= -9223372036854775808.0L)
      return INT64_MIN;
    return static_cast<std::int64_t>(v);
  }

  std::int64_t usec_;
};

template <typename N, typename = std::enable_if_t<std::is_arithmetic_v<N>>>
constexpr TimeDelta operator*(N n, const TimeDelta &d) {
  return d * n;
}

// Constant-initialised, so other static initialisers may read them whatever
// the order of initialisation.
inline constexpr TimeDelta zero(0);
inline constexpr TimeDelta usec(1);
inline constexpr TimeDelta msec(1000);
inline constexpr TimeDelta sec(1000000);
inline constexpr TimeDelta min(60000000);
inline constexpr TimeDelta hour(3600000000LL);
inline constexpr TimeDelta day(86400000000LL);
inline constexpr TimeDelta week(604800000000LL);

// Writes the text form of d: "0", "250µs", "1.500ms", "4.5s" as "4.500s",
// "1:01.250", "1-02:03:04". The converter's width, fill and alignment apply.
void operator<<(LexicalConverter &conv, const TimeDelta &d);

} // namespace Time
} // namespace Kvt

#endif
