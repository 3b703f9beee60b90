/*
 * Tests the reading side of Kvt::LexicalConverter. A converter built from text and a Kvt::Fmt is
 * read into a target with operator>>. The read either stores the parsed value or throws
 * Kvt::lexical_error, whose message quotes the text and names the kind of conversion, and the
 * target keeps its old value. Table helpers run good and bad cases per type: integers of every
 * width under the base-choosing specs, characters, bools, strings, float, double and long double,
 * with long digit runs and extreme exponents. The second part writes values with
 * lexical_cast<std::string> and checks that reading the text back gives the same value.
 */
#include "core/except.h"
#include "core/fmt.h"
#include "core/lexicalconverter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {

using Kvt::Fmt;
using Kvt::LexicalConverter;

// A null spec stands for a default-constructed Fmt, which failure messages call "reset".
Fmt make_fmt(const char *spec) { return spec ? Fmt(spec) : Fmt(); }

// The message of the lexical_error that reading text as T throws, or
// "no error".
template <typename T>
std::string read_error(const std::string &text, const Fmt &fmt = Fmt()) {
  // v is value-initialised so that any T works here. Only lexical_error is caught; any other
  // exception leaves the helper.
  try {
    T v{};
    LexicalConverter(text, fmt) >> v;
    return "no error";
  } catch (const Kvt::lexical_error &e) {
    return e.what();
  }
}

template <typename T>
struct Good {
  const char *text;
  const char *fmt; // nullptr: a reset Fmt
  T expected;
};

// message is the exact what() text the failing read must produce.
struct Bad {
  const char *text;
  const char *fmt;
  const char *message;
};

template <typename T>
void expect_reads(const char *type, std::initializer_list<Good<T>> cases) {
  for (const auto &c : cases) {
    T v{};
    try {
      LexicalConverter(c.text, make_fmt(c.fmt)) >> v;
    } catch (const std::exception &e) {
      ADD_FAILURE() << type << " from '" << c.text << "' under " << (c.fmt ? c.fmt : "reset")
                    << " threw: " << e.what();
      continue;
    }
    EXPECT_EQ(v, c.expected) << type << " from '" << c.text << "' under " << (c.fmt ? c.fmt : "reset");
  }
}

template <typename T>
void expect_fails(const char *type, std::initializer_list<Bad> cases) {
  for (const auto &c : cases) {
    // The target keeps its value after a failure.
    T v = static_cast<T>(7);
    std::string message = "no error";
    try {
      LexicalConverter(c.text, make_fmt(c.fmt)) >> v;
    } catch (const Kvt::lexical_error &e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << type << " from '" << c.text << "' under " << (c.fmt ? c.fmt : "reset");
    // 7 is a value none of the failing cases would store, so any change shows a partial write.
    EXPECT_EQ(v, static_cast<T>(7)) << type << " from '" << c.text << "' changed the target";
  }
}

TEST(LexicalInput, Int) {
  // Under the reset Fmt and %d, text is decimal with one optional sign, and leading zeros stay
  // decimal. %i picks the base from a prefix: 0x or 0X for 16, 0b or 0B for 2, and a leading 0 for
  // 8. A bare "0x" or "0b" reads as 0. %c and %e read decimal. Under %x a minus sign gives sign
  // and magnitude, so "-80000000" reads as INT_MIN.
  expect_reads<int>("int", {
                               {"42", nullptr, 42},
                               {"+42", nullptr, 42},
                               {"-42", nullptr, -42},
                               {"0", nullptr, 0},
                               {"-0", nullptr, 0},
                               {"007", nullptr, 7},
                               {"2147483647", nullptr, INT_MAX},
                               {"-2147483648", nullptr, INT_MIN},
                               {"-2147483647", nullptr, -INT_MAX},
                               {"0x1F", "%i", 31},
                               {"0X1f", "%i", 31},
                               {"-0x10", "%i", -16},
                               {"017", "%i", 15},
                               {"0b101", "%i", 5},
                               {"0B11", "%i", 3},
                               {"+0b11", "%i", 3},
                               {"0x", "%i", 0},
                               {"0b", "%i", 0},
                               {"0", "%i", 0},
                               {"-0", "%i", 0},
                               {"123", "%i", 123},
                               {"-0x80000000", "%i", INT_MIN},
                               {"ff", "%x", 255},
                               {"FF", "%X", 255},
                               {"7fffffff", "%x", INT_MAX},
                               {"-80000000", "%x", INT_MIN},
                               {"777", "%o", 511},
                               {"101", "%b", 5},
                               {"42", "%d", 42},
                               {"42", "%c", 42},
                               {"42", "%e", 42},
                           });
  // There are three kinds of message. No digits after an optional sign gives "to integer". A
  // character outside the base gives "(base-N)" with the base in use, so %i names the base its
  // prefix chose: "09" fails in base 8. A value outside the type's range gives "N-bit integer".
  // Spaces, a second sign and a prefix under %x or the default spec all fail as bad digits.
  expect_fails<int>("int", {
                               {"", nullptr, "conversion of '' to integer"},
                               {"+", nullptr, "conversion of '+' to integer"},
                               {"-", nullptr, "conversion of '-' to integer"},
                               {"+-1", nullptr, "conversion of '+-1' to integer (base-10)"},
                               {" 42", nullptr, "conversion of ' 42' to integer (base-10)"},
                               {"42 ", nullptr, "conversion of '42 ' to integer (base-10)"},
                               {"4 2", nullptr, "conversion of '4 2' to integer (base-10)"},
                               {"1,000", nullptr, "conversion of '1,000' to integer (base-10)"},
                               {"ff", nullptr, "conversion of 'ff' to integer (base-10)"},
                               {"0x1f", nullptr, "conversion of '0x1f' to integer (base-10)"},
                               {"0xff", "%x", "conversion of '0xff' to integer (base-16)"},
                               {"0x1f", "%x", "conversion of '0x1f' to integer (base-16)"},
                               {"fg", "%x", "conversion of 'fg' to integer (base-16)"},
                               {"09", "%i", "conversion of '09' to integer (base-8)"},
                               {"0xg", "%i", "conversion of '0xg' to integer (base-16)"},
                               {"0b2", "%i", "conversion of '0b2' to integer (base-2)"},
                               {"1a", "%i", "conversion of '1a' to integer (base-10)"},
                               {"8", "%o", "conversion of '8' to integer (base-8)"},
                               {"102", "%b", "conversion of '102' to integer (base-2)"},
                               {"2147483648", nullptr, "conversion of '2147483648' to 32-bit integer"},
                               {"-2147483649", nullptr, "conversion of '-2147483649' to 32-bit integer"},
                               {"+2147483648", nullptr, "conversion of '+2147483648' to 32-bit integer"},
                               {"99999999999", nullptr, "conversion of '99999999999' to 32-bit integer"},
                               {"80000000", "%x", "conversion of '80000000' to 32-bit integer"},
                               {"0x80000000", "%i", "conversion of '0x80000000' to 32-bit integer"},
                               // Whichever fault comes first in the text is reported.
                               {"99999999999x", nullptr, "conversion of '99999999999x' to 32-bit integer"},
                               {"9x9999999999", nullptr, "conversion of '9x9999999999' to integer (base-10)"},
                           });
}

TEST(LexicalInput, UnsignedInt) {
  // For unsigned targets a minus sign is refused as "unsigned integer" before the digits are
  // looked at. So "-0" and a lone "-" fail that way, while a lone "+" still gets the no-digits
  // message.
  expect_reads<unsigned>("unsigned int", {
                                             {"4294967295", nullptr, 4294967295u},
                                             {"+7", nullptr, 7u},
                                             {"0", nullptr, 0u},
                                             {"ffffffff", "%x", 4294967295u},
                                             {"0xFFFFFFFF", "%i", 4294967295u},
                                             {"037777777777", "%i", 4294967295u},
                                         });
  expect_fails<unsigned>("unsigned int", {
                                             {"4294967296", nullptr, "conversion of '4294967296' to 32-bit integer"},
                                             {"100000000", "%x", "conversion of '100000000' to 32-bit integer"},
                                             {"-1", nullptr, "conversion of '-1' to unsigned integer"},
                                             {"-0", nullptr, "conversion of '-0' to unsigned integer"},
                                             {"-", nullptr, "conversion of '-' to unsigned integer"},
                                             {"+", nullptr, "conversion of '+' to integer"},
                                             {"", nullptr, "conversion of '' to integer"},
                                             {"12u", nullptr, "conversion of '12u' to integer (base-10)"},
                                         });
}

TEST(LexicalInput, NarrowIntegers) {
  // Range messages for narrow types give the width of the target: 8 bits for the char types and 16
  // for short.
  expect_reads<unsigned char>("unsigned char", {{"255", nullptr, 255}, {"0", nullptr, 0}, {"ff", "%x", 255}});
  expect_fails<unsigned char>("unsigned char", {
                                                   {"256", nullptr, "conversion of '256' to 8-bit integer"},
                                                   {"100", "%x", "conversion of '100' to 8-bit integer"},
                                                   {"-1", nullptr, "conversion of '-1' to unsigned integer"},
                                               });
  // "-0x80" under %i and "-10000000" under %b both have magnitude 128. That is one past the
  // positive limit, yet it reads as -128.
  expect_reads<signed char>("signed char", {
                                               {"127", nullptr, 127},
                                               {"-127", nullptr, -127},
                                               {"-128", nullptr, -128},
                                               {"-0x80", "%i", -128},
                                               {"-10000000", "%b", -128},
                                           });
  expect_fails<signed char>("signed char", {
                                               {"128", nullptr, "conversion of '128' to 8-bit integer"},
                                               {"-129", nullptr, "conversion of '-129' to 8-bit integer"},
                                               {"0x80", "%i", "conversion of '0x80' to 8-bit integer"},
                                               {"A", nullptr, "conversion of 'A' to integer (base-10)"},
                                           });
  // "-7fff" under %x is sign and magnitude: -32767.
  expect_reads<short>("short", {{"32767", nullptr, 32767}, {"-32768", nullptr, -32768}, {"-7fff", "%x", -32767}});
  expect_fails<short>("short", {
                                   {"32768", nullptr, "conversion of '32768' to 16-bit integer"},
                                   {"-32769", nullptr, "conversion of '-32769' to 16-bit integer"},
                               });
  expect_reads<unsigned short>("unsigned short", {{"65535", nullptr, 65535}, {"0xffff", "%i", 65535}});
  expect_fails<unsigned short>("unsigned short", {
                                                     {"65536", nullptr, "conversion of '65536' to 16-bit integer"},
                                                     {"-5", nullptr, "conversion of '-5' to unsigned integer"},
                                                 });
}

TEST(LexicalInput, WideIntegers) {
  // long is 64-bit on this platform and says so in its overflow message.
  static_assert(sizeof(long) == 8, "long is 64-bit here");
  // Hex with a minus, and %i, reach LONG_MIN the same way they reach INT_MIN. "2147483648" reads
  // as a long, which shows long is not held to 32 bits.
  expect_reads<long>("long", {
                                 {"9223372036854775807", nullptr, LONG_MAX},
                                 {"-9223372036854775808", nullptr, LONG_MIN},
                                 {"7fffffffffffffff", "%x", LONG_MAX},
                                 {"-0x8000000000000000", "%i", LONG_MIN},
                                 {"2147483648", nullptr, 2147483648L},
                             });
  expect_fails<long>("long", {
                                 {"9223372036854775808", nullptr, "conversion of '9223372036854775808' to 64-bit integer"},
                                 {"-9223372036854775809", nullptr,
                                  "conversion of '-9223372036854775809' to 64-bit integer"},
                             });
  expect_reads<unsigned long>("unsigned long", {
                                                   {"18446744073709551615", nullptr, ULONG_MAX},
                                                   {"4294967296", nullptr, 4294967296UL},
                                               });
  expect_fails<unsigned long>("unsigned long", {
                                                   {"18446744073709551616", nullptr,
                                                    "conversion of '18446744073709551616' to 64-bit integer"},
                                                   {"-1", nullptr, "conversion of '-1' to unsigned integer"},
                                               });
  expect_reads<long long>("long long", {
                                           {"9223372036854775807", nullptr, LLONG_MAX},
                                           {"-9223372036854775808", nullptr, LLONG_MIN},
                                           {"-1", nullptr, -1},
                                       });
  // Twenty nines overflow even an unsigned 64-bit value, yet the message still says 64-bit.
  expect_fails<long long>("long long", {
                                           {"9223372036854775808", nullptr,
                                            "conversion of '9223372036854775808' to 64-bit integer"},
                                           {"99999999999999999999", nullptr,
                                            "conversion of '99999999999999999999' to 64-bit integer"},
                                       });
  expect_reads<unsigned long long>("unsigned long long", {
                                                             {"18446744073709551615", nullptr, ULLONG_MAX},
                                                             {"ffffffffffffffff", "%x", ULLONG_MAX},
                                                             {"0b1", "%i", 1},
                                                         });
  // Seventeen hex digits need more than 64 bits.
  expect_fails<unsigned long long>("unsigned long long",
                                   {
                                       {"18446744073709551616", nullptr,
                                        "conversion of '18446744073709551616' to 64-bit integer"},
                                       {"10000000000000000", "%x", "conversion of '10000000000000000' to 64-bit integer"},
                                   });
}

TEST(LexicalInput, Char) {
  // With no numeric spec, and under %c or %s, a char reads exactly one character, a space
  // included, and a digit stays a character. Under %d or %x the text is read as an 8-bit number,
  // so "41" under %x is hex 41. Reading "-128" needs char to be signed.
  expect_reads<char>("char", {
                                 {"A", nullptr, 'A'},
                                 {" ", nullptr, ' '},
                                 {"7", nullptr, '7'},
                                 {"7", "%c", '7'},
                                 {"x", "%s", 'x'},
                                 {"65", "%d", 65},
                                 {"-128", "%d", -128},
                                 {"41", "%x", 'A'},
                             });
  // Zero or two characters fail as "character". Numeric specs give the integer messages, and "128"
  // is past the 8-bit range.
  expect_fails<char>("char", {
                                 {"AB", nullptr, "conversion of 'AB' to character"},
                                 {"", nullptr, "conversion of '' to character"},
                                 {"AB", "%c", "conversion of 'AB' to character"},
                                 {"", "%d", "conversion of '' to integer"},
                                 {"A", "%d", "conversion of 'A' to integer (base-10)"},
                                 {"128", "%d", "conversion of '128' to 8-bit integer"},
                             });
}

TEST(LexicalInput, Bool) {
  // Only the lowercase words true/yes/on and false/no/off and the digits 1 and 0 are accepted,
  // whatever the spec.
  expect_reads<bool>("bool", {
                                 {"1", nullptr, true},
                                 {"true", nullptr, true},
                                 {"yes", nullptr, true},
                                 {"on", nullptr, true},
                                 {"0", nullptr, false},
                                 {"false", nullptr, false},
                                 {"no", nullptr, false},
                                 {"off", "%d", false},
                                 {"yes", "%x", true},
                             });
  // bool has no value 7; a failing read leaves true in place.
  for (const Bad &c : {Bad{"", nullptr, "conversion of '' to boolean"},
                       Bad{"True", nullptr, "conversion of 'True' to boolean"},
                       Bad{"ON", nullptr, "conversion of 'ON' to boolean"},
                       Bad{"2", nullptr, "conversion of '2' to boolean"},
                       Bad{" yes", nullptr, "conversion of ' yes' to boolean"},
                       Bad{"yess", nullptr, "conversion of 'yess' to boolean"},
                       Bad{"y", nullptr, "conversion of 'y' to boolean"}}) {
    // Starting from true lets the test see an unchanged target, as 7 does in the other tables.
    bool v = true;
    std::string message = "no error";
    try {
      LexicalConverter(c.text, Fmt()) >> v;
    } catch (const Kvt::lexical_error &e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << "bool from '" << c.text << "'";
    EXPECT_TRUE(v) << "bool from '" << c.text << "'";
  }
}

TEST(LexicalInput, String) {
  std::string s = "old";
  // The text is copied as it is, spaces included, and neither a %c spec nor % signs in the text
  // change it. Empty text gives an empty string.
  LexicalConverter(std::string(" a b ")) >> s;
  EXPECT_EQ(s, " a b ");
  LexicalConverter("x%s", Fmt("%c")) >> s;
  EXPECT_EQ(s, "x%s");
  LexicalConverter(std::string()) >> s;
  EXPECT_EQ(s, "");

  s = "old";
  try {
    // A numeric spec is refused with format_mismatch, and s keeps "old".
    LexicalConverter("12", Fmt("%d")) >> s;
    ADD_FAILURE() << "no exception";
  } catch (const Kvt::format_mismatch &e) {
    EXPECT_STREQ(e.what(), "string conversion with numeric format");
  }
  EXPECT_EQ(s, "old");
}

// A converter made for writing holds no text: every reader says so.
TEST(LexicalInput, EmptyConverter) {
  // Both converters are built from a Fmt alone, so neither holds text.
  const LexicalConverter numeric{Fmt("%d")};
  const LexicalConverter character{Fmt("%c")};
  const char *message = "conversion not performed";
  // target is taken by value, so each read lands on a copy; only the message is checked.
  auto fails = [&](auto target, const LexicalConverter &c) {
    try {
      c >> target;
      return std::string("no error");
    } catch (const Kvt::lexical_error &e) {
      return std::string(e.what());
    }
  };
  for (const LexicalConverter *c : {&numeric, &character}) {
    EXPECT_EQ(fails(std::string(), *c), message);
    EXPECT_EQ(fails(false, *c), message);
    EXPECT_EQ(fails(char(), *c), message);
    EXPECT_EQ(fails(static_cast<signed char>(0), *c), message);
    EXPECT_EQ(fails(static_cast<unsigned char>(0), *c), message);
    EXPECT_EQ(fails(short(), *c), message);
    EXPECT_EQ(fails(static_cast<unsigned short>(0), *c), message);
    EXPECT_EQ(fails(0, *c), message);
    EXPECT_EQ(fails(0u, *c), message);
    EXPECT_EQ(fails(0L, *c), message);
    EXPECT_EQ(fails(0UL, *c), message);
    EXPECT_EQ(fails(0LL, *c), message);
    EXPECT_EQ(fails(0ULL, *c), message);
    EXPECT_EQ(fails(0.0f, *c), message);
    EXPECT_EQ(fails(0.0, *c), message);
    EXPECT_EQ(fails(0.0L, *c), message);
  }
}

TEST(LexicalInput, ParseIntAndLexicalCast) {
  // parse_int reads an int under the given spec and gives the same messages as operator>>.
  EXPECT_EQ(Kvt::parse_int("ff", Fmt("%x")), 255);
  EXPECT_EQ(Kvt::parse_int("-0x10", Fmt("%i")), -16);
  EXPECT_EQ(Kvt::parse_int("-2147483648", Fmt()), INT_MIN);
  try {
    Kvt::parse_int("", Fmt());
    ADD_FAILURE() << "no exception";
  } catch (const Kvt::lexical_error &e) {
    EXPECT_STREQ(e.what(), "conversion of '' to integer");
  }

  // lexical_cast<T> reads from a string literal, a std::string, a const char array or a mutable
  // char buffer, with an optional spec.
  EXPECT_EQ(Kvt::lexical_cast<int>("12345"), 12345);
  EXPECT_EQ(Kvt::lexical_cast<int>(std::string("-12")), -12);
  const char array[] = "0x2a";
  EXPECT_EQ(Kvt::lexical_cast<int>(array, Fmt("%i")), 42);
  char buffer[] = "7";
  EXPECT_EQ(Kvt::lexical_cast<unsigned short>(buffer), 7);
  EXPECT_EQ(Kvt::lexical_cast<double>("-3.25"), -3.25);
  EXPECT_EQ(Kvt::lexical_cast<bool>("on"), true);
  EXPECT_EQ(Kvt::lexical_cast<char>("q"), 'q');
  EXPECT_EQ(Kvt::lexical_cast<std::string>(std::string("as is")), "as is");
  EXPECT_THROW(Kvt::lexical_cast<int>("12x"), Kvt::lexical_error);
}

// Bitwise equality that also distinguishes +0 from -0.
template <typename T>
bool same(T a, T b) {
  // NaN never counts as a match, not even with itself, so a NaN result always fails the check.
  if (std::isnan(a) || std::isnan(b))
    return false;
  return a == b && std::signbit(a) == std::signbit(b);
}

TEST(LexicalInput, Double) {
  // Sign is kept on zero: "-0" and "-." read as -0.0. A text with no digits at all, such as "." or
  // "e5", reads as 0. Values past the range become infinity, and values below the smallest
  // subnormal become a zero with the text's sign. The integer-like texts around 2^64 test digits
  // beyond 64-bit integers.
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char *text;
    double expected;
  } good[] = {
      {"1.5e3", 1500},
      {"-.25", -0.25},
      {"1e400", inf},
      {"-1e400", -inf},
      {".", 0},
      {"e5", 0},
      {"-.", -0.0},
      {"-0", -0.0},
      {"+0.0", 0},
      {"0", 0},
      {"1", 1},
      {"1.", 1},
      {"-3.25", -3.25},
      {"12345", 12345},
      {"6.02e23", 6.02e23},
      {"6.02E+23", 6.02e23},
      {"1E-3", 0.001},
      {"0.1", 0.1},
      {"100e-2", 1},
      {"0.5e1", 5},
      {"1e22", 1e22},
      {"1e-400", 0},
      {"-1e-400", -0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"18446744073709551615", 18446744073709551615.0},
      {"18446744073709551616", 18446744073709551616.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"0.000001", 1e-6},
      {"1e-2147483648", 0},
  };
  // The spec is ignored for floating-point targets: %d, %x and %c all read decimal.
  expect_reads<double>("double", {{"1.5e3", "%d", 1500}, {"1.5e3", "%x", 1500}, {"-2", "%c", -2}});
  for (const auto &c : good) {
    // 7 marks the target as untouched, so a case that stores nothing fails the check.
    double v = 7;
    try {
      LexicalConverter(c.text, Fmt()) >> v;
    } catch (const std::exception &e) {
      ADD_FAILURE() << "double from '" << c.text << "' threw: " << e.what();
      continue;
    }
    EXPECT_TRUE(same(v, c.expected)) << "double from '" << c.text << "' gave " << v;
  }
  // Words such as inf and nan, and hexadecimal floats, are refused. The exponent is read as a
  // 32-bit int by the integer reader. A bad exponent therefore reports the integer message for the
  // text after the e alone: "1e5x" names '5x', a lone "1e" names '', and 2147483648 overflows 32
  // bits.
  expect_fails<double>("double", {
                                     {"", nullptr, "conversion of '' to floating-point"},
                                     {"-", nullptr, "conversion of '-' to floating-point"},
                                     {"+", nullptr, "conversion of '+' to floating-point"},
                                     {"--1", nullptr, "conversion of '--1' to floating-point"},
                                     {"1.2.3", nullptr, "conversion of '1.2.3' to floating-point"},
                                     {"..", nullptr, "conversion of '..' to floating-point"},
                                     {"inf", nullptr, "conversion of 'inf' to floating-point"},
                                     {"nan", nullptr, "conversion of 'nan' to floating-point"},
                                     {"-inf", nullptr, "conversion of '-inf' to floating-point"},
                                     {"0x1p3", nullptr, "conversion of '0x1p3' to floating-point"},
                                     {" 1", nullptr, "conversion of ' 1' to floating-point"},
                                     {"1 ", nullptr, "conversion of '1 ' to floating-point"},
                                     {"1,5", nullptr, "conversion of '1,5' to floating-point"},
                                     {"1e", nullptr, "conversion of '' to integer"},
                                     {"1e+", nullptr, "conversion of '+' to integer"},
                                     {"1e-", nullptr, "conversion of '-' to integer"},
                                     {"1e5x", nullptr, "conversion of '5x' to integer (base-10)"},
                                     {"1e0x10", nullptr, "conversion of '0x10' to integer (base-10)"},
                                     {"1e1.5", nullptr, "conversion of '1.5' to integer (base-10)"},
                                     {"1e 5", nullptr, "conversion of ' 5' to integer (base-10)"},
                                     {"1e2147483648", nullptr, "conversion of '2147483648' to 32-bit integer"},
                                 });
}

TEST(LexicalInput, FloatAndLongDouble) {
  const float finf = std::numeric_limits<float>::infinity();
  // 16777217 = 2^24 + 1 lies exactly halfway between two floats, and it must round to the even
  // one, 16777216.
  expect_reads<float>("float", {
                                   {"0.1", nullptr, 0.1f},
                                   {"-2.5", nullptr, -2.5f},
                                   {"3.4028235e38", nullptr, 3.4028235e38f},
                                   {"1e39", nullptr, finf},
                                   {"-1e39", nullptr, -finf},
                                   {"16777217", nullptr, 16777216.0f},
                               });
  expect_fails<float>("float", {{"1.2.3", nullptr, "conversion of '1.2.3' to floating-point"}});
  // long double also ignores the spec, and 1e5000, far past double's range, must still become
  // infinity.
  expect_reads<long double>("long double", {
                                               {"0.5", nullptr, 0.5L},
                                               {"1e27", nullptr, 1e27L},
                                               {"18446744073709551615", nullptr, 18446744073709551615.0L},
                                               {"-0.0625", "%d", -0.0625L},
                                               {"1e5000", nullptr, std::numeric_limits<long double>::infinity()},
                                           });
  expect_fails<long double>("long double", {{"x", nullptr, "conversion of 'x' to floating-point"}});
}

// Long texts, runs of zeros and far exponents read as the nearest long
// double, as glibc's strtold reads them.
TEST(LexicalInput, LongDoubleReadsLikeStrtold) {
  // The fixed seed keeps the 20000 texts the same on every run.
  std::mt19937_64 rng(12345);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    if (rng() % 4 == 0)
      text += '-';
    const int digits = 1 + static_cast<int>(rng() % 30);
    // point_at runs from 0 to digits + 1. Values of digits or more put no point in the text, so
    // about 2 texts in digits + 2 are plain integers.
    const int point_at = static_cast<int>(rng() % (digits + 2));
    for (int i = 0; i < digits; ++i) {
      if (i == point_at)
        text += '.';
      // Runs of zeros exercise the exact multiply and divide paths.
      text += rng() % 3 == 0 ? '0' : static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 2)
      text += "e" + std::to_string(static_cast<long long>(rng() % 801) - 400);
    long double v = 0;
    LexicalConverter(text) >> v;
    const long double expected = std::strtold(text.c_str(), nullptr);
    // Only the first 10 bytes of each object are compared bit for bit; any bytes past them take no
    // part.
    EXPECT_EQ(std::memcmp(&v, &expected, 10), 0) << text;
  }
}

// Out-of-range exponents answer at once with the limit the scaling reaches,
// whatever their size, and the decimal exponent cannot overflow.
TEST(LexicalInput, HugeExponents) {
  // Exponents near the int limits must give infinity or a signed zero, even when digits before or
  // after the point push the decimal exponent further: "0.11e-2147483647" shifts it below INT_MIN.
  // Zero digits stay zero however large the exponent.
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char *text;
    double expected;
  } cases[] = {
      {"1e2000000000", inf},
      {"-1e2000000000", -inf},
      {"1e2147483647", inf},
      {"0.11e-2147483647", 0},
      {"-0.11e-2147483647", -0.0},
      {"1e-2147483648", 0},
      {"0e2147483647", 0},
      {"0.000e2147483647", 0},
      {"1e-2000000000", 0},
      {"12345678901234567890123e2000000000", inf},
  };
  for (const auto &c : cases) {
    double v = 7;
    LexicalConverter(c.text, Fmt()) >> v;
    EXPECT_TRUE(same(v, c.expected)) << c.text << " gave " << v;
    long double l = 7;
    LexicalConverter(c.text, Fmt()) >> l;
    // The long double result is narrowed to double so it meets the same expected values.
    EXPECT_TRUE(same(static_cast<double>(l), c.expected)) << c.text << " as long double gave " << l;
  }
  // Scaling one power of ten at a time to the end would cost seconds per
  // exponent: these hundreds of them would run past the test's time limit.
  for (int i = 0; i < 200; ++i) {
    // The exponents run down from 2147483647, and each is tried positive and negative. ASSERT
    // stops at the first miss, so one fault gives one message instead of hundreds.
    const std::string big = std::to_string(2147483647 - i);
    double v = 7;
    LexicalConverter("9.5e" + big) >> v;
    ASSERT_EQ(v, inf) << big;
    LexicalConverter("-9.5e-" + big) >> v;
    ASSERT_TRUE(same(v, -0.0)) << big;
  }
}

TEST(LexicalInput, ManyDigits) {
  // A long digit text that reaches the extended range still reads as its
  // value once a negative exponent brings it back.
  const std::string ones = "1" + std::string(5000, '0');
  double v = 0;
  LexicalConverter(ones + "e-5000") >> v;
  EXPECT_NEAR(v, 1.0, 1e-12);
  LexicalConverter(ones + ".000e-4990") >> v;
  EXPECT_NEAR(v, 1e10, 1e-2);
  LexicalConverter(ones) >> v;
  EXPECT_EQ(v, std::numeric_limits<double>::infinity());

  // 6000 digits cycle through 1 to 9 after the point; the read must still land near
  // 0.123456789123456789.
  std::string fraction = "0.";
  for (int i = 0; i < 6000; ++i)
    fraction += static_cast<char>('1' + i % 9);
  LexicalConverter(fraction) >> v;
  EXPECT_NEAR(v, 0.123456789123456789, 1e-15);
  LexicalConverter("-" + fraction + "e3") >> v;
  EXPECT_NEAR(v, -123.456789123456789, 1e-12);

  // "0." followed by 100000 zeros and a 1 is 10^-100001, below every double, so it reads as +0.
  // With e100000 the same digits come back to 10^-1 = 0.1.
  LexicalConverter("0." + std::string(100000, '0') + "1") >> v;
  EXPECT_TRUE(same(v, 0.0));
  LexicalConverter("." + std::string(100000, '0') + "1e100000") >> v;
  EXPECT_NEAR(v, 0.1, 1e-15);

  // Integers: leading zeros do not overflow, digits do.
  EXPECT_EQ(Kvt::lexical_cast<int>(std::string(10000, '0') + "42"), 42);
  // Leading zeros do not count toward overflow, but a hundred nines do, and the message quotes the
  // whole text.
  EXPECT_EQ(read_error<int>(std::string(100, '9')),
            "conversion of '" + std::string(100, '9') + "' to 32-bit integer");
}

} // namespace

namespace {

// Every integer text the writers produce reads back under the matching
// specification ('%i' for texts with a radix prefix), the most negative
// values included.
template <typename T>
void expect_integer_round_trips(const char *type, T value) {
  // Each pair writes with the first spec and reads with the second. Texts with a 0x, 0 or 0b
  // prefix need %i, including the 0X and + from %+#X, while %+d and %05d read back under %d.
  const struct {
    const char *write;
    const char *read;
  } specs[] = {{"%d", "%d"},   {"%+d", "%d"}, {"%x", "%x"},  {"%X", "%x"},  {"%#x", "%i"}, {"%o", "%o"},
               {"%#o", "%i"},  {"%b", "%b"},  {"%#b", "%i"}, {"%d", "%i"},  {"%+#X", "%i"}, {"%05d", "%d"}};
  for (const auto &s : specs) {
    const std::string text = Kvt::lexical_cast<std::string>(value, Fmt(s.write));
    T back{};
    try {
      LexicalConverter(text, Fmt(s.read)) >> back;
    } catch (const std::exception &e) {
      // +value promotes the char types, so the value prints as a number and not as a raw byte.
      ADD_FAILURE() << type << " " << +value << " written " << s.write << " as '" << text << "': " << e.what();
      continue;
    }
    EXPECT_EQ(back, value) << type << " written " << s.write << " as '" << text << "', read " << s.read;
  }
}

template <typename T>
void integer_round_trips(const char *type) {
  using L = std::numeric_limits<T>;
  // The ends of the range and their neighbours are tried first.
  for (T v : {L::min(), static_cast<T>(L::min() + 1), T(0), T(1), static_cast<T>(L::max() - 1), L::max()})
    expect_integer_round_trips<T>(type, v);
  if constexpr (sizeof(T) <= 2) {
    // For 8- and 16-bit types every 37th value from min to max is tried. The loop variable is long
    // long, so v += 37 past max ends the loop instead of wrapping in T.
    for (long long v = L::min(); v <= L::max(); v += 37)
      expect_integer_round_trips<T>(type, static_cast<T>(v));
  } else {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 2000; ++i)
      // Random magnitudes of every length, not only huge ones.
      expect_integer_round_trips<T>(type, static_cast<T>(rng() >> (rng() % 64)) * (i % 2 ? 1 : T(-1)));
  }
}

TEST(LexicalInput, IntegerRoundTrips) {
  integer_round_trips<char>("char");
  integer_round_trips<signed char>("signed char");
  integer_round_trips<unsigned char>("unsigned char");
  integer_round_trips<short>("short");
  integer_round_trips<unsigned short>("unsigned short");
  integer_round_trips<int>("int");
  integer_round_trips<unsigned>("unsigned int");
  integer_round_trips<long>("long");
  integer_round_trips<unsigned long>("unsigned long");
  integer_round_trips<long long>("long long");
  integer_round_trips<unsigned long long>("unsigned long long");
}

TEST(LexicalInput, CharacterBoolAndStringRoundTrips) {
  // All 256 char values go out and back under %c and %s, which both write the character itself.
  for (int i = 0; i < 256; ++i) {
    const char ch = static_cast<char>(i);
    for (const char *spec : {"%c", "%s"}) {
      char back = 0;
      LexicalConverter(Kvt::lexical_cast<std::string>(ch, Fmt(spec)), Fmt(spec)) >> back;
      EXPECT_EQ(back, ch) << "character " << i << " under " << spec;
    }
  }
  for (bool b : {false, true}) {
    for (const char *spec : {"%s", "%d", "%c"}) {
      bool back = !b;
      // The bool is written under three specs and read back under the reset Fmt, which accepts
      // both the words and the digits 1 and 0.
      LexicalConverter(Kvt::lexical_cast<std::string>(b, Fmt(spec)), Fmt()) >> back;
      EXPECT_EQ(back, b) << b << " under " << spec;
    }
  }
  const std::string text = " any\ttext, 100% ";
  // A string survives two casts unchanged, with its tabs, spaces and % sign.
  EXPECT_EQ(Kvt::lexical_cast<std::string>(Kvt::lexical_cast<std::string>(text)), text);
}

// Seventeen significant digits of a double and nine of a float are enough to
// read back the same value, over the whole range, subnormals included.
TEST(LexicalInput, FloatingPointRoundTrips) {
  // Random 64-bit patterns cover every exponent and subnormals. The float takes its bits from the
  // first four bytes of the same pattern.
  std::mt19937_64 rng(2024);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Infinities and NaNs are skipped. An all-ones exponent comes up about once in 2048 patterns,
    // around 10 of the 20000, which the check for more than 19000 allows.
    if (std::isfinite(d)) {
      const std::string text = Kvt::lexical_cast<std::string>(d, Fmt("%.17g"));
      const double back = Kvt::lexical_cast<double>(text);
      EXPECT_TRUE(same(back, d)) << text;
      ++checked;
    }
    if (std::isfinite(f)) {
      const std::string text = Kvt::lexical_cast<std::string>(f, Fmt("%.9g"));
      const float back = Kvt::lexical_cast<float>(text);
      EXPECT_TRUE(same(back, f)) << text;
    }
  }
  EXPECT_GT(checked, 19000);
  // The fixed values include the smallest subnormal and the largest finite double, each written
  // under three specs.
  for (double d : {0.1, 1.0 / 3, 3.14159, -6.02e23, 1e-300, 123456789.0, 2.5, -2.5, 5e-324, 1.7976931348623157e308}) {
    for (const char *spec : {"%.17g", "%.16e", "%.17G"}) {
      const std::string text = Kvt::lexical_cast<std::string>(d, Fmt(spec));
      EXPECT_TRUE(same(Kvt::lexical_cast<double>(text), d)) << text;
    }
  }
  // The writer gives -0 no sign, so it reads back as +0.
  EXPECT_TRUE(same(Kvt::lexical_cast<double>(Kvt::lexical_cast<std::string>(-0.0, Fmt("%.17g"))), 0.0));
  // Short texts that the writer gives at its default precision read back as
  // the nearest value of the same text.
  for (const char *text : {"3.14159", "1e+10", "0.0001", "1e-05", "-1234.57"}) {
    // These texts are in the writer's default form: six significant digits and, where there is an
    // exponent, a signed exponent of at least two digits. Each must read and write back
    // identically.
    const double d = Kvt::lexical_cast<double>(text);
    EXPECT_EQ(Kvt::lexical_cast<std::string>(d), text);
  }
}

} // namespace
