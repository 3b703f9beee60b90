/*
 * Checks the Fmt spec parser: its reset defaults, the fields each printf-style conversion sets,
 * refusal of malformed specs with the spec itself as the error message, and apply, which carries
 * the parsed fields onto a standard output stream.
 */
#include "core/except.h"
#include "core/fmt.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// One expected Fmt, with its fields in the order the checks below compare them.
struct SpecCase {
  const char *spec;
  unsigned width, precision;
  bool showpos;
  char fill;
  unsigned base;
  bool showbase;
  Kvt::Fmt::FloatMode float_mode;
  bool showpoint;
  Kvt::Fmt::Align align;
  bool uppercase;
  Kvt::Fmt::Type type;
};

using F = Kvt::Fmt;

TEST(Fmt, DefaultsAreReset) {
  F f;
  EXPECT_EQ(f.width, 0u);
  EXPECT_EQ(f.precision, 6u);
  EXPECT_FALSE(f.showpos);
  EXPECT_EQ(f.fill, u' ');
  EXPECT_EQ(f.base, 10u);
  EXPECT_FALSE(f.showbase);
  EXPECT_EQ(f.float_mode, F::AUTO);
  EXPECT_FALSE(f.showpoint);
  EXPECT_EQ(f.align, F::RIGHT);
  EXPECT_FALSE(f.uppercase);
  EXPECT_EQ(f.type, F::STRING);
}

TEST(Fmt, ParsesSpecifications) {
  // Some parses differ from plain printf. A spec without the percent, like i, is accepted with
  // base 0, and # sets showpoint as well as showbase. %p is hexadecimal with a base prefix, and an
  // empty precision means 0. With both zero and minus flags, left alignment wins and the fill
  // stays a space.
  const SpecCase cases[] = {
      {"%d", 0, 6, false, ' ', 10, false, F::AUTO, false, F::RIGHT, false, F::NUMERIC},
      {"i", 0, 6, false, ' ', 0, false, F::AUTO, false, F::RIGHT, false, F::NUMERIC},
      {"%#x", 0, 6, false, ' ', 16, true, F::AUTO, true, F::RIGHT, false, F::NUMERIC},
      {"%X", 0, 6, false, ' ', 16, false, F::AUTO, false, F::RIGHT, true, F::NUMERIC},
      {"%o", 0, 6, false, ' ', 8, false, F::AUTO, false, F::RIGHT, false, F::NUMERIC},
      {"%b", 0, 6, false, ' ', 2, false, F::AUTO, false, F::RIGHT, false, F::NUMERIC},
      {"%e", 0, 6, false, ' ', 10, false, F::SCIENTIFIC, false, F::RIGHT, false, F::NUMERIC},
      {"%E", 0, 6, false, ' ', 10, false, F::SCIENTIFIC, false, F::RIGHT, true, F::NUMERIC},
      {"%.3f", 0, 3, false, ' ', 10, false, F::FIXED, false, F::RIGHT, false, F::NUMERIC},
      {"%F", 0, 6, false, ' ', 10, false, F::FIXED, false, F::RIGHT, true, F::NUMERIC},
      {"%.f", 0, 0, false, ' ', 10, false, F::FIXED, false, F::RIGHT, false, F::NUMERIC},
      {"%12.10g", 12, 10, false, ' ', 10, false, F::AUTO, false, F::RIGHT, false, F::NUMERIC},
      {"%G", 0, 6, false, ' ', 10, false, F::AUTO, false, F::RIGHT, true, F::NUMERIC},
      {"%p", 0, 6, false, ' ', 16, true, F::AUTO, false, F::RIGHT, false, F::NUMERIC},
      {"%P", 0, 6, false, ' ', 16, true, F::AUTO, false, F::RIGHT, true, F::NUMERIC},
      {"%c", 0, 6, false, ' ', 10, false, F::AUTO, false, F::RIGHT, false, F::CHARACTER},
      {"%5s", 5, 6, false, ' ', 10, false, F::AUTO, false, F::RIGHT, false, F::STRING},
      {"%+05d", 5, 6, true, '0', 10, false, F::AUTO, false, F::RIGHT, false, F::NUMERIC},
      {"%-08d", 8, 6, false, ' ', 10, false, F::AUTO, false, F::LEFT, false, F::NUMERIC},
      {"%0-8d", 8, 6, false, ' ', 10, false, F::AUTO, false, F::LEFT, false, F::NUMERIC},
  };
  for (const SpecCase &c : cases) {
    F f(c.spec);
    EXPECT_EQ(f.width, c.width) << c.spec;
    EXPECT_EQ(f.precision, c.precision) << c.spec;
    EXPECT_EQ(f.showpos, c.showpos) << c.spec;
    EXPECT_EQ(f.fill, char16_t(c.fill)) << c.spec;
    EXPECT_EQ(f.base, c.base) << c.spec;
    EXPECT_EQ(f.showbase, c.showbase) << c.spec;
    EXPECT_EQ(f.float_mode, c.float_mode) << c.spec;
    EXPECT_EQ(f.showpoint, c.showpoint) << c.spec;
    EXPECT_EQ(f.align, c.align) << c.spec;
    EXPECT_EQ(f.uppercase, c.uppercase) << c.spec;
    EXPECT_EQ(f.type, c.type) << c.spec;
  }
}

TEST(Fmt, RejectsMalformedSpecificationsWithTheirText) {
  // Refused: text after the letter, letters that are not conversions such as y, l or B, a leading
  // space, and specs that end before any conversion letter, the empty one included.
  for (const char *spec : {"%dx", "%y", "ld", " d", "B", "%", "", "%5", "%#"}) {
    try {
      F f(spec);
      ADD_FAILURE() << "accepted " << spec;
    } catch (const Kvt::format_error &e) {
      EXPECT_STREQ(e.what(), spec);
    }
  }
}

TEST(Fmt, AppliesToStreams) {
  std::ostringstream out;
  // The prefix comes before the zero padding and counts toward the width of 8: 0X, four zeros,
  // then FF, with upper case applied to both prefix and digits.
  F("%#08X").apply(out);
  out << 255;
  EXPECT_EQ(out.str(), "0X0000FF");
  std::ostringstream left;
  F("%-6.2f").apply(left);
  left << 1.5;
  EXPECT_EQ(left.str(), "1.50  ");
  std::ostringstream oct;
  // With showbase, octal 8 gets one leading zero and becomes 010.
  F("%#o").apply(oct);
  oct << 8;
  EXPECT_EQ(oct.str(), "010");
}

} // namespace
