#ifndef KVT_CORE_EXACTDECIMAL_H
#define KVT_CORE_EXACTDECIMAL_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace Kvt {

// Exact conversions between decimal text and binary floating point: reading
// gives the nearest float, double or long double to the decimal value (ties
// to even), writing gives the decimal digits of the exact binary value
// (exact halves rounded away from zero). Most values take a fast path of
// 64 x 128-bit products whose error is bounded; the few whose rounding that
// bound cannot settle are decided with exact big-integer arithmetic.
class ExactDecimal {
public:
  // A decimal number taken from text: its mantissa (decimal digits with at
  // most one '.') times ten to the power exponent. The reader fills in the
  // first significant digits too, which is all the fast path needs.
  struct Number {
    const char *mantissa_begin = nullptr;
    const char *mantissa_end = nullptr;
    std::int64_t exponent = 0;
    // The first (up to 19) significant digits: the value is about
    // head * 10^head_exponent, exactly when no nonzero digit was left out.
    std::uint64_t head = 0;
    std::int64_t head_exponent = 0;
    bool truncated = false;
  };

  // The magnitude of a number, correctly rounded (to infinity when too
  // large, to zero when too small).
  static float to_float(const Number &n);
  static double to_double(const Number &n);
  static long double to_long_double(const Number &n);

  // Decimal digits of a positive finite value, without leading zeros (empty
  // for zero). Up to 40 digits live in the small buffer.
  struct Digits {
    char small[40];
    std::string large;
    const char *data = small;
    std::size_t size = 0;
  };

  // round(s * 10^k), half away from zero.
  static void scaled(long double s, std::int64_t k, Digits &out);
  // The decimal exponent f of s (10^f <= s < 10^(f + 1)) and
  // round(s * 10^(count - 1 - f)): count digits, or a one and count zeros
  // when rounding carried into a new digit.
  static void significant(long double s, std::int64_t count, std::int64_t &f, Digits &out);
};

} // namespace Kvt

#endif
