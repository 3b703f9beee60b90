// Number text against the C library as an independent oracle: glibc's strtod
// and strtof read correctly rounded, and its printf writes the digits of the
// exact binary value. The one rule of ours that differs is at exact halves,
// which we round away from zero where glibc rounds to even.

#include "core/fmt.h"
#include "core/lexicalconverter.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using Kvt::Fmt;

namespace {

std::uint64_t bits_of(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

std::string c_format(const char *format, double v) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, format, v);
  if (n < int(sizeof buf))
    return std::string(buf, std::size_t(n));
  std::string big(std::size_t(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), format, v);
  big.resize(std::size_t(n));
  return big;
}

std::string c_format_rounding(const char *format, double v, int mode) {
  std::fesetround(mode);
  std::string s = c_format(format, v);
  std::fesetround(FE_TONEAREST);
  return s;
}

// Whether v is exactly half-way between two texts of the format: the exact
// digits after the last one written are a five and zeros only. The exact
// expansion comes from glibc with enough digits to hold it whole.
bool exact_half(double v, const std::string &format) {
  const char type = format.back();
  const std::size_t dot = format.find('.');
  const int precision = dot == std::string::npos ? 6 : std::atoi(format.c_str() + dot + 1);
  std::string digits; // the exact digits, and how many of them are written
  std::size_t keep;
  if (type == 'f') {
    const std::string exact = c_format("%.1100f", v);
    const std::size_t point = exact.find('.');
    digits = exact.substr(0, point) + exact.substr(point + 1);
    keep = point + std::size_t(precision);
  } else {
    const std::string exact = c_format("%.1100e", v);
    digits = exact.substr(0, exact.find('e'));
    digits.erase(1, 1);
    keep = type == 'e' ? std::size_t(precision) + 1 : std::size_t(precision ? precision : 1);
  }
  if (digits[0] == '-')
    digits.erase(0, 1), keep -= type == 'f' ? 1 : 0;
  return keep < digits.size() && digits[keep] == '5' && digits.find_first_not_of('0', keep + 1) == std::string::npos;
}

// Ours against glibc for one value and format: equal, or an exact half
// that we rounded away from zero.
void expect_written(double v, const std::string &format) {
  const std::string ours = Kvt::lexical_cast<std::string>(v, Fmt(format.c_str()));
  const std::string theirs = c_format(format.c_str(), v);
  if (ours == theirs)
    return;
  // glibc rounds away from zero when told to round away from zero.
  const std::string away = c_format_rounding(format.c_str(), v, std::signbit(v) ? FE_DOWNWARD : FE_UPWARD);
  EXPECT_TRUE(ours == away && exact_half(v, format))
      << std::hexfloat << v << std::defaultfloat << " " << format << ": ours " << ours << ", glibc " << theirs;
}

void expect_read(const std::string &text) {
  const double ours = Kvt::lexical_cast<double>(text);
  const double theirs = std::strtod(text.c_str(), nullptr);
  ASSERT_EQ(bits_of(ours), bits_of(theirs)) << text;
  const float ours_f = Kvt::lexical_cast<float>(text);
  const float theirs_f = std::strtof(text.c_str(), nullptr);
  ASSERT_EQ(bits_of(ours_f), bits_of(theirs_f)) << text << " as float";
}

double random_double(std::mt19937_64 &rng) {
  for (;;) {
    std::uint64_t b = rng();
    double d;
    std::memcpy(&d, &b, sizeof d);
    if (std::isfinite(d))
      return d;
  }
}

// A short decimal: 1 to 19 random digits, a point somewhere, an exponent
// that reaches past both ends of the double range.
std::string random_decimal(std::mt19937_64 &rng) {
  const int digits = 1 + int(rng() % 19);
  std::string text;
  if (rng() & 1)
    text += '-';
  for (int i = 0; i < digits; ++i)
    text += char('0' + rng() % 10);
  const int point = int(rng() % std::uint64_t(digits + 1));
  if (point < digits)
    text.insert(text.size() - std::size_t(point), ".");
  if (rng() % 4) {
    text += 'e';
    text += std::to_string(int(rng() % 700) - 350);
  }
  return text;
}

TEST(ExactDecimal, ReadsLikeStrtod) {
  std::mt19937_64 rng(35);
  for (int i = 0; i < 200000; ++i) {
    const double d = random_double(rng);
    // The shortest, the usual and a longer text of a random double; the
    // longer ones are near-halves the fast path cannot settle alone.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", 15 + int(i % 3), d);
    expect_read(buf);
    if (i % 8 == 0) {
      std::snprintf(buf, sizeof buf, "%.25e", d);
      expect_read(buf);
    }
    if (i % 4 == 1) {
      // The shortest text that reads back, as the data tool writes it.
      const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, d);
      const std::string shortest(buf, r.ptr);
      ASSERT_EQ(bits_of(Kvt::lexical_cast<double>(shortest)), bits_of(d)) << shortest;
    }
  }
  for (int i = 0; i < 400000; ++i)
    expect_read(random_decimal(rng));
}

TEST(ExactDecimal, ReadsHardCases) {
  const char *const texts[] = {
      "7605.563516649137",        // rounded twice by a step-by-step reading
      "9007199254740993",         // 2^53 + 1: an exact half, to even
      "9007199254740995",         // to even, upwards
      "2.4703282292062327e-324",  // just below half the smallest subnormal
      "2.4703282292062328e-324",  // just above
      "4.9406564584124654e-324", "2.2250738585072011e-308", "2.2250738585072014e-308",
      "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e309", "1e-400",
      "0.1", "1e23", "8.988465674311579e307", "1.00000005960464477550", "3.4028235677973366e38",
      "7.0064923216240861e-46", "1.4012984643248170e-45",
      // An exact half that only the 800th digit decides.
      "2.47032822920623272088284396434110686182529901307162382212792841250337753635104375932649918180817996189"
      "89871360387342386486155131237564102437026082614958406719355993493813493296069116478478413613637622853542"
      "31716513103097007015068125932424005060098934099013096052452548200999127003012813400373616346303012813040"
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001e-324",
      "123456789012345678901234567890", "0.000000000000000000000000000000123456789012345678901",
      "100000000000000000000000000000000000000000000000000000000000000000000000000000000001",
  };
  for (const char *text : texts)
    expect_read(text);
  // Just below a half-way point: its digits cut off before a zero digit,
  // then zeros past the 800th digit and a one. The digits kept end in a long
  // run of zeros, and what stands for the digits left out must come after
  // all of them. 2^-1075, half the smallest subnormal, has 751 digits.
  {
    char buf[1200];
    std::snprintf(buf, sizeof buf, "%.760Le", std::ldexp(1.0L, -1075));
    const std::string half = buf;
    const std::string exponent = half.substr(half.find('e'));
    const std::string digits = half.substr(0, 1) + half.substr(2, half.find('e') - 2);
    std::size_t cut = digits.find('0', 600);
    ASSERT_LT(cut, 740u);
    const std::string below = digits.substr(0, 1) + "." + digits.substr(1, cut - 1) + std::string(900 - cut, '0') + "1";
    expect_read(below + exponent);
    EXPECT_EQ(Kvt::lexical_cast<double>(below + exponent), 0.0);
  }
  // A long run of digits ending in the deciding one.
  std::string long_half = "9007199254740992.5";
  expect_read(long_half);
  expect_read(long_half + std::string(5000, '0') + "1");
  expect_read(long_half + std::string(5000, '0'));
  // The long double reader is exact too: glibc's strtold as its oracle.
  for (const char *text : {"0.1", "1e4000", "3.6451995318824746025e-4951", "1.18973149535723176502e+4932",
                           "7605.563516649137", "1.00000000000000000000054210108624275221700372640043497"}) {
    const long double ours = Kvt::lexical_cast<long double>(text);
    const long double theirs = std::strtold(text, nullptr);
    EXPECT_EQ(std::memcmp(&ours, &theirs, 10), 0) << text;
  }
}

TEST(ExactDecimal, WritesLikePrintf) {
  std::mt19937_64 rng(53);
  static const char *const formats[] = {"%.17g", "%g", "%.6f", "%e", "%.0e", "%.3e", "%.20e", "%.12g", "%.30g"};
  for (int i = 0; i < 400000; ++i) {
    double d = random_double(rng);
    const char *format = formats[i % (sizeof formats / sizeof formats[0])];
    // Keep fixed notation to values whose text stays short.
    if (format[2] == 'f' && std::fabs(d) > 1e40)
      d = std::ldexp(std::frexp(d, nullptr), int(rng() % 130) - 60);
    expect_written(d, format);
  }
  // Values of few bits, where exact halves are common.
  for (int i = 0; i < 20000; ++i) {
    const double d = std::ldexp(double(rng() % 100000), -int(rng() % 12)) * ((i & 1) ? -1 : 1);
    expect_written(d, (i & 2) ? "%.2f" : "%.3g");
    expect_written(d, "%.0f");
  }
  for (double d : {1.0894e26, 9007199254740992.0, 2.4497522389337596e+229, 1e300, 5e-324, 0.3})
    for (const char *format : {"%.6f", "%.17g", "%.40e", "%.20f"})
      expect_written(d, format);
}

TEST(ExactDecimal, ExactHalvesRoundAwayFromZero) {
  struct Case {
    double value;
    const char *format;
    const char *text;
  } cases[] = {
      {2.5, "%.0f", "3"},     {-2.5, "%.0f", "-3"},       {0.125, "%.2f", "0.13"}, {0.375, "%.2e", "3.75e-01"},
      {0.375, "%.1e", "3.8e-01"},   {1e23, "%.0f", "99999999999999991611392"},
      {9007199254740992.0, "%.6f", "9007199254740992.000000"},       {0.3, "%.20f", "0.29999999999999998890"},
      {999999.5, "%g", "1e+06"},    {0.5, "%.0f", "1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::lexical_cast<std::string>(c.value, Fmt(c.format)), c.text) << c.format;
  EXPECT_EQ(Kvt::lexical_cast<std::string>(0.1f, Fmt("%.30f")), "0.100000001490116119384765625000");
  // Long doubles too, with glibc's own long double output as the oracle.
  for (long double v : {0.1L, 1e4000L, 3.3L, 1.0L / 3}) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.25Le", v);
    EXPECT_EQ(Kvt::lexical_cast<std::string>(v, Fmt("%.25e")), buf);
  }
}

} // namespace
