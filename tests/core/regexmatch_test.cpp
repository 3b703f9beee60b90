/*
 * Checks what the compiled regex matcher returns: fixed examples turned into text by describe,
 * errors on group access, a group removed by {0}, pathological patterns that must end quickly, one
 * const Regex used from four threads at once, and random patterns compared with the plain
 * reference matcher from regex_reference.h. The random test skips patterns that fail to compile
 * and patterns the reference gives up on, then requires that enough rounds were really compared.
 */
#include "core/except.h"
#include "core/regex.h"
#include "tests/core/regex_reference.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kvt::RegMatch;
using Kvt::Regex;

// Expected groups written as "begin..end" for a group that took part and "-"
// for one that did not.
std::string describe(const RegMatch &m) {
  if (!m)
    return "no match";
  std::string out;
  // Groups are joined by single spaces, group 0 first; for example "(a)|b" on "b" gives "0..1'b'
  // -".
  for (unsigned k = 0; k < m.size(); ++k) {
    const RegMatch::Group &g = m.group(k);
    if (!out.empty())
      out += ' ';
    if (g.matched)
      out += std::to_string(g.begin) + ".." + std::to_string(g.end) + "'" + g.str + "'";
    else
      out += "-";
  }
  return out;
}

TEST(RegexMatch, Examples) {
  struct Case {
    const char *pattern;
    std::string text;
    const char *groups;
  };
  const std::vector<Case> cases = {
      {"", "abc", "0..0''"},
      {"", "", "no match"},
      {"a", "", "no match"},
      {"a|ab", "abc", "0..2'ab'"},
      {"(a|ab)(c|bcd)(d*)", "abcd", "0..4'abcd' 0..2'ab' 2..3'c' 3..4'd'"},
      {"(a)+", "aaa", "0..3'aaa' 0..1'a'"},
      {"(a)|b", "b", "0..1'b' -"},
      {"x*$", "abc", "no match"},
      {"$", "abc", "no match"},
      {"c$", "abc", "2..3'c'"},
      {"b", "abc", "1..2'b'"},
      {"^b", "ab", "no match"},
      {"[^a]", "\xE4", "0..1'\xE4'"},
      {"\xE4", "\xE4", "0..1'\xE4'"},
      {"^([0-9]+)x([0-9]+)$", "640x480", "0..7'640x480' 0..3'640' 4..7'480'"},
      {"^([0-9]+)x([0-9]+)$", "640x480x", "no match"},
      // Leftmost first, then longest, then the groups.
      {"b|abc", "abc", "0..3'abc'"},
      {"abcd|c", "xabcd", "1..5'abcd'"},
      {"(a*)(a*)", "aa", "0..2'aa' 0..2'aa' 2..2''"},
      {"(a|ab)(bc|c)", "abc", "0..3'abc' 0..2'ab' 2..3'c'"},
      {"(a|b)*", "abba", "0..4'abba' 0..1'a'"},
      {"x*", "abc", "0..0''"},
      {"a|^b", "cab", "1..2'a'"},
      {"[^x]y", "xxay", "2..4'ay'"},
      {"\\.png$", "tex.png", "3..7'.png'"},
      {"[a-c-e]+", "xdbe", "1..4'dbe'"},
      {"[z-a]", "za", "no match"},
      {"[^a]*b", "xyab", "3..4'b'"},
      {"x[^a-c]+y", "xdeyxay", "0..4'xdey'"},
      {"(a|[^ab])+b", "zab", "0..3'zab' 0..1'z'"},
      // Loops whose body can match nothing end.
      {"()*", "ab", "0..0'' 0..0''"},
      {"(a*)*", "aaa", "0..3'aaa' 0..3'aaa'"},
      {"(a|)+b", "aab", "0..3'aab' 0..1'a'"},
      {"^*a", "a", "0..1'a'"},
      {"(()*)*x", "x", "0..1'x' 0..0'' 0..0''"},
  };
  // A fresh Regex is compiled for each case, and the pattern and text are streamed so a failure
  // names its case.
  for (const Case &c : cases)
    EXPECT_EQ(describe(Regex(c.pattern).match(c.text)), c.groups) << "pattern " << c.pattern << " on " << c.text;
}

TEST(RegexMatch, GroupOutOfRange) {
  RegMatch m = Regex("^([0-9]+)x([0-9]+)$").match("640x480");
  ASSERT_TRUE(m);
  EXPECT_EQ(m.group(1).str, "640");
  EXPECT_EQ(m.group(2).str, "480");
  EXPECT_EQ(m.group(2).length, 3u);
  try {
    m.group(3);
    FAIL() << "no exception";
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "RegMatch::group");
  }
  RegMatch none = Regex("x").match("abc");
  EXPECT_FALSE(none);
  // A result with no match has no groups at all, so even group 0 is out of range.
  EXPECT_THROW(none.group(0), std::out_of_range);
  EXPECT_FALSE(RegMatch());
}

TEST(RegexMatch, GroupRemovedByZeroRepetitionNeverMatches) {
  RegMatch m = Regex("(a){0}b").match("ab");
  ASSERT_TRUE(m);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.group(0).begin, 1u);
  // The group exists in the count but can never take part, and its text reads as empty.
  EXPECT_FALSE(m.group(1).matched);
  EXPECT_EQ(m.group(1).str, "");
}

// Patterns that make a plain thread list grow without bound finish quickly
// and still give the right result.
TEST(RegexMatch, PathologicalPatterns) {
  const std::string as(1000, 'a');
  EXPECT_FALSE(Regex("(a|a)*b").match(as));
  // Only the prefix is checked: group 0 must span all 1000 'a' and the 'b', ending at 1001.
  EXPECT_EQ(describe(Regex("(a|a)*b").match(as + "b")).substr(0, 8), "0..1001'");
  EXPECT_FALSE(Regex("(a*)*b").match(as));
  EXPECT_FALSE(Regex("((a*)*|b)*c").match(as));
  EXPECT_FALSE(Regex("(a?){500}a{500}b").match(as));
  // The first greedy star takes all 1000 characters, leaving the four later groups empty at
  // position 1000.
  RegMatch m = Regex("(a*)(a*)(a*)(a*)(a*)$").match(as);
  ASSERT_TRUE(m);
  EXPECT_EQ(m.group(1).length, 1000u);
  EXPECT_EQ(m.group(5).begin, 1000u);
  RegMatch loops = Regex("(()*|(a*)*)*").match(as);
  ASSERT_TRUE(loops);
  EXPECT_EQ(loops.group(0).length, 1000u);
}

TEST(RegexMatch, SharedBetweenThreads) {
  const Regex re("^([0-9]+)x([0-9]+)$");
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the counters need no locking.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // The width depends on the thread index, so the threads match different texts at the same
        // time.
        const std::string w = std::to_string(i * (t + 1)), h = std::to_string(i + t);
        RegMatch m = re.match(w + "x" + h);
        if (!m || m.group(1).str != w || m.group(2).str != h)
          ++failures[t];
      }
    });
  for (std::thread &t : threads)
    t.join();
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Random patterns and texts against the plain thread-list matcher.
TEST(RegexMatch, AgreesWithPlainMatcher) {
  std::mt19937 rng(12345);
  // Some bytes appear twice in the pool, so they are drawn more often than the rest.
  const std::string pattern_bytes = "ab()|*+?{}[]^$.\\-,0123ab()|*a";
  const std::string text_bytes = "ab-]";
  int compared = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string pattern, text;
    const int plen = rng() % 15;
    for (int i = 0; i < plen; ++i)
      pattern += pattern_bytes[rng() % pattern_bytes.size()];
    const int tlen = rng() % 11;
    for (int i = 0; i < tlen; ++i)
      text += text_bytes[rng() % (i % 3 ? 2 : text_bytes.size())];
    std::unique_ptr<Regex> re;
    try {
      re.reset(new Regex(pattern));
    } catch (const Kvt::bad_regex &) {
      continue;
    }
    bool gave_up = false;
    const std::vector<KvtTest::RefGroup> ref = KvtTest::ref_match(*re, text, gave_up);
    // The reference stopped at its default limit of 20000 threads in one step, so there is nothing
    // to compare.
    if (gave_up)
      continue;
    ++compared;
    EXPECT_EQ(KvtTest::ref_compare(re->match(text), ref), "") << "pattern '" << pattern << "' on '" << text << "'";
  }
  // Makes sure the test cannot pass just by skipping nearly every pattern.
  EXPECT_GT(compared, 5000);
}

} // namespace
