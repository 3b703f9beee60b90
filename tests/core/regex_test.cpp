#include "core/except.h"
#include "core/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kvt::Regex;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list)
    s += char(b);
  return s;
}

std::string whole(const std::string &body) { return bytes({3, 0, 0}) + body + bytes({4, 0, 0}); }

std::string mask_of(const std::string &members) {
  unsigned char m[32] = {};
  for (unsigned char c : members)
    m[c >> 3] |= 1 << (c & 7);
  return std::string(1, char(Regex::MATCH_MASK)) + std::string(reinterpret_cast<char *>(m), 32);
}

std::string hex(const std::string &s) {
  std::string out;
  const char *digits = "0123456789ABCDEF";
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

TEST(Regex, Programs) {
  const std::string a = bytes({8, 'a'});
  struct Case {
    const char *pattern;
    std::string code;
    unsigned groups;
  };
  const std::vector<Case> cases = {
      {"", whole(""), 1},
      {"a|b", bytes({3, 0, 0, 2, 5, 0, 8, 'a', 1, 2, 0, 8, 'b', 4, 0, 0}), 1},
      {"a?", whole(bytes({2, 2, 0}) + a), 1},
      {"a*", whole(bytes({2, 5, 0}) + a + bytes({2, 0xFB, 0xFF})), 1},
      {"a+", whole(a + bytes({2, 0xFB, 0xFF})), 1},
      {"a{2,3}", whole(a + a + bytes({2, 2, 0}) + a), 1},
      {"a{1,3}", whole(a + bytes({2, 7, 0}) + a + bytes({2, 2, 0}) + a), 1},
      {"a{0}", whole(""), 1},
      {"(a){0}", whole(""), 2},
      {"a{,3}", Regex("a{0,3}").get_code(), 1},
      {"a{}", Regex("a{0}").get_code(), 1},
      {"a{,}", Regex("a*").get_code(), 1},
      {"a{2,}", whole(a + a + bytes({2, 0xFB, 0xFF})), 1},
      {"a{65535}", Regex("a{65535,}").get_code(), 1},
      {"a|", whole(bytes({2, 5, 0}) + a + bytes({1, 0, 0})), 1},
      {"|a", whole(bytes({2, 3, 0, 1, 2, 0}) + a), 1},
      {"a|b|c", whole(bytes({2, 8, 0, 2, 10, 0}) + a + bytes({1, 7, 0, 8, 'b', 1, 2, 0, 8, 'c'})), 1},
      {"()", whole(bytes({3, 1, 0, 4, 1, 0})), 2},
      {".^$", whole(bytes({11, 6, 7})), 1},
      {"\\d\\(", whole(bytes({8, 'd', 8, '('})), 1},
      {"]-x", whole(bytes({8, ']', 8, '-', 8, 'x'})), 1},
      {"\xE4", whole(bytes({8, 0xE4})), 1},
      {"[(]", whole(bytes({8, '('})), 1},
      {"[)]", whole(bytes({8, ')'})), 1},
      {"[]a]", whole(mask_of("]a")), 1},
      {"[^]]", whole(bytes({5, 8, ']'})), 1},
      {"[aa]", whole(mask_of("a")), 1},
      {"[a-]", whole(mask_of("a-")), 1},
      {"[-a]", whole(mask_of("a-")), 1},
      {"[a-z]", whole(bytes({9, 'a', 'z'})), 1},
      {"[^a-z]", whole(bytes({5, 9, 'a', 'z'})), 1},
      {"[z-a]", whole(bytes({9, 'z', 'a'})), 1},
      {"[xz-a]", whole(mask_of("xz")), 1},
      {"[a-c-e]", whole(bytes({9, 'a', 'e'})), 1},
      {"[a-zA-Z]", whole(mask_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")), 1},
      {"[\\]", whole(bytes({8, '\\'})), 1},
      {"((a)(b))|(c)",
       whole(bytes({2, 25, 0, 3, 1, 0, 3, 2, 0, 8, 'a', 4, 2, 0, 3, 3, 0, 8, 'b', 4, 3, 0, 4, 1, 0, 1, 8, 0, 3, 4, 0, 8,
                    'c', 4, 4, 0})),
       5},
  };
  for (const Case &c : cases) {
    Regex re(c.pattern);
    EXPECT_EQ(hex(re.get_code()), hex(c.code)) << "pattern " << c.pattern;
    EXPECT_EQ(re.get_group_count(), c.groups) << "pattern " << c.pattern;
  }
}

TEST(Regex, BoundedRepetitionCopiesTheAtom) {
  Regex re("x{1000}");
  std::string body;
  for (int i = 0; i < 1000; ++i)
    body += bytes({8, 'x'});
  EXPECT_EQ(re.get_code(), whole(body));
}

std::string message_of(const std::string &pattern) {
  try {
    Regex re(pattern);
  } catch (const Kvt::bad_regex &e) {
    return e.what();
  }
  return "(compiled)";
}

TEST(Regex, SyntaxErrors) {
  struct Case {
    std::string pattern;
    const char *error;
    unsigned offset;
  };
  const std::vector<Case> cases = {
      {"a{3,2}", "invalid bound", 1},
      {"a{2", "invalid bound", 1},
      {"a{2,x}", "invalid bound", 1},
      {"ab{", "invalid bound", 2},
      {"*a", "invalid atom", 0},
      {"a**", "invalid atom", 2},
      {"a*?", "invalid atom", 2},
      {"a{2}{3}", "invalid atom", 4},
      {"a|*", "invalid atom", 2},
      {"}", "invalid atom", 0},
      {"{1}", "invalid atom", 0},
      {"(?:a)", "invalid atom", 1},
      {"(|+)", "invalid atom", 2},
      {"a\\", "stray backslash", 1},
      {"[", "unmatched '['", 0},
      {"[^", "unmatched '['", 0},
      {"ab[cd", "unmatched '['", 2},
      {"[]", "unmatched '['", 0},
      {"(a", "unmatched '('", 0},
      {"((a)", "unmatched '('", 0},
      {"(a(b", "unmatched '('", 2},
      {"*(", "unmatched '('", 1},
      {"([)", "unmatched '('", 0},
      {"a)", "unmatched ')'", 1},
      {"(a))*", "unmatched ')'", 3},
      {"*)", "unmatched ')'", 1},
      {"\\()", "unmatched ')'", 2},
      // Bounds beyond the program's 16-bit fields are refused, not wrapped.
      {"a{65536}", "invalid bound", 1},
      {"a{1,70000}", "invalid bound", 1},
      {"a{99999999999999999999}", "invalid bound", 1},
      {"a{65537,1}", "invalid bound", 1},
  };
  for (const Case &c : cases) {
    const std::string expected = std::string(c.error) + "\n" + c.pattern.substr(0, 60) + "\n" +
                                 std::string(c.offset, ' ') + "^";
    EXPECT_EQ(message_of(c.pattern), expected) << "pattern " << c.pattern;
  }
  EXPECT_EQ(message_of("ab)"), "unmatched ')'\nab)\n  ^");
}

TEST(Regex, BadRegexIsALogicError) {
  EXPECT_THROW(Regex("("), std::logic_error);
  try {
    Regex re("a{2");
    FAIL() << "compiled";
  } catch (const std::runtime_error &) {
    FAIL() << "caught as a runtime error";
  } catch (const Kvt::bad_regex &) {
  }
}

TEST(Regex, ExcerptOfALongPattern) {
  std::string pattern;
  for (int i = 0; i < 100; ++i)
    pattern += char('0' + i % 10);
  pattern[70] = ')';
  const std::string expected = "unmatched ')'\n" + pattern.substr(30, 60) + "\n" + std::string(40, ' ') + "^";
  EXPECT_EQ(message_of(pattern), expected);
  // At offset 40 the window still starts at the beginning.
  pattern[70] = '0';
  pattern[40] = ')';
  EXPECT_EQ(message_of(pattern), "unmatched ')'\n" + pattern.substr(0, 60) + "\n" + std::string(40, ' ') + "^");
  EXPECT_EQ(Kvt::bad_regex::make_where(pattern, pattern.begin() + 41),
            pattern.substr(1, 60) + "\n" + std::string(40, ' ') + "^");
}

// Programs whose jumps, groups or size do not fit are refused with a clear
// error instead of being emitted wrong or exhausting memory.
TEST(Regex, OversizedProgramsAreRefused) {
  EXPECT_EQ(message_of("(((a{1000}){1000}){1000})"), "pattern too large\n(((a{1000}){1000}){1000})\n  ^");
  EXPECT_EQ(message_of("(abcdefgh){0,5000}").substr(0, 18), "pattern too large\n");
  EXPECT_EQ(message_of("a{0,20000}").substr(0, 18), "pattern too large\n");
  std::string alternation = "a";
  for (int i = 0; i < 20000; ++i)
    alternation += "|a";
  EXPECT_EQ(message_of(alternation).substr(0, 18), "pattern too large\n");
  std::string long_body(40000, 'x');
  EXPECT_EQ(message_of("(" + long_body + ")*").substr(0, 18), "pattern too large\n");

  // The largest jumps that fit are still accepted.
  EXPECT_NO_THROW(Regex("a{0,6553}"));
  EXPECT_NO_THROW(Regex("x{30000}"));

  std::string deep(300, '(');
  deep += std::string(300, ')');
  EXPECT_EQ(message_of(deep).substr(0, 25), "groups nested too deeply\n");

  std::string many;
  for (int i = 0; i < 65536; ++i)
    many += "()";
  EXPECT_EQ(message_of(many).substr(0, 16), "too many groups\n");
  EXPECT_EQ(Regex(many.substr(2)).get_group_count(), 65536u);
}

// A program may take 1 MiB and no more. The size is known before the
// program is built: each repeated atom is counted with what its repetition
// adds, forks and copies. So a pattern whose program comes to exactly 1 MiB
// compiles to that, and one byte more is refused at the atom that would
// take it past, whatever the repetition. An atom here is a group of a
// thousand literals (six bytes of group marks, two of each literal), a
// literal or a range; a fork takes three bytes.
TEST(Regex, ProgramSizeLimitAtEveryRepetition) {
  const long limit = 1 << 20;
  const long group = 6 + 2 * 1000;
  const struct {
    const char *atom;
    long len;
    const char *repeat;
    long grown; // the bytes the repeated atom adds to the program
  } cases[] = {
      {"group", group, "*", group + 6},
      {"group", group, "+", group + 3},
      {"group", group, "?", group + 3},
      {"group", group, "{2}", 2 * group},
      {"group", group, "{2,}", 2 * group + 3},
      {"group", group, "{1,3}", group + 2 * (group + 3)},
      {"group", group, "{0,2}", 2 * (group + 3)},
      {"literal", 2, "*", 2 + 6},
      {"range", 3, "*", 3 + 6},
      {"range", 3, "{0,5}", 5 * (3 + 3)},
  };
  for (const auto &c : cases) {
    const std::string atom = std::string(c.atom) == "group"   ? "(" + std::string(1000, 'q') + ")"
                             : std::string(c.atom) == "range" ? "[b-y]"
                                                              : "q";
    ASSERT_EQ(long(Regex(atom).get_code().size()), 6 + c.len) << c.atom;
    for (long over : {0, 1}) {
      const std::string name = std::string(c.atom) + c.repeat + (over ? ", a byte over" : ", at the limit");
      // The rest of the program: the whole pattern's group marks, then
      // literals of two bytes each ('a' taken 30000 times at once keeps
      // the pattern short) and '.' of one byte.
      long rest = limit - 6 - c.grown + over;
      std::string pattern = rest % 2 ? "." : "";
      for (long pairs = rest / 2; pairs > 0; pairs -= std::min(pairs, 30000L))
        pattern += "a{" + std::to_string(std::min(pairs, 30000L)) + "}";
      const std::size_t atom_at = pattern.size();
      pattern += atom + c.repeat;
      if (over) {
        EXPECT_EQ(message_of(pattern),
                  "pattern too large\n" + Kvt::bad_regex::make_where(pattern, pattern.begin() + long(atom_at)))
            << name;
        continue;
      }
      try {
        Regex re(pattern);
        EXPECT_EQ(long(re.get_code().size()), limit) << name;
      } catch (const Kvt::bad_regex &e) {
        ADD_FAILURE() << name << ": " << e.what();
      }
    }
  }
}

// A starred group is jumped over forwards and back to its start, by its own
// length and three bytes more, which must fit a 16-bit offset: the bytes of
// its literals (two each) and of its groups (six each) may come to 32764 and
// no more. At the limit it still matches, its loop running twice.
TEST(Regex, StarredGroupAtTheJumpLimit) {
  const struct {
    unsigned groups, literals;
    bool accepted;
  } cases[] = {
      {33, 16000, true}, {33, 16283, true}, {33, 16284, false}, {1, 16379, true}, {1, 16380, false},
  };
  for (const auto &c : cases) {
    const std::string body(c.literals, 'q');
    const std::string pattern = std::string(c.groups, '(') + body + std::string(c.groups, ')') + "*";
    const std::string name = std::to_string(c.groups) + " groups, " + std::to_string(c.literals) + " literals";
    if (!c.accepted) {
      EXPECT_EQ(message_of(pattern), "pattern too large\n" + pattern.substr(0, 60) + "\n^") << name;
      continue;
    }
    Regex re(pattern);
    EXPECT_EQ(re.get_group_count(), c.groups + 1) << name;
    Kvt::RegMatch m = re.match(body + body + "x");
    ASSERT_TRUE(m) << name;
    EXPECT_EQ(m.group(0).length, 2 * c.literals) << name;
    // Of the equally long matches, the one whose groups begin earlier.
    for (unsigned g : {1u, c.groups}) {
      EXPECT_EQ(m.group(g).begin, 0u) << name << ", group " << g;
      EXPECT_EQ(m.group(g).end, c.literals) << name << ", group " << g;
    }
  }
}

TEST(Regex, ListingOfAlternation) {
  EXPECT_EQ(Regex("a|b").dump(), "  0: 03 00 00  GROUP_BEGIN 0\n"
                                 "  3: 02 05 00  ND_JUMP +5 (11)\n"
                                 "  6: 08 61     MATCH_CHAR 'a'\n"
                                 "  8: 01 02 00  JUMP +2 (13)\n"
                                 " 11: 08 62     MATCH_CHAR 'b'\n"
                                 " 13: 04 00 00  GROUP_END 0\n");
}

TEST(Regex, ListingOfEveryInstruction) {
  EXPECT_EQ(Regex("^(.\x01)*[^a-c]$").dump(), "  0: 03 00 00  GROUP_BEGIN 0\n"
                                               "  3: 06        MATCH_BEGIN\n"
                                               "  4: 02 0C 00  ND_JUMP +12 (19)\n"
                                               "  7: 03 01 00  GROUP_BEGIN 1\n"
                                               " 10: 0B        MATCH_ANY\n"
                                               " 11: 08 01     MATCH_CHAR 1\n"
                                               " 13: 04 01 00  GROUP_END 1\n"
                                               " 16: 02 F4 FF  ND_JUMP -12 (7)\n"
                                               " 19: 05        NEGATE\n"
                                               " 20: 09 61 63  MATCH_RANGE 97-99\n"
                                               " 23: 07        MATCH_END\n"
                                               " 24: 04 00 00  GROUP_END 0\n");
  std::string mask_bytes = " 0A";
  std::string mask_text = "MATCH_MASK";
  for (int i = 0; i < 32; ++i) {
    const char *b = i == 12 ? " 06" : " 00"; // 'a' and 'b' are bits 1 and 2 of byte 12
    mask_bytes += b;
    mask_text += b;
  }
  EXPECT_EQ(Regex("[ab]").dump(), "  0: 03 00 00  GROUP_BEGIN 0\n"
                                  "  3:" +
                                      mask_bytes + "  \n" + std::string(15, ' ') + mask_text +
                                      "\n"
                                      " 36: 04 00 00  GROUP_END 0\n");
}

} // namespace
