/*
 * Checks Kvt::format and the Formatter beneath it: conversions filled in order from the arguments,
 * literal text and %% between them, errors for malformed specs and wrong argument counts, and
 * conversion errors passed through unchanged. It also covers a Formatter fed one argument per
 * call, whose copies carry their own position.
 */
#include "core/except.h"
#include "core/formatter.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Each case wraps its call in a lambda so the call runs inside that case's trace.
struct Case {
  const char *name;
  std::function<std::string()> run;
  const char *expected;
};

TEST(Formatter, FormatsValues) {
  // Worth noting: %x keeps the sign of -1 rather than writing its bits, and an integer under %e is
  // written plainly. %.f rounds the half 2.5 away from zero to 3. bool gives true under %s but 0
  // under %d, and char gives A under %s and its code 65 under %d.
  const Case cases[] = {
      {"count", [] { return Kvt::format("%d items", 3); }, "3 items"},
      {"percent", [] { return Kvt::format("100%%"); }, "100%"},
      {"padding both sides", [] { return Kvt::format("[%5s|%-5s]", "ab", "cd"); }, "[   ab|cd   ]"},
      {"zero padded string", [] { return Kvt::format("%05s", "ab"); }, "000ab"},
      {"prefixes", [] { return Kvt::format("%#x %#X %#o %#b", 255, 255, 8, 5); }, "0xff 0XFF 010 0b101"},
      {"prefix and zero fill", [] { return Kvt::format("%#06x", 255); }, "0x00ff"},
      {"sign and zero fill", [] { return Kvt::format("%+05d", 42); }, "+0042"},
      {"negative hex int", [] { return Kvt::format("%x", -1); }, "-1"},
      {"character from int", [] { return Kvt::format("%c", 65); }, "A"},
      {"int under %e", [] { return Kvt::format("%e", 5); }, "5"},
      {"fixed double", [] { return Kvt::format("%.2f", 3.14159); }, "3.14"},
      {"no conversions", [] { return Kvt::format("a%%b%%%%c"); }, "a%b%%c"},
      {"empty", [] { return Kvt::format(""); }, ""},
      {"left wins over zero", [] { return Kvt::format("%-08d", 42); }, "42      "},
      {"zero then left", [] { return Kvt::format("%0-8d|", 42); }, "42      |"},
      {"empty precision", [] { return Kvt::format("%.f", 2.5); }, "3"},
      {"chained", [] { return Kvt::format("%s=%d (%g)%%", std::string("x"), 7u, 0.5); }, "x=7 (0.5)%"},
      {"literal after last", [] { return Kvt::format("<%s>", "v"); }, "<v>"},
      {"bool", [] { return Kvt::format("%s/%d", true, false); }, "true/0"},
      {"char", [] { return Kvt::format("%s%d", 'A', 'A'); }, "A65"},
      {"unsigned short", [] { return Kvt::format("%u", static_cast<unsigned short>(65535)); }, "65535"},
      {"pointer", [] { return Kvt::format("%p", reinterpret_cast<const void *>(0x1000)); }, "0x1000"},
      {"long long", [] { return Kvt::format("%d", -9223372036854775807LL - 1); },
       "-9223372036854775808"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.expected);
  }
}

struct ErrorCase {
  const char *name;
  std::function<void()> run;
  const char *message;
};

TEST(Formatter, RejectsMalformedFormats) {
  // Errors from format carry the spec text from after the percent through its first letter, so %ld
  // reports l and % d reports a space and d. A Fmt built directly reports the whole spec, percent
  // included. Argument-count errors have fixed texts.
  const ErrorCase cases[] = {
      {"trailing percent", [] { Kvt::Formatter f("abc%"); }, "Malformed format string"},
      {"no letter", [] { Kvt::format("%5", 1); }, "Malformed format string"},
      {"length modifier", [] { Kvt::format("%ld", 1); }, "l"},
      {"space flag", [] { Kvt::format("% d", 1); }, " d"},
      {"upper-case b", [] { Kvt::format("%B", 1); }, "B"},
      {"unknown letter", [] { Kvt::format("%5.2y", 1); }, "5.2y"},
      {"too many", [] { Kvt::format("%d", 1, 2); }, "Too many arguments for format"},
      {"none expected", [] { Kvt::format("plain", 1); }, "Too many arguments for format"},
      {"too few", [] { Kvt::format("%d %d", 1); }, "Too few arguments for format"},
      {"too few, none given", [] { Kvt::format("%s"); }, "Too few arguments for format"},
      {"fmt with trailing text", [] { Kvt::Fmt f("%dx"); }, "%dx"},
      {"fmt unknown letter", [] { Kvt::Fmt f("%y"); }, "%y"},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run();
      ADD_FAILURE() << "no exception";
    } catch (const Kvt::format_error &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Formatter, ConversionFailuresPassThrough) {
  try {
    // A string under a numeric conversion fails in the converter, and that error reaches the
    // caller unchanged.
    Kvt::format("%d", "text");
    ADD_FAILURE() << "no exception";
  } catch (const Kvt::format_mismatch &e) {
    EXPECT_STREQ(e.what(), "string conversion with numeric format");
  }
  try {
    Kvt::format("%c", 1.0);
    ADD_FAILURE() << "no exception";
  } catch (const Kvt::format_mismatch &e) {
    EXPECT_STREQ(e.what(), "floating-point conversion with character format");
  }
}

TEST(Formatter, MutableTextIsText) {
  // A mutable char pointer and a char array are both written as text; under %x the pointer is
  // refused rather than printed as an address.
  char text[] = "abc";
  char *pointer = text;
  EXPECT_EQ(Kvt::format("%-4s|%s", pointer, text), "abc |abc");
  EXPECT_THROW(Kvt::format("%x", pointer), Kvt::format_mismatch);
}

TEST(Formatter, NullTextIsRefused) {
  EXPECT_THROW(Kvt::format("%s", static_cast<const char *>(nullptr)), std::logic_error);
}

TEST(Formatter, ChainsAndChecksAtTheEnd) {
  // str checks that every conversion was used, so calling it after one of two arguments throws;
  // once all are given, a further argument throws too.
  Kvt::Formatter f("a=%d, b=%s.");
  f(1);
  EXPECT_THROW(f.str(), Kvt::format_error);
  f("two");
  EXPECT_EQ(f.str(), "a=1, b=two.");
  EXPECT_THROW(f(3), Kvt::format_error);
}

TEST(Formatter, CopiesKeepTheirPlace) {
  Kvt::Formatter original("%d-%d");
  original(1);
  // The copy continues from the second conversion on its own, so original and copy finish with
  // different second values.
  Kvt::Formatter copy(original);
  copy(2);
  original(3);
  EXPECT_EQ(copy.str(), "1-2");
  EXPECT_EQ(original.str(), "1-3");

  Kvt::Formatter assigned("%s");
  // Assignment carries over both the written text and the position.
  assigned = copy;
  EXPECT_EQ(assigned.str(), "1-2");
}

} // namespace
