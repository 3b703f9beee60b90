/*
 * Checks how floating-point values are written through LexicalConverter and format: worked
 * examples for each Fmt field, printf-style conversion letters, exact widening of float, the long
 * double range, refusal of character formats, large widths and precisions, and random values
 * compared with glibc's snprintf. Fields builds a reset Fmt with a few members changed, and write
 * sends one value through a fresh converter and returns its text. expect_like_glibc accepts
 * glibc's text, or, where ours differs, glibc's text under rounding away from zero.
 */
#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

using F = Kvt::Fmt;

// A reset Fmt with a few fields changed.
struct Fields {
  F::FloatMode mode = F::AUTO;
  unsigned precision = 6;
  bool showpoint = false;
  bool showpos = false;
  bool uppercase = false;
  char fill = ' ';
  unsigned width = 0;
  F::Align align = F::RIGHT;

  // Starts from a default-built Fmt and overwrites these eight members, so every other member,
  // such as base or type, keeps its reset value.
  F make() const {
    F f;
    f.float_mode = mode;
    f.precision = precision;
    f.showpoint = showpoint;
    f.showpos = showpos;
    f.uppercase = uppercase;
    f.fill = static_cast<char16_t>(fill);
    f.width = width;
    f.align = align;
    return f;
  }
};

Fields with_precision(unsigned p, F::FloatMode mode = F::AUTO) {
  Fields f;
  f.precision = p;
  f.mode = mode;
  return f;
}

// Tests pass either a Fmt or a spec text here; the text converts to a Fmt, so an invalid spec
// throws before any value is written.
template <typename T>
std::string write(T value, const F &fmt) {
  Kvt::LexicalConverter c(fmt);
  c << value;
  return c.get();
}

struct Case {
  const char *name;
  // Stored as long double, but the loop narrows each value to double before writing, so only
  // double values are written here.
  long double value;
  Fields fields;
  const char *expected;
};

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Lets a case change several fields through a captureless lambda, which converts to this function
// pointer.
Fields make_fields(void (*set)(Fields &)) {
  Fields f;
  set(f);
  return f;
}

TEST(FloatOutput, WorkedExamples) {
  // Some expectations worked through: with precision 0 the automatic mode keeps one digit, so 10
  // has exponent 1, not below the precision, and goes scientific as 1e+01. 999999.5 rounds at six
  // digits to 1000000, and its exponent 6 likewise forces 1e+06. Showpoint keeps trailing zeros,
  // giving 1.50000. For infinity the zero fill and left alignment give way to spaces on the left.
  const Case cases[] = {
      {"pi", 3.14159, {}, "3.14159"},
      {"large", 123456789, {}, "1.23457e+08"},
      {"1e10", 1e10, {}, "1e+10"},
      {"1e-4", 0.0001, {}, "0.0001"},
      {"1e-5", 0.00001, {}, "1e-05"},
      {"100", 100, {}, "100"},
      {"123456", 123456, {}, "123456"},
      {"123456 showpoint", 123456, make_fields([](Fields &f) { f.showpoint = true; }), "123456."},
      {"1.5 showpoint", 1.5, make_fields([](Fields &f) { f.showpoint = true; }), "1.50000"},
      {"1e-5 showpoint", 1e-5, make_fields([](Fields &f) { f.showpoint = true; }), "1.00000e-05"},
      {"precision 3", 0.000123456, with_precision(3), "0.000123"},
      {"10 precision 0", 10, with_precision(0), "1e+01"},
      {"carry to exponent", 999999.5, {}, "1e+06"},
      {"carry into leading zero", 0.0999996, with_precision(5), "0.1"},
      {"carry into integer digit", 99.9996, with_precision(5), "100"},
      {"zero", 0, {}, "0"},
      {"zero scientific", 0, with_precision(6, F::SCIENTIFIC), "0.000000e+00"},
      {"negative zero", -0.0, make_fields([](Fields &f) {
         f.mode = F::FIXED;
         f.showpos = true;
       }),
       "+0.000000"},
      {"scientific 2", 1.5, with_precision(2, F::SCIENTIFIC), "1.50e+00"},
      {"scientific upper", -1234.5678, make_fields([](Fields &f) {
         f.mode = F::SCIENTIFIC;
         f.precision = 3;
         f.uppercase = true;
       }),
       "-1.235E+03"},
      {"three-digit exponent", 1e300, with_precision(3, F::SCIENTIFIC), "1.000e+300"},
      {"tiny", 1e-300, {}, "1e-300"},
      {"half up", 2.5, with_precision(0, F::FIXED), "3"},
      {"half of one", 0.5, with_precision(0, F::FIXED), "1"},
      {"fixed carry", 9.96, with_precision(1, F::FIXED), "10.0"},
      {"fixed showpoint", 1234.5, make_fields([](Fields &f) {
         f.mode = F::FIXED;
         f.precision = 0;
         f.showpoint = true;
       }),
       "1235."},
      {"fixed 1e21", 1e21, with_precision(0, F::FIXED), "1000000000000000000000"},
      {"third", 1.0 / 3, make_fields([](Fields &f) {
         f.mode = F::FIXED;
         f.showpos = true;
         f.fill = '0';
         f.width = 12;
       }),
       "+0000.333333"},
      {"left aligned", -2.0, make_fields([](Fields &f) {
         f.mode = F::FIXED;
         f.precision = 2;
         f.width = 8;
         f.align = F::LEFT;
       }),
       "-2.00   "},
      {"infinity blanks", inf, make_fields([](Fields &f) {
         f.width = 8;
         f.fill = '0';
         f.align = F::LEFT;
       }),
       "     inf"},
      {"negative infinity", -inf, make_fields([](Fields &f) { f.uppercase = true; }), "-INF"},
      {"nan showpos", nan, make_fields([](Fields &f) { f.showpos = true; }), "+nan"},
      {"exponent rounding up", 9.9999996e-5, {}, "1e-04"},
      // 0.125 is exact in binary, so it is a true half and rounds up.
      {"exact half", 0.125, with_precision(2, F::FIXED), "0.13"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are double values; widened once more changes nothing.
    EXPECT_EQ(write(static_cast<double>(c.value), c.fields.make()), c.expected);
  }
}

TEST(FloatOutput, FormatConversions) {
  struct FormatCase {
    const char *spec;
    double value;
    const char *expected;
  };
  // Integer letters leave a double in the automatic form, so %d of 2.5 is 2.5 and %x of 255.0 is
  // 255. Neither 0.05 nor 9.995 is exact in binary: the expected texts show the stored 0.05 above
  // the half, rounding up to 0.1, and the stored 9.995 below it, rounding down to 9.99e+00.
  const FormatCase cases[] = {
      {"%f", 1e-10, "0.000000"},
      {"%.0f", 0.4, "0"},
      {"%g", 1e-4, "0.0001"},
      {"%g", 1e-5, "1e-05"},
      {"%g", 1e5, "100000"},
      {"%g", 1e6, "1e+06"},
      {"%#.0e", 5, "5.e+00"},
      {"%.0e", 5, "5e+00"},
      {"%08.2f", -3.14159, "-0003.14"},
      {"%-8.2f|", 3.14159, "3.14    |"},
      {"%08f", inf, "     inf"},
      {"%-8f|", inf, "     inf|"},
      {"%.20f", 0.3, "0.29999999999999998890"},
      {"%f", 3.14159, "3.141590"},
      {"%.6f", 1234567.891, "1234567.891000"},
      {"%e", 0.000123, "1.230000e-04"},
      {"%G", 1e-10, "1E-10"},
      {"%F", nan, "NAN"},
      {"%+g", 0.0, "+0"},
      {"%g", -0.0, "0"},
      {"%+e", -nan, "+nan"},
      {"%5g|", -1.5, " -1.5|"},
      {"%#g", 0.0, "0.00000"},
      {"%.3g", 1234.0, "1.23e+03"},
      {"%.3g", 999.5, "1e+03"},
      {"%g", 1.7976931348623157e308, "1.79769e+308"},
      {"%g", 4.9406564584124654e-324, "4.94066e-324"},
      {"%.1f", 0.05, "0.1"},
      {"%.0f", 9.5, "10"},
      {"%.2e", 9.995, "9.99e+00"},
      {"%d", 2.5, "2.5"},
      {"%x", 255.0, "255"},
  };
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(std::string(c.spec) + " of " + std::to_string(c.value));
    EXPECT_EQ(Kvt::format(c.spec, c.value), c.expected);
  }
}

// 0.1f widens to double without change, so ten significant digits show its binary error,
// 0.1000000015; the double 0.1 is nearer, and its error lies beyond the tenth digit.
TEST(FloatOutput, FloatIsWidenedExactly) {
  EXPECT_EQ(write(0.1f, "%.10g"), "0.1000000015");
  EXPECT_EQ(write(0.1, "%.10g"), "0.1");
  EXPECT_EQ(write(0.1L, "%.19g"), "0.1");
  EXPECT_EQ(write(3.0f, "%g"), "3");
}

TEST(FloatOutput, LongDoubleRange) {
  // The largest finite and smallest normal long double; under g the trailing zero of 3.36210 is
  // dropped.
  EXPECT_EQ(write(std::numeric_limits<long double>::max(), "%e"), "1.189731e+4932");
  EXPECT_EQ(write(std::numeric_limits<long double>::min(), "%g"), "3.3621e-4932");
  EXPECT_EQ(write(-std::numeric_limits<long double>::infinity(), "%g"), "-inf");
  // Extended denormals have no specified text, but they produce one.
  Kvt::LexicalConverter c{F("%g")};
  c << std::numeric_limits<long double>::denorm_min();
  EXPECT_FALSE(c.get().empty());
}

TEST(FloatOutput, CharacterTypeFailsAndStoresNothing) {
  for (const char *spec : {"%c", "%5c"}) {
    SCOPED_TRACE(spec);
    Kvt::LexicalConverter c{F(spec)};
    try {
      c << 1.0;
      ADD_FAILURE() << "no exception";
    } catch (const Kvt::format_mismatch &e) {
      EXPECT_STREQ(e.what(), "floating-point conversion with character format");
    }
    // The throw comes before anything is stored, so the converter stays empty, and float and long
    // double meet the same refusal.
    EXPECT_FALSE(c.is_filled());
    EXPECT_THROW(c << 1.0f, Kvt::format_mismatch);
    EXPECT_THROW(c << 1.0L, Kvt::format_mismatch);
  }
}

TEST(FloatOutput, LargeWidthAndPrecision) {
  // Width 300 with zero fill pads 1.5 to 300 characters: 297 zeros, then 1.5, so the first
  // non-zero character is at index 297.
  const std::string zeros = write(1.5, "%0300.1f");
  ASSERT_EQ(zeros.size(), 300u);
  EXPECT_EQ(zeros.substr(295), "001.5");
  EXPECT_EQ(zeros.find_first_not_of('0'), 297u);

  // Precision 400 writes 0, the point and 400 digits, 402 characters in all, and only the first
  // decimal is non-zero.
  const std::string digits = write(0.5, "%.400f");
  ASSERT_EQ(digits.size(), 402u);
  EXPECT_EQ(digits.substr(0, 4), "0.50");
  EXPECT_EQ(digits.find_first_not_of('0', 3), std::string::npos);
}


// glibc's text of a long double: the digits of the exact value, rounded to
// nearest with ties to even. Ours rounds exact halves away from zero, so
// where the two differ glibc must agree when told to round away from zero.
std::string glibc(long double x, const char *format, unsigned precision, int rounding = FE_TONEAREST) {
  std::fesetround(rounding);
  char buf[256];
  std::snprintf(buf, sizeof buf, format, static_cast<int>(precision), x);
  std::fesetround(FE_TONEAREST);
  return buf;
}

// The spec picks the mode and the precision is set over it, so one spec serves every precision. On
// a mismatch a negative value is retried with glibc rounding downward and a positive one upward,
// both away from zero.
template <typename T>
void expect_like_glibc(T x, const char *spec, const char *glibc_format, unsigned precision) {
  F fmt(spec);
  fmt.precision = precision;
  const std::string ours = write(x, fmt);
  if (ours == glibc(x, glibc_format, precision))
    return;
  EXPECT_EQ(ours, glibc(x, glibc_format, precision, std::signbit(x) ? FE_DOWNWARD : FE_UPWARD))
      << "value " << static_cast<double>(x) << " precision " << precision;
}

TEST(FloatOutput, FixedDigitsAreExact) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<long double> mantissa(1.0L, 9.9L);
  std::uniform_int_distribution<int> exponent(-40, 0);
  for (int i = 0; i < 20000; ++i) {
    const long double x = mantissa(random) * std::pow(10.0L, static_cast<long double>(exponent(random)));
    // Cycles through precisions 10, 25, 40, 55 and 70 with i modulo five, for values between about
    // 1e-40 and 9.9.
    const unsigned precision = 10 + static_cast<unsigned>(i % 5) * 15;
    expect_like_glibc(x, "%f", "%.*Lf", precision);
    // The same value narrowed to double; it widens back exactly for glibc's long double format, so
    // both sides write the same binary value.
    expect_like_glibc(static_cast<double>(x), "%f", "%.*Lf", precision);
  }
}

TEST(FloatOutput, ScientificDigitsAreExactOverTheWholeRange) {
  std::mt19937_64 random(54321);
  std::uniform_real_distribution<long double> mantissa(1.0L, 10.0L);
  // Exponents across almost the whole long double range, far beyond what a double can hold.
  std::uniform_int_distribution<int> exponent(-4900, 4900);
  for (int i = 0; i < 3000; ++i) {
    long double x = mantissa(random) * std::pow(10.0L, static_cast<long double>(exponent(random)));
    if (i % 7 == 0)
      x = std::pow(10.0L, static_cast<long double>(exponent(random))); // near powers of ten
    if (i % 2)
      x = -x;
    expect_like_glibc(x, "%e", "%.*Le", 20);
    const double d = static_cast<double>(x);
    // Most of these values overflow or underflow as double, so the double path is checked only for
    // those that stay finite and non-zero.
    if (std::isfinite(d) && d != 0)
      expect_like_glibc(static_cast<long double>(d), "%e", "%.*Le", 20);
  }
}

} // namespace
