/*
 * Tests Kvt::LexicalConverter as a writer. A value streamed in with operator<< becomes text under
 * a Kvt::Fmt built from a printf-like spec, and get() returns that text. Most tests compare the
 * text from the write helper with a table of expected strings. Others check several rules: the
 * errors raised for strings under numeric specs, for null text and for get() before any
 * conversion; a second write replaces the first; set_result pads under the format. The static
 * format_integer, which fills a buffer backwards from its end, is also tested.
 */
#include "core/except.h"
#include "core/lexicalconverter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

using F = Kvt::Fmt;

// Builds a converter under fmt, writes one value and returns its text. A spec string converts to F
// implicitly, so cases can pass "%x" directly.
template <typename T>
std::string write(const T &value, const F &fmt = F()) {
  Kvt::LexicalConverter c(fmt);
  c << value;
  return c.get();
}

// run builds the text only when it is called, so each case is evaluated under its own
// SCOPED_TRACE.
struct Case {
  const char *name;
  std::function<std::string()> run;
  const char *expected;
};

void run_cases(const Case *begin, const Case *end) {
  for (const Case *c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    EXPECT_EQ(c->run(), c->expected);
  }
}

TEST(LexicalConverter, IntegerWriters) {
  // Hex and octal write negatives as a sign and a magnitude, not in two's complement: -1 under %x
  // gives "-1" and INT_MIN gives "-80000000". The # prefix is dropped for zero, while %#o still
  // gives 8 a leading 0. Zero fill goes after the sign and the prefix, and a width shorter than
  // the text never cuts it.
  const Case cases[] = {
      {"int min decimal", [] { return write(INT_MIN, "%d"); }, "-2147483648"},
      {"int min hex", [] { return write(INT_MIN, "%x"); }, "-80000000"},
      {"negative hex", [] { return write(-1, "%x"); }, "-1"},
      {"unsigned max hex", [] { return write(4294967295u, "%x"); }, "ffffffff"},
      {"prefix of zero", [] { return write(0, "%#x"); }, "0"},
      {"octal prefix", [] { return write(8, "%#o"); }, "010"},
      {"octal zero", [] { return write(0, "%#o"); }, "0"},
      {"binary prefix", [] { return write(5, "%#b"); }, "0b101"},
      {"upper hex prefix", [] { return write(255, "%#X"); }, "0XFF"},
      {"zero fill after prefix", [] { return write(255, "%#06x"); }, "0x00ff"},
      {"zero fill after sign", [] { return write(42, "%+05d"); }, "+0042"},
      {"zero with every flag", [] { return write(0, "%+#06x"); }, "+00000"},
      {"unsigned with sign", [] { return write(7u, "%+u"); }, "+7"},
      {"zero with sign", [] { return write(0, "%+d"); }, "+0"},
      {"never cut", [] { return write(12345, "%2d"); }, "12345"},
      {"blank padding", [] { return write(-42, "%6d"); }, "   -42"},
      {"left padding", [] { return write(-42, "%-6d"); }, "-42   "},
      {"negative zero fill", [] { return write(-42, "%06d"); }, "-00042"},
      {"default fmt", [] { return write(-17); }, "-17"},
      {"detect base writes decimal", [] { return write(31, "%i"); }, "31"},
      {"binary", [] { return write(10u, "%b"); }, "1010"},
      {"binary prefix upper", [] {
         // Setting uppercase on the Fmt raises the 0b prefix to 0B as well as the digits.
         F f("%#b");
         f.uppercase = true;
         return write(2, f);
       },
       "0B10"},
      {"short min", [] { return write(static_cast<short>(SHRT_MIN), "%d"); }, "-32768"},
      {"unsigned short max", [] { return write(static_cast<unsigned short>(65535), "%x"); }, "ffff"},
      {"signed char min", [] { return write(static_cast<signed char>(-128), "%d"); }, "-128"},
      {"unsigned char", [] { return write(static_cast<unsigned char>(200), "%d"); }, "200"},
      {"unsigned char string", [] { return write(static_cast<unsigned char>(65)); }, "65"},
      {"long min", [] { return write(LONG_MIN, "%d"); }, "-9223372036854775808"},
      {"unsigned long max", [] { return write(ULONG_MAX, "%X"); }, "FFFFFFFFFFFFFFFF"},
      {"long long min hex", [] { return write(LLONG_MIN, "%#x"); }, "-0x8000000000000000"},
      {"unsigned long long max", [] { return write(ULLONG_MAX, "%u"); }, "18446744073709551615"},
      {"unsigned long long binary", [] { return write(ULLONG_MAX, "%#b"); },
       "0b1111111111111111111111111111111111111111111111111111111111111111"},
      {"long long zero fill", [] { return write(-5LL, "%#010x"); }, "-0x0000005"},
      {"base 3", [] {
         // With showbase, base 3 gets a single leading 0 the way octal does: 5 = 1*3 + 2 is "12",
         // written "012".
         F f;
         f.base = 3;
         f.showbase = true;
         return write(5, f);
       },
       "012"},
      {"base 12", [] {
         // 143 = 11*12 + 11, so both digits are eleven, written "B" in upper case.
         F f;
         f.base = 12;
         f.uppercase = true;
         return write(143, f);
       },
       "BB"},
      {"base 1 writes decimal", [] {
         // Bases 1 and 17 fall back to decimal, and showbase adds no prefix there.
         F f;
         f.base = 1;
         f.showbase = true;
         return write(12, f);
       },
       "12"},
      {"base 17 writes decimal", [] {
         F f;
         f.base = 17;
         return write(-99LL, f);
       },
       "-99"},
      {"fill low byte", [] {
         F f("%5d");
         // Only the low byte of the char16_t fill is written.
         f.fill = u'\x2A2A';
         return write(1, f);
       },
       "****1"},
      {"wide zero fill", [] { return write(7, "%0200d"); }, nullptr},
  };
  // A null expected marks the wide case, whose text is built here: width 200 gives 199 zeros
  // before the 7.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected)
      EXPECT_EQ(c.run(), c.expected);
    else
      EXPECT_EQ(c.run(), std::string(199, '0') + "7");
  }
}

TEST(LexicalConverter, CharacterWriters) {
  // An integer under %c writes its low byte: 321 = 256 + 65 gives "A", 0x143 keeps 0x43, and
  // 0x4100000044 keeps 0x44. A plain char writes as a character under the default and %s. A signed
  // char under %s writes its number, and the zero flag pads %c with zeros.
  const Case cases[] = {
      {"int low byte", [] { return write(321, "%c"); }, "A"},
      {"char numeric", [] { return write('A', "%d"); }, "65"},
      {"char string", [] { return write('A', "%s"); }, "A"},
      {"char default", [] { return write('z'); }, "z"},
      {"char character", [] { return write('A', "%3c"); }, "  A"},
      {"char negative numeric", [] { return write(static_cast<char>(-1), "%d"); }, "-1"},
      {"signed char string", [] { return write(static_cast<signed char>(65), "%s"); }, "65"},
      {"signed char character", [] { return write(static_cast<signed char>(66), "%c"); }, "B"},
      {"unsigned short character", [] { return write(static_cast<unsigned short>(0x143), "%c"); }, "C"},
      {"long long character", [] { return write(0x4100000044LL, "%c"); }, "D"},
      {"character padded with fill", [] { return write(69, "%03c"); }, "00E"},
      {"pointer character", [] { return write(reinterpret_cast<const void *>(0x46), "%c"); }, "F"},
  };
  run_cases(std::begin(cases), std::end(cases));
}

TEST(LexicalConverter, BoolPointerAndStringWriters) {
  // A bool writes true/false under the default and %s, writes 1/0 under %d and %c, and never takes
  // a + sign. A pointer writes in decimal by default. %p adds 0x except for null, which is "0",
  // and the full-width case needs 64-bit pointers. Strings ignore %c, precision and +, but take
  // width and zero fill.
  const Case cases[] = {
      {"true default", [] { return write(true); }, "true"},
      {"true string", [] { return write(true, "%s"); }, "true"},
      {"false string", [] { return write(false, "%s"); }, "false"},
      {"true numeric", [] { return write(true, "%d"); }, "1"},
      {"false character", [] { return write(false, "%c"); }, "0"},
      {"true padded", [] { return write(true, "%5s"); }, " true"},
      {"true left", [] { return write(true, "%-6s"); }, "true  "},
      {"bool no sign", [] { return write(true, "%+05d"); }, "00001"},
      {"null pointer", [] { return write(static_cast<const void *>(nullptr), "%p"); }, "0"},
      {"pointer", [] { return write(reinterpret_cast<const void *>(0x1000), "%p"); }, "0x1000"},
      {"pointer upper", [] { return write(reinterpret_cast<const void *>(0xabc), "%P"); }, "0XABC"},
      {"pointer decimal", [] { return write(reinterpret_cast<const void *>(0x1000)); }, "4096"},
      {"pointer full width", [] { return write(reinterpret_cast<const void *>(~std::uintptr_t(0)), "%x"); },
       "ffffffffffffffff"},
      {"string", [] { return write(std::string("abc")); }, "abc"},
      {"string as character", [] { return write(std::string("abcdef"), "%c"); }, "abcdef"},
      {"precision never cuts", [] { return write(std::string("abcdef"), "%.2s"); }, "abcdef"},
      {"string zero padded", [] { return write("ab", "%05s"); }, "000ab"},
      {"string right", [] { return write("ab", "%5s"); }, "   ab"},
      {"string left", [] { return write("ab", "%-5s"); }, "ab   "},
      {"string no sign", [] { return write("ab", "%+s"); }, "ab"},
      {"empty string", [] { return write(""); }, ""},
      {"empty string padded", [] { return write("", "%3s"); }, "   "},
      {"embedded nul", [] { return write(std::string("a\0b", 3)); }, nullptr},
  };
  // The embedded-NUL case has its expected text built here, because a C string would stop at the
  // NUL.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected)
      EXPECT_EQ(c.run(), c.expected);
    else
      EXPECT_EQ(c.run(), std::string("a\0b", 3));
  }
}

TEST(LexicalConverter, StringsRefuseNumericFormat) {
  // Both the std::string writer and the string-literal writer are tried under each numeric spec.
  const std::function<void(Kvt::LexicalConverter &)> writes[] = {
      [](Kvt::LexicalConverter &c) { c << std::string("12"); },
      [](Kvt::LexicalConverter &c) { c << "12"; },
  };
  for (const char *spec : {"%d", "%x", "%e", "%5.2f", "%p"}) {
    for (const auto &w : writes) {
      SCOPED_TRACE(spec);
      Kvt::LexicalConverter c{F(spec)};
      try {
        w(c);
        ADD_FAILURE() << "no exception";
      } catch (const Kvt::format_mismatch &e) {
        EXPECT_STREQ(e.what(), "string conversion with numeric format");
      }
      // A refused write leaves the converter without a result, so get() would still throw.
      EXPECT_FALSE(c.is_filled());
    }
  }
}

TEST(LexicalConverter, MutableTextIsText) {
  // A mutable char* is read as text just as const char* is, so it is padded as a string and
  // refused under %d rather than written as a pointer.
  char text[] = "abc";
  char *pointer = text;
  EXPECT_EQ(write(pointer, "%5s"), "  abc");
  EXPECT_THROW(write(pointer, "%d"), Kvt::format_mismatch);
}

TEST(LexicalConverter, NullTextIsRefused) {
  Kvt::LexicalConverter c;
  // The expected exception is std::logic_error or any type derived from it.
  EXPECT_THROW(c << static_cast<const char *>(nullptr), std::logic_error);
  EXPECT_FALSE(c.is_filled());
}

TEST(LexicalConverter, GetNeedsAConversion) {
  Kvt::LexicalConverter c;
  EXPECT_FALSE(c.is_filled());
  try {
    c.get();
    ADD_FAILURE() << "no exception";
  } catch (const Kvt::lexical_error &e) {
    EXPECT_STREQ(e.what(), "conversion not performed");
  }
  // A converter built from text is filled at once, so get() returns that text without any write.
  Kvt::LexicalConverter from_text("text");
  EXPECT_EQ(from_text.get(), "text");
}

TEST(LexicalConverter, WritingAgainReplaces) {
  // %4s pads each write on its own: 123456 would stay whole, then 7 replaces it and becomes "
  // 7".
  Kvt::LexicalConverter c{F("%4s")};
  c << 123456;
  c << 7;
  EXPECT_EQ(c.get(), "   7");
  c << "xy";
  EXPECT_EQ(c.get(), "  xy");
}

TEST(LexicalConverter, SetResultPads) {
  // set_result pads a given text under the converter's width, alignment and fill, as a write does.
  // Text at or beyond the width stays as it is, and width 0 leaves empty text empty.
  struct PadCase {
    const char *name;
    unsigned width;
    F::Align align;
    char16_t fill;
    const char *text;
    const char *expected;
  };
  const PadCase cases[] = {
      {"shorter right", 5, F::RIGHT, u' ', "ab", "   ab"},
      {"shorter left", 5, F::LEFT, u'.', "ab", "ab..."},
      {"exact", 2, F::RIGHT, u'.', "ab", "ab"},
      {"longer", 1, F::LEFT, u'.', "abc", "abc"},
      {"fill low byte only", 3, F::RIGHT, u'\x412D', "x", "--x"},
      {"no width", 0, F::RIGHT, u'.', "", ""},
  };
  for (const PadCase &p : cases) {
    SCOPED_TRACE(p.name);
    F f;
    f.width = p.width;
    f.align = p.align;
    f.fill = p.fill;
    Kvt::LexicalConverter c(f);
    c.set_result(std::string(p.text));
    EXPECT_TRUE(c.is_filled());
    EXPECT_EQ(c.get(), p.expected);
  }
}

TEST(LexicalConverter, SetResultFromItsOwnText) {
  // The converter's own result is passed back into set_result. The padded "abc   " must come out
  // unchanged, so the source has to be read before the stored text is replaced.
  Kvt::LexicalConverter c{F("%-6s")};
  c << "abc";
  c.set_result(c.get());
  EXPECT_EQ(c.get(), "abc   ");
  Kvt::LexicalConverter r{F("%8s")};
  r << "abc";
  // data() + 5 with length 3 points at the "abc" at the end of "     abc"; padding it again to 8
  // gives the same text.
  r.set_result(r.get().data() + 5, 3);
  EXPECT_EQ(r.get(), "     abc");
}

TEST(LexicalConverter, FormatInteger) {
  // format_integer writes backwards from end and returns where the text starts. Width counts the
  // sign, so -7 under %+03d is "-07" while 123 stays "+123".
  struct IntCase {
    int value;
    const char *spec;
    const char *expected;
  };
  const IntCase cases[] = {
      {0, "%d", "0"},         {-7, "%+03d", "-07"},       {5, "%+03d", "+05"},
      {123, "%+03d", "+123"}, {INT_MAX, "%#b", "0b1111111111111111111111111111111"},
      {-255, "%#X", "-0XFF"}, {INT_MIN, "%#o", "-020000000000"},
  };
  for (const IntCase &c : cases) {
    SCOPED_TRACE(c.spec);
    // 40 bytes hold the longest case: INT_MAX in binary is 31 digits, plus the 0b prefix, 33
    // characters.
    char buffer[40];
    char *end = buffer + sizeof buffer;
    char *begin = Kvt::LexicalConverter::format_integer(c.value, F(c.spec), end);
    EXPECT_EQ(std::string(begin, end), c.expected);
  }
}

// Streamed and Unprintable exercise the generic writer: the first has an operator<< for
// std::ostream and the second has none.
struct Streamed {
  int value;
};

std::ostream &operator<<(std::ostream &out, const Streamed &s) { return out << s.value; }

struct Unprintable {};

TEST(LexicalConverter, GenericWriter) {
  // The format governs the stream output: 255 under %#x becomes "0xff", and zero fill goes after
  // the minus sign.
  EXPECT_EQ(write(Streamed{255}, "%#x"), "0xff");
  EXPECT_EQ(write(Streamed{42}, "%-5d"), "42   ");
  EXPECT_EQ(write(Streamed{42}, "%05d"), "00042");
  EXPECT_EQ(write(Streamed{-42}, "%06d"), "-00042");
  // No type check on this path.
  EXPECT_EQ(write(Streamed{3}, "%c"), "3");

  Kvt::LexicalConverter c;
  // A type with no operator<< still compiles here, but writing it leaves the converter unfilled,
  // so get() throws.
  c << Unprintable{};
  EXPECT_FALSE(c.is_filled());
  EXPECT_THROW(c.get(), Kvt::lexical_error);
}

TEST(LexicalConverter, CastToText) {
  // lexical_cast to std::string takes an optional spec: 2.5 written by default gives "2.5", and
  // false gives "false".
  EXPECT_EQ(Kvt::lexical_cast<std::string>(255, "%#x"), "0xff");
  EXPECT_EQ(Kvt::lexical_cast<std::string>(2.5), "2.5");
  EXPECT_EQ(Kvt::lexical_cast<std::string>(std::string("s")), "s");
  EXPECT_EQ(Kvt::lexical_cast<std::string>(false), "false");
}

} // namespace
