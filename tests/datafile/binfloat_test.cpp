#include "datafile/binfloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

using Kvt::DataFile::BinFloat;

namespace {

// An IEEE half-precision value from its bits, by the standard's definition.
double half_reference(std::uint16_t h) {
  int sign = h >> 15;
  int exp = (h >> 10) & 0x1F;
  int frac = h & 0x3FF;
  double v;
  if (exp == 0)
    v = std::ldexp(frac, -24);
  else if (exp == 31)
    v = frac ? NAN : HUGE_VAL;
  else
    v = std::ldexp(1024 + frac, exp - 25);
  return sign ? -v : v;
}

// What the codec makes of an IEEE value: subnormals and zeros become +0,
// NaNs become infinity with their sign, everything else is exact.
double codec_expectation(double ieee, bool subnormal_or_zero, bool sign) {
  if (subnormal_or_zero)
    return 0.0;
  if (std::isnan(ieee))
    return sign ? -HUGE_VAL : HUGE_VAL;
  return ieee;
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(BinFloatTest, Layouts) {
  const struct {
    unsigned bits;
    int e, m;
  } cases[] = {{8, 2, 5}, {16, 5, 10}, {24, 6, 17}, {32, 8, 23}, {48, 9, 38}, {64, 11, 52}};
  for (const auto &c : cases) {
    BinFloat::Info info(c.bits);
    EXPECT_EQ(info.exp_bits, c.e) << c.bits;
    EXPECT_EQ(info.mant_bits, c.m) << c.bits;
  }
  for (unsigned bits = 8; bits <= 64; ++bits) {
    BinFloat::Info info(bits);
    EXPECT_EQ(info.exp_bits + info.mant_bits + 1, static_cast<int>(bits)) << bits;
    EXPECT_GE(info.exp_bits, 2) << bits;
  }
}

TEST(BinFloatTest, HalfPrecisionExhaustive) {
  const BinFloat::Info half(16);
  for (unsigned raw = 0; raw < 0x10000; ++raw) {
    std::uint16_t h = static_cast<std::uint16_t>(raw);
    bool tiny = ((h >> 10) & 0x1F) == 0;
    double expected = codec_expectation(half_reference(h), tiny, h >> 15);
    double got = BinFloat::to_double(raw, half);
    ASSERT_TRUE(same(got, expected)) << std::hex << raw << ": " << got << " vs " << expected;
#ifdef __FLT16_MAX__
    _Float16 f16;
    std::memcpy(&f16, &h, sizeof(h));
    if (!std::isnan(static_cast<double>(f16))) {
      ASSERT_TRUE(same(half_reference(h), static_cast<double>(f16))) << std::hex << raw;
    }
#endif
    // Encoding a normal half value gives its pattern back.
    if (!tiny && ((h >> 10) & 0x1F) != 31) {
      ASSERT_EQ(BinFloat::from_double(got, half), raw) << std::hex << raw;
      // Halfway to the next larger magnitude rounds away from zero.
      std::uint16_t next = static_cast<std::uint16_t>(raw + 1);
      if (((next >> 10) & 0x1F) != 31 && (next & 0x7FFF) != 0) {
        double mid = (got + half_reference(next)) / 2;
        ASSERT_EQ(BinFloat::from_double(mid, half), next) << std::hex << raw;
      }
    }
  }
  // Beyond the largest half: infinity; below the smallest normal: +0.
  EXPECT_EQ(BinFloat::from_double(65520.0, half), 0x7C00u);
  EXPECT_EQ(BinFloat::from_double(-1e10, half), 0xFC00u);
  EXPECT_EQ(BinFloat::from_double(1e-6, half), 0u);
  EXPECT_EQ(BinFloat::from_double(-0.0, half), 0u);
  EXPECT_EQ(BinFloat::from_double(NAN, half) & 0x7C00u, 0x7C00u);
}

TEST(BinFloatTest, SingleAndDoubleMatchTheMachine) {
  const BinFloat::Info single(32), dbl(64);
  std::mt19937_64 rng(7);
  // Every exponent with a spread of mantissas, then random patterns.
  for (unsigned i = 0; i < 600000; ++i) {
    std::uint32_t raw = i < 0x20000 ? (i >> 8) << 23 | ((i & 0xFF) * 32771u & 0x7FFFFF) | (i & 1) << 31
                                    : static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &raw, sizeof(f));
    unsigned exp = (raw >> 23) & 0xFF;
    double expected = codec_expectation(f, exp == 0, raw >> 31);
    ASSERT_TRUE(same(BinFloat::to_double(raw, single), expected)) << std::hex << raw;
    if (exp != 0 && exp != 0xFF) {
      ASSERT_EQ(BinFloat::from_double(f, single), raw) << std::hex << raw;
      // Narrowing a double gives the nearest single but for exact ties,
      // which round away from zero instead of to even.
      double d = std::ldexp(static_cast<double>(rng() >> 11), -52) * (1 + (raw & 0xFFF)) * (raw >> 31 ? -1 : 1);
      float machine = static_cast<float>(d);
      std::uint32_t mbits;
      std::memcpy(&mbits, &machine, sizeof(mbits));
      double back = BinFloat::to_double(BinFloat::from_double(d, single), single);
      if (std::abs(d - static_cast<double>(machine)) != std::abs(d - back) || std::isinf(machine)) {
        ADD_FAILURE() << d << ": " << back << " vs " << machine;
        break;
      }
    }
  }
  for (unsigned i = 0; i < 600000; ++i) {
    std::uint64_t raw = rng();
    double d;
    std::memcpy(&d, &raw, sizeof(d));
    unsigned exp = (raw >> 52) & 0x7FF;
    double expected = codec_expectation(d, exp == 0, raw >> 63);
    ASSERT_TRUE(same(BinFloat::to_double(raw, dbl), expected)) << std::hex << raw;
    if (exp != 0 && exp != 0x7FF) {
      ASSERT_EQ(BinFloat::from_double(d, dbl), raw) << std::hex << raw;
    }
  }
}

TEST(BinFloatTest, ExplodeAndCompose) {
  BinFloat f = BinFloat::explode(0x3C00, BinFloat::Info(16));
  EXPECT_FALSE(f.sign);
  EXPECT_FALSE(f.infinity);
  EXPECT_EQ(f.exponent, 0);
  EXPECT_EQ(f.mantissa, 1ull << 63);
  BinFloat inf = BinFloat::explode(0xFC00, BinFloat::Info(16));
  EXPECT_TRUE(inf.sign);
  EXPECT_TRUE(inf.infinity);
  EXPECT_EQ(inf.mantissa, 0u);
  EXPECT_EQ(inf.compose(BinFloat::Info(32)), 0xFF800000u);
  // Spare bits above the sign of a 12-bit value read as a sign.
  BinFloat spare = BinFloat::explode(0x1000 | 0x3C0, BinFloat::Info(12));
  EXPECT_TRUE(spare.sign);
  // Rounding that carries into a new bit raises the exponent.
  BinFloat up = BinFloat::explode(0x3FFFFFFF, BinFloat::Info(32));
  EXPECT_EQ(up.compose(BinFloat::Info(16)), 0x4000u);
}

} // namespace
