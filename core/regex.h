#ifndef KVT_CORE_REGEX_H
#define KVT_CORE_REGEX_H

#include "core/regmatch.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kvt {

// A byte-oriented regular expression, compiled once into a compact program
// that the matcher interprets. One byte is one character; there are no escape
// letters, named classes or case folding. Syntax errors throw Kvt::bad_regex.
//
// Syntax: alternation '|', groups '(' ')' (all capturing), '.', '^', '$',
// bracket expressions '[...]' and '[^...]' with ranges, the suffixes '*', '+',
// '?', '{n}', '{n,}', '{n,m}' (a missing lower bound is 0, an upper bound of
// 65535 means none), and a backslash that makes the next byte literal.
//
// match gives the leftmost match; at that start the longest; among equally
// long ones the one whose groups come first (taking part, then the earlier
// begin, then the later end, group by group). An empty text never matches,
// and an empty match at the very end of a text is never found.
class Regex {
public:
  enum Instruction : unsigned char {
    JUMP = 1,        // signed 16-bit offset from the next instruction
    ND_JUMP = 2,     // fork: the new thread goes to the target
    GROUP_BEGIN = 3, // unsigned 16-bit group number
    GROUP_END = 4,   // unsigned 16-bit group number; group 0 completes a match
    NEGATE = 5,      // inverts the next test
    MATCH_BEGIN = 6,
    MATCH_END = 7,
    MATCH_CHAR = 8,  // one byte
    MATCH_RANGE = 9, // low byte, high byte
    MATCH_MASK = 10, // 32 bytes, bit v%8 of byte v/8
    MATCH_ANY = 11
  };

  explicit Regex(const std::string &pattern);

  RegMatch match(const std::string &text) const;

  // The program listing, one instruction per line.
  std::string dump() const;

  const std::string &get_code() const { return code_; }
  std::uint32_t get_group_count() const { return group_count_; }

private:
  class Matcher;
  using Cursor = std::string::const_iterator;

  std::string compile(const std::string &pattern, Cursor &i, unsigned &group, bool branch, unsigned depth);
  std::string parse_atom(const std::string &pattern, Cursor &i, unsigned &group, unsigned depth);
  std::string parse_brackets(const std::string &pattern, Cursor &i);
  bool parse_repeat(const std::string &pattern, Cursor &i, std::uint16_t &rmin, std::uint16_t &rmax);
  std::string dump_instruction(std::string::size_type &pos) const;
  // Checks the program and prepares what the matcher looks up: which bytes
  // can begin a match (so that it can pass over start positions where no
  // attempt can succeed), the jump targets, and what lies ahead of each
  // instruction.
  void analyse_start();
  // Its steps, in this order.
  void check_program();
  // The mask of every consuming test, numbered in ahead_.
  void collect_tests();
  // The rest of ahead_: what lies before the next consuming test.
  void look_ahead();
  void find_start_bytes(std::vector<long> &todo, std::vector<long> &mark);
  void mark_loop_heads(std::vector<long> &stack, std::vector<long> &mark);

  std::string code_;
  std::uint32_t group_count_ = 0;
  // Bit v set: an attempt at a start position other than 0 can succeed only
  // when the byte there is v. Unused when any_start_ is set.
  unsigned char start_bytes_[32] = {};
  bool any_start_ = true;
  // For each instruction, what a thread there meets before it consumes
  // anything, if only group records, jumps and position tests lie on the
  // way: AHEAD_BEGIN / AHEAD_END when it must be at the start / end of the
  // text, and in the low bits one more than the index in masks_ of the
  // consuming test it then reaches (0: none, or something else lies ahead).
  // A consuming test's own entry names its own mask. Besides, JUMP_TARGET
  // marks every instruction that a jump or fork leads to, and LOOP_HEAD
  // those of them that begin a loop able to go round without consuming.
  std::vector<std::uint32_t> ahead_;
  // 256-bit sets of the bytes each consuming test accepts, negation applied.
  std::vector<std::uint64_t> masks_;
  static const std::uint32_t AHEAD_BEGIN = 1u << 31;
  static const std::uint32_t AHEAD_END = 1u << 30;
  static const std::uint32_t JUMP_TARGET = 1u << 29;
  static const std::uint32_t LOOP_HEAD = 1u << 28;
  static const std::uint32_t AHEAD_TEST = LOOP_HEAD - 1;
};

} // namespace Kvt

#endif
