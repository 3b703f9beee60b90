/*
 * Table-driven tests for the ASCII-only string helpers: case-insensitive comparison, case mapping,
 * character-class tests, whitespace stripping, three splitters, and C-style escaping with its
 * inverse. Each test walks a table of cases and streams the failing input into the message, so one
 * bad case names itself without stopping the rest.
 */
#include "core/strutils.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// The result is the difference of the first differing folded bytes taken as signed char, and a
// missing byte in the shorter string counts as zero. So "ab" against "abc" gives 0 - 'c', and ""
// against "\xe4" gives 0 - (-28) = 28.
TEST(StrUtils, StrcasecmpSignsAndValues) {
  struct Case {
    std::string a, b;
    int expected;
  };
  const Case cases[] = {
      {"ABC", "abc", 0},
      {"", "", 0},
      {"ab", "abc", -'c'},
      {"abc", "ab", 'c'},
      {"abd", "ABC", 'd' - 'c'},
      {"a", "B", 'a' - 'b'},
      // Bytes above 0x7F count as negative and sort before ASCII.
      {"\xe4", "a", static_cast<signed char>('\xe4') - 'a'},
      {"", "\xe4", 28},
      // Only ASCII letters fold: 0xC4 and 0xE4 stay different.
      {"\xc4", "\xe4", static_cast<signed char>('\xc4') - static_cast<signed char>('\xe4')},
      {"[", "{", '[' - '{'},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::strcasecmp(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
}

// '@' and '[' sit just outside 'A'..'Z', and '`' and '{' just outside 'a'..'z', so these inputs
// catch a range that is off by one at either end.
TEST(StrUtils, CaseMappingIsAsciiOnly) {
  EXPECT_EQ(Kvt::tolower("AbC-Z@[\xc4\xe4"), "abc-z@[\xc4\xe4");
  EXPECT_EQ(Kvt::toupper("aBc-z`{\xc4\xe4"), "ABC-Z`{\xc4\xe4");
}

TEST(StrUtils, ClassTests) {
  struct Case {
    std::string s;
    bool numeric, alpha, alnum;
  };
  // The empty string passes all three tests, since no character fails. A sign, a decimal point, a
  // space or any byte above 0x7F fails every one.
  const Case cases[] = {
      {"", true, true, true},          {"0123456789", true, false, true}, {"-1", false, false, false},
      {"1.5", false, false, false},    {"abcXYZ", false, true, true},     {"a1", false, false, true},
      {"\xe4", false, false, false},   {"a b", false, false, false},      {"\xb2", false, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Kvt::is_numeric(c.s), c.numeric) << "'" << c.s << "'";
    EXPECT_EQ(Kvt::is_alpha(c.s), c.alpha) << "'" << c.s << "'";
    EXPECT_EQ(Kvt::is_alnum(c.s), c.alnum) << "'" << c.s << "'";
  }
}

TEST(StrUtils, Strip) {
  struct Case {
    std::string in, out;
  };
  // Only space, tab, CR and LF are stripped: "\vx " keeps its leading \v, and "x\f" keeps its \f.
  const Case cases[] = {
      {" \tx y\r\n", "x y"}, {"\vx ", "\vx"}, {"x\f", "x\f"}, {"", ""}, {" \t\r\n \n", ""}, {"abc", "abc"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::strip(c.in), c.out) << "'" << c.in << "'";
}

TEST(StrUtils, SplitDropsEmptyPieces) {
  struct Case {
    std::string text, seps;
    int max_split;
    Pieces expected;
  };
  // Separators are a set of single characters, -1 means no limit, and empty pieces are dropped.
  // Leading separators are skipped before counting, and the last piece keeps its inner runs:
  // ",,a,,b,,c" with max 1 gives "a" and "b,,c". With max 0 only the leading separators go, so
  // ",abc," gives "abc,".
  const Case cases[] = {
      {"a,,b", ",", -1, {"a", "b"}},
      {",a,", ",", -1, {"a"}},
      {"a,b,c", ",", 1, {"a", "b,c"}},
      {",,a,,b,,c", ",", 1, {"a", "b,,c"}},
      {"", ",", -1, {}},
      {",,,", ",", -1, {}},
      {"abc", ",", 0, {"abc"}},
      {",abc,", ",", 0, {"abc,"}},
      {"1.2.3", ".", -1, {"1", "2", "3"}},
      {"GL_a GL_b\tGL_c\r\nGL_d ", " \t\r\n", -1, {"GL_a", "GL_b", "GL_c", "GL_d"}},
      {"a,b;c", ",;", 5, {"a", "b", "c"}},
      {"abc", "", -1, {"abc"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::split(c.text, c.seps, c.max_split), c.expected)
        << "'" << c.text << "' by '" << c.seps << "' max " << c.max_split;
  // The char overload behaves like a one-character set, with the same default of no limit.
  EXPECT_EQ(Kvt::split("a;b;;c", ';'), (Pieces{"a", "b", "c"}));
  EXPECT_EQ(Kvt::split("a;b;;c;d", ';', 2), (Pieces{"a", "b", "c;d"}));
}

TEST(StrUtils, SplitByString) {
  struct Case {
    std::string text, sep;
    int max_split;
    Pieces expected;
  };
  // After each split, the separator runs that follow are skipped too: "::::a::::b" with max 1
  // gives "a" and "b", not "::b". Matching goes left to right, so ":::" uses its first "::" and
  // leaves the piece ":".
  const Case cases[] = {
      {"a::b::::c", "::", -1, {"a", "b", "c"}},
      {"::a::", "::", -1, {"a"}},
      {"a:b", "::", -1, {"a:b"}},
      {"a::b::c", "::", 1, {"a", "b::c"}},
      {"::::a::::b", "::", 1, {"a", "b"}},
      {"", "::", -1, {}},
      {":::", "::", -1, {":"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::split_by_string(c.text, c.sep, c.max_split), c.expected)
        << "'" << c.text << "' by '" << c.sep << "' max " << c.max_split;
  EXPECT_THROW(Kvt::split_by_string("abc", ""), std::invalid_argument);
}

TEST(StrUtils, SplitKeepingEmpty) {
  struct Case {
    std::string text, sep;
    int max_split;
    Pieces expected;
  };
  // Each separator found adds a piece, so n separators give n + 1 pieces. Empty text is the
  // exception and gives none. In "a:::b" the leftmost "::" matches, which leaves ":b".
  const Case cases[] = {
      {"a,,b", ",", -1, {"a", "", "b"}},
      {"a,", ",", -1, {"a", ""}},
      {",a", ",", -1, {"", "a"}},
      {",", ",", -1, {"", ""}},
      {"", ",", -1, {}},
      {"a,b,", ",", 1, {"a", "b,"}},
      {"a,b,", ",", 2, {"a", "b", ""}},
      {"a,b", ",", 0, {"a,b"}},
      {"a::b::", "::", -1, {"a", "b", ""}},
      {"a:::b", "::", -1, {"a", ":b"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::split_keeping_empty(c.text, c.sep, c.max_split), c.expected)
        << "'" << c.text << "' by '" << c.sep << "' max " << c.max_split;
  EXPECT_EQ(Kvt::split_keeping_empty(";a;;", ';'), (Pieces{"", "a", "", ""}));
  EXPECT_THROW(Kvt::split_keeping_empty("abc", ""), std::invalid_argument);
}

TEST(StrUtils, CEscape) {
  struct Case {
    std::string in;
    bool escape_8bit;
    std::string out;
  };
  // Control bytes with a C name use it, other control bytes and NUL use three octal digits, and
  // 0x7F passes through even with escape_8bit set. Bytes of 0x80 and above become octal only when
  // escape_8bit is true: 0xE4 = 3*64 + 4*8 + 4, so it becomes \344.
  const Case cases[] = {
      {std::string("\a\b\t\n\v\f\r", 7), false, "\\a\\b\\t\\n\\v\\f\\r"},
      {"\"'\\", false, "\\\"\\'\\\\"},
      {std::string(1, '\0'), false, "\\000"},
      {"\x01\x1f", false, "\\001\\037"},
      {"\x7f", true, "\x7f"},
      {"\xe4", true, "\\344"},
      {"\xe4", false, "\xe4"},
      {"\xc8\x80\xff", true, "\\310\\200\\377"},
      {"plain text ~", true, "plain text ~"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::c_escape(c.in, c.escape_8bit), c.out) << "'" << c.in << "' 8bit " << c.escape_8bit;
}

TEST(StrUtils, CUnescape) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\\101", "A"},
      {"\\x41", "A"},
      {"\\x4a", "J"},
      {"\\x4A", "J"},
      {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
      {"\\\"\\'\\\\", "\"'\\"},
      {"\\000x", std::string("\0x", 2)},
      {"\\377", "\xff"},
      {"no escapes", "no escapes"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Kvt::c_unescape(c.in), c.out) << "'" << c.in << "'";

  // Each of these must fail: octal with fewer than three digits ("\\0", "\\01"), octal above 255
  // ("\\400" is 256), a non-octal digit ("\\08", "\\8"), \x without two hex digits, an unknown
  // letter, or a trailing backslash.
  const char *bad[] = {"\\0", "\\400", "\\x4", "\\xg1", "\\q", "\\", "a\\", "\\08", "\\01", "\\x", "\\8"};
  for (const char *b : bad) {
    try {
      Kvt::c_unescape(b);
      ADD_FAILURE() << "no error for '" << b << "'";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), "c_unescape") << "'" << b << "'";
    }
  }
}

// Every byte value goes through the escape and back in both modes, so each escape form must be
// readable by c_unescape.
TEST(StrUtils, UnescapeReversesEscapeForEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  EXPECT_EQ(Kvt::c_unescape(Kvt::c_escape(all, true)), all);
  EXPECT_EQ(Kvt::c_unescape(Kvt::c_escape(all, false)), all);
  // Octal escapes keep exactly three digits, so a following digit stays itself.
  std::string tricky("\x01" "7\x1f" "0", 4);
  // \x01 followed by '7' escapes to \001 then 7; a shorter octal escape would swallow the 7.
  EXPECT_EQ(Kvt::c_escape(tricky, false), "\\0017\\0370");
  EXPECT_EQ(Kvt::c_unescape(Kvt::c_escape(tricky, false)), tricky);
}

} // namespace
