#include "core/regex.h"

#include "core/except.h"
#include "core/formatter.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Kvt {

namespace {

// Programs are capped so that nested repetition ('((a{1000}){1000}){1000}')
// is refused instead of exhausting memory; matching cost grows with the
// program too.
const std::size_t max_program = 1 << 20;
// Groups nest by recursion in the compiler; deeper nesting is refused before
// it can exhaust the stack.
const unsigned max_depth = 256;
// An upper bound of this value means no upper bound.
const std::uint16_t unbounded = 65535;

void put16(std::string &out, unsigned v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

void put_op16(std::string &out, Regex::Instruction op, unsigned v) {
  out += char(op);
  put16(out, v);
}

void put_jump(std::string &out, Regex::Instruction op, long offset) {
  out += char(op);
  put16(out, static_cast<unsigned>(offset) & 0xFFFF);
}

unsigned get16(const std::string &code, std::string::size_type pos) {
  return static_cast<unsigned char>(code[pos]) | static_cast<unsigned char>(code[pos + 1]) << 8;
}

bool fits_jump(long offset) { return offset >= -32768 && offset <= 32767; }

long instruction_length(char op) {
  switch (op) {
  case Regex::JUMP:
  case Regex::ND_JUMP:
  case Regex::GROUP_BEGIN:
  case Regex::GROUP_END:
  case Regex::MATCH_RANGE:
    return 3;
  case Regex::MATCH_CHAR:
    return 2;
  case Regex::MATCH_MASK:
    return 33;
  default:
    return 1;
  }
}

} // namespace

bad_regex::bad_regex(const std::string &what, const std::string &pattern, std::string::const_iterator pos)
    : std::logic_error(what + "\n" + make_where(pattern, pos)) {}

std::string bad_regex::make_where(const std::string &pattern, std::string::const_iterator pos) {
  std::string::size_type off = pos - pattern.begin();
  std::string excerpt;
  std::string::size_type column;
  if (off <= 40) {
    excerpt = pattern.substr(0, 60);
    column = off;
  } else {
    excerpt = pattern.substr(off - 40, 60);
    column = 40;
  }
  return excerpt + "\n" + std::string(column, ' ') + "^";
}

Regex::Regex(const std::string &pattern) {
  Cursor i = pattern.begin();
  unsigned group = 0;
  code_ = compile(pattern, i, group, false, 0);
  group_count_ = group + 1;
  analyse_start();
}

std::string Regex::compile(const std::string &pattern, Cursor &i, unsigned &group, bool branch, unsigned depth) {
  // Delimit the sub-expression first, so that unbalanced parentheses are
  // reported before anything else in it.
  enum { OUTSIDE, OPENED, FIRST, INSIDE } bracket = OUTSIDE;
  bool escape = false;
  bool alternatives = false;
  // The scan ends before anything nested is compiled, so one list of open
  // parentheses per thread serves every level.
  static thread_local std::vector<Cursor> open;
  open.clear();
  Cursor end = i;
  for (; end != pattern.end(); ++end) {
    char c = *end;
    if (escape) {
      escape = false;
      continue;
    }
    if (bracket == OPENED) {
      bracket = c == '^' ? FIRST : INSIDE;
      continue;
    }
    if (bracket == FIRST) {
      bracket = INSIDE;
      continue;
    }
    if (bracket == INSIDE) {
      if (c == ']')
        bracket = OUTSIDE;
      continue;
    }
    if (c == '\\')
      escape = true;
    else if (c == '[')
      bracket = OPENED;
    else if (c == '(')
      open.push_back(end);
    else if (c == ')') {
      if (!open.empty())
        open.pop_back();
      else if (!branch && group == 0)
        throw bad_regex("unmatched ')'", pattern, end);
      else
        break;
    } else if (c == '|' && open.empty()) {
      if (branch)
        break;
      alternatives = true;
    }
  }
  if (end == pattern.end() && !open.empty())
    throw bad_regex("unmatched '('", pattern, open.back());
  if (open.capacity() > (1u << 12))
    std::vector<Cursor>().swap(open);

  const unsigned number = group;
  std::string out;
  if (!branch)
    put_op16(out, GROUP_BEGIN, number);

  if (alternatives) {
    Cursor start = i;
    std::vector<std::string> alts;
    for (;;) {
      alts.push_back(compile(pattern, i, group, true, depth));
      if (i == end)
        break;
      ++i;
    }
    // Every alternative but the first is reached by a fork; every one but
    // the last jumps over the rest when it is done.
    const long k = alts.size();
    long sum_all = 0;
    for (const std::string &a : alts)
      sum_all += a.size();
    const long total = 6 * (k - 1) + sum_all;
    const long last_fork = 3 * k - 3 + sum_all - long(alts.back().size());
    const long first_jump = sum_all - long(alts.front().size()) + 3 * (k - 2);
    if (out.size() + total + 3 > max_program || !fits_jump(last_fork) || !fits_jump(first_jump))
      throw bad_regex("pattern too large", pattern, start);
    long sum = 0;
    for (long j = 1; j < k; ++j) {
      sum += alts[j - 1].size();
      put_jump(out, ND_JUMP, 3 * k - 3 + sum);
    }
    long rest = sum_all - long(alts.front().size());
    for (long j = 1; j <= k; ++j) {
      out += alts[j - 1];
      if (j < k) {
        put_jump(out, JUMP, rest + 3 * (k - 1 - j));
        rest -= alts[j].size();
      }
    }
  } else {
    while (i != end) {
      Cursor atom_pos = i;
      std::string atom = parse_atom(pattern, i, group, depth);
      std::uint16_t rmin = 1, rmax = 1;
      parse_repeat(pattern, i, rmin, rmax);
      const long len = atom.size();
      const long step = len + 3;
      std::size_t grown = out.size() + 3 + static_cast<std::size_t>(len) * rmin;
      bool fits;
      if (rmax == unbounded) {
        grown += rmin >= 1 ? 3 : len + 6;
        fits = fits_jump(step) && fits_jump(-step);
      } else {
        grown += static_cast<std::size_t>(rmax - rmin) * step;
        fits = rmax == rmin || fits_jump(long(rmax - rmin) * step - 3);
      }
      if (grown > max_program || !fits)
        throw bad_regex("pattern too large", pattern, atom_pos);
      for (unsigned n = 0; n < rmin; ++n)
        out += atom;
      if (rmax == unbounded) {
        if (rmin >= 1) {
          put_jump(out, ND_JUMP, -step);
        } else {
          put_jump(out, ND_JUMP, step);
          out += atom;
          put_jump(out, ND_JUMP, -step);
        }
      } else {
        for (unsigned n = rmin; n < rmax; ++n) {
          put_jump(out, ND_JUMP, long(rmax - n) * step - 3);
          out += atom;
        }
      }
    }
  }

  if (!branch)
    put_op16(out, GROUP_END, number);
  return out;
}

std::string Regex::parse_atom(const std::string &pattern, Cursor &i, unsigned &group, unsigned depth) {
  std::string out;
  const char c = *i;
  switch (c) {
  case '\\':
    if (i + 1 == pattern.end())
      throw bad_regex("stray backslash", pattern, i);
    out += char(MATCH_CHAR);
    out += *++i;
    ++i;
    return out;
  case '.':
    ++i;
    return std::string(1, char(MATCH_ANY));
  case '^':
    ++i;
    return std::string(1, char(MATCH_BEGIN));
  case '$':
    ++i;
    return std::string(1, char(MATCH_END));
  case '(': {
    // Group numbers are 16-bit in the program.
    if (group >= 65535)
      throw bad_regex("too many groups", pattern, i);
    if (depth >= max_depth)
      throw bad_regex("groups nested too deeply", pattern, i);
    ++group;
    ++i;
    out = compile(pattern, i, group, false, depth + 1);
    ++i; // the group's ')'
    return out;
  }
  case '[':
    return parse_brackets(pattern, i);
  case '*':
  case '+':
  case '?':
  case '{':
  case '}':
  case ')':
  case '|':
    throw bad_regex("invalid atom", pattern, i);
  default:
    out += char(MATCH_CHAR);
    out += c;
    ++i;
    return out;
  }
}

std::string Regex::parse_brackets(const std::string &pattern, Cursor &i) {
  const Cursor bracket = i;
  Cursor p = i + 1;
  bool negate = false;
  if (p != pattern.end() && *p == '^') {
    negate = true;
    ++p;
  }
  if (p == pattern.end())
    throw bad_regex("unmatched '['", pattern, bracket);
  const Cursor first = p;
  Cursor close = first + 1;
  while (close != pattern.end() && *close != ']')
    ++close;
  if (close == pattern.end())
    throw bad_regex("unmatched '['", pattern, bracket);

  enum { NONE, SINGLE, RANGE, MIXED } kind = NONE;
  unsigned char mask[32] = {};
  unsigned char last_single = 0;
  unsigned char range_end = 0;
  for (Cursor m = first; m != close; ++m) {
    unsigned char b = *m;
    if (b == '-' && m != first && m + 1 != close) {
      ++m;
      range_end = *m;
      for (unsigned v = last_single; v <= range_end; ++v)
        mask[v >> 3] |= 1 << (v & 7);
      if (kind == NONE || kind == SINGLE)
        kind = RANGE;
    } else {
      mask[b >> 3] |= 1 << (b & 7);
      last_single = b;
      kind = kind == NONE ? SINGLE : MIXED;
    }
  }
  i = close + 1;

  std::string out;
  if (negate)
    out += char(NEGATE);
  if (kind == SINGLE) {
    out += char(MATCH_CHAR);
    out += char(last_single);
  } else if (kind == RANGE) {
    out += char(MATCH_RANGE);
    out += char(last_single);
    out += char(range_end);
  } else {
    out += char(MATCH_MASK);
    out.append(reinterpret_cast<const char *>(mask), 32);
  }
  return out;
}

bool Regex::parse_repeat(const std::string &pattern, Cursor &i, std::uint16_t &rmin, std::uint16_t &rmax) {
  if (i == pattern.end())
    return false;
  switch (*i) {
  case '*':
    rmin = 0;
    rmax = unbounded;
    break;
  case '+':
    rmin = 1;
    rmax = unbounded;
    break;
  case '?':
    rmin = 0;
    rmax = 1;
    break;
  case '{': {
    const Cursor brace = i;
    // A bound beyond the program's 16-bit fields is refused rather than
    // silently wrapped into a different one.
    auto number = [&](unsigned &value) {
      bool any = false;
      value = 0;
      for (++i; i != pattern.end() && *i >= '0' && *i <= '9'; ++i) {
        value = value * 10 + (*i - '0');
        if (value > 65535)
          throw bad_regex("invalid bound", pattern, brace);
        any = true;
      }
      return any;
    };
    unsigned low, high;
    number(low);
    if (i != pattern.end() && *i == ',') {
      if (!number(high))
        high = unbounded;
    } else {
      high = low;
    }
    if (i == pattern.end() || *i != '}' || high < low)
      throw bad_regex("invalid bound", pattern, brace);
    rmin = low;
    rmax = high;
    break;
  }
  default:
    return false;
  }
  ++i;
  return true;
}

std::string Regex::dump() const {
  std::string out;
  std::string::size_type pos = 0;
  while (pos < code_.size()) {
    const std::string::size_type start = pos;
    const std::string text = dump_instruction(pos);
    std::string bytes;
    for (std::string::size_type k = start; k < pos; ++k)
      bytes += format(" %02X", unsigned(static_cast<unsigned char>(code_[k])));
    out += format("%3d:%-9s  ", int(start), bytes);
    if (bytes.size() > 9)
      out += "\n" + std::string(15, ' ');
    out += text;
    out += '\n';
  }
  return out;
}

std::string Regex::dump_instruction(std::string::size_type &pos) const {
  const unsigned op = static_cast<unsigned char>(code_[pos]);
  const std::string::size_type left = code_.size() - pos;
  switch (op) {
  case JUMP:
  case ND_JUMP:
    if (left >= 3) {
      const int offset = static_cast<std::int16_t>(get16(code_, pos + 1));
      pos += 3;
      return format(op == JUMP ? "JUMP %+d (%d)" : "ND_JUMP %+d (%d)", offset, int(pos) + offset);
    }
    break;
  case GROUP_BEGIN:
  case GROUP_END:
    if (left >= 3) {
      const int n = get16(code_, pos + 1);
      pos += 3;
      return format(op == GROUP_BEGIN ? "GROUP_BEGIN %d" : "GROUP_END %d", n);
    }
    break;
  case NEGATE:
    ++pos;
    return "NEGATE";
  case MATCH_BEGIN:
    ++pos;
    return "MATCH_BEGIN";
  case MATCH_END:
    ++pos;
    return "MATCH_END";
  case MATCH_CHAR:
    if (left >= 2) {
      const unsigned char b = code_[pos + 1];
      pos += 2;
      if (b >= 0x20 && b <= 0x7E)
        return format("MATCH_CHAR '%c'", char(b));
      return format("MATCH_CHAR %d", int(b));
    }
    break;
  case MATCH_RANGE:
    if (left >= 3) {
      const int lo = static_cast<unsigned char>(code_[pos + 1]);
      const int hi = static_cast<unsigned char>(code_[pos + 2]);
      pos += 3;
      return format("MATCH_RANGE %d-%d", lo, hi);
    }
    break;
  case MATCH_MASK:
    if (left >= 33) {
      std::string text = "MATCH_MASK";
      for (unsigned k = 1; k <= 32; ++k)
        text += format(" %02X", unsigned(static_cast<unsigned char>(code_[pos + k])));
      pos += 33;
      return text;
    }
    break;
  case MATCH_ANY:
    ++pos;
    return "MATCH_ANY";
  }
  ++pos;
  return format("UNKNOWN %d", int(op));
}

namespace {

// Scratch lists kept per thread: compiling allocates little besides the
// program. mark[pc] is -2 once the search for start bytes has seen pc, and
// later the backward fork whose loop the loop search last took pc in.
struct AnalysisScratch {
  std::vector<long> todo, mark;
};

AnalysisScratch &analysis_scratch() {
  static thread_local AnalysisScratch scratch;
  return scratch;
}

} // namespace

void Regex::analyse_start() {
  check_program();
  collect_tests();
  look_ahead();
  AnalysisScratch &scratch = analysis_scratch();
  find_start_bytes(scratch.todo, scratch.mark);
  mark_loop_heads(scratch.todo, scratch.mark);
  // A large program's scratch is not kept for good.
  if (scratch.mark.capacity() > (1u << 16)) {
    std::vector<long>().swap(scratch.mark);
    std::vector<long>().swap(scratch.todo);
  }
}

void Regex::check_program() {
  // The matcher trusts the program: every operand lies inside it, every jump
  // lands inside it, and every group number is below the count. Check that
  // once here instead of at every step. The jump targets are marked on the
  // way.
  ahead_.assign(code_.size(), 0);
  const long size = code_.size();
  for (long pc = 0; pc < size;) {
    const unsigned op = static_cast<unsigned char>(code_[pc]);
    long length = 1;
    if (op == JUMP || op == ND_JUMP || op == GROUP_BEGIN || op == GROUP_END || op == MATCH_RANGE)
      length = 3;
    else if (op == MATCH_CHAR)
      length = 2;
    else if (op == MATCH_MASK)
      length = 33;
    else if (op < JUMP || op > MATCH_ANY)
      throw std::logic_error("invalid instruction in regex bytecode");
    if (pc + length > size)
      throw std::logic_error("invalid instruction in regex bytecode");
    if (op == JUMP || op == ND_JUMP) {
      const long target = pc + 3 + static_cast<std::int16_t>(get16(code_, pc + 1));
      if (target < 0 || target >= size)
        throw std::logic_error("invalid instruction in regex bytecode");
      ahead_[target] |= JUMP_TARGET;
    } else if ((op == GROUP_BEGIN || op == GROUP_END) && get16(code_, pc + 1) >= group_count_) {
      throw std::logic_error("invalid instruction in regex bytecode");
    } else if (op == NEGATE && (pc + 1 >= size || static_cast<unsigned char>(code_[pc + 1]) < MATCH_CHAR)) {
      throw std::logic_error("invalid instruction in regex bytecode");
    }
    pc += length;
  }
  // Only the end of group 0 may close the program, so that no thread runs
  // off its end.
  if (size < 3 || code_.compare(size - 3, 3, std::string("\x04\x00\x00", 3)) != 0)
    throw std::logic_error("invalid instruction in regex bytecode");
}

void Regex::collect_tests() {
  masks_.clear();
  const long size = code_.size();
  for (long pc = 0; pc < size; pc += instruction_length(code_[pc])) {
    const bool negate = code_[pc] == NEGATE;
    const long at = negate ? pc + 1 : pc;
    const unsigned test = static_cast<unsigned char>(code_[at]);
    if (test < MATCH_CHAR)
      continue;
    std::uint64_t bits[4] = {0, 0, 0, 0};
    auto set_bit = [&bits](unsigned v) { bits[v >> 6] |= std::uint64_t(1) << (v & 63); };
    if (test == MATCH_CHAR) {
      set_bit(static_cast<unsigned char>(code_[at + 1]));
    } else if (test == MATCH_RANGE) {
      for (unsigned v = static_cast<unsigned char>(code_[at + 1]); v <= static_cast<unsigned char>(code_[at + 2]); ++v)
        set_bit(v);
    } else if (test == MATCH_MASK) {
      for (unsigned k = 0; k < 32; ++k)
        bits[k >> 3] |= std::uint64_t(static_cast<unsigned char>(code_[at + 1 + k])) << (8 * (k & 7));
    } else {
      bits[0] = bits[1] = bits[2] = bits[3] = ~std::uint64_t(0);
    }
    if (negate)
      for (std::uint64_t &b : bits)
        b = ~b;
    masks_.insert(masks_.end(), bits, bits + 4);
    ahead_[pc] |= masks_.size() / 4;
  }
}

void Regex::look_ahead() {
  const long size = code_.size();
  for (long pc = 0; pc < size; pc += instruction_length(code_[pc])) {
    const unsigned op = static_cast<unsigned char>(code_[pc]);
    if (op == ND_JUMP || op == NEGATE || op >= MATCH_CHAR)
      continue;
    std::uint32_t flags = 0;
    std::uint32_t test = 0;
    long p = pc;
    for (int steps = 0; steps < 64 && p < size; ++steps) {
      const unsigned o = static_cast<unsigned char>(code_[p]);
      if (o == GROUP_BEGIN || (o == GROUP_END && get16(code_, p + 1) != 0)) {
        p += 3;
      } else if (o == JUMP) {
        p = p + 3 + static_cast<std::int16_t>(get16(code_, p + 1));
      } else if (o == MATCH_BEGIN || o == MATCH_END) {
        flags |= o == MATCH_BEGIN ? AHEAD_BEGIN : AHEAD_END;
        ++p;
      } else {
        if (o == NEGATE || o >= MATCH_CHAR)
          test = ahead_[p] & AHEAD_TEST;
        break;
      }
    }
    ahead_[pc] |= flags | test;
  }
}

void Regex::find_start_bytes(std::vector<long> &todo, std::vector<long> &mark) {
  // Follow every path from the start through the instructions that consume
  // nothing, collecting the bytes that the first consuming test accepts. A
  // path that can complete without consuming means any start may succeed.
  // '^' fails at every start but 0, which is always tried.
  any_start_ = false;
  std::uint64_t first[4] = {0, 0, 0, 0};
  mark.assign(code_.size(), -1);
  todo.assign(1, 0);
  while (!todo.empty() && !any_start_) {
    const long pc = todo.back();
    todo.pop_back();
    if (mark[pc] == -2)
      continue;
    mark[pc] = -2;
    const unsigned op = static_cast<unsigned char>(code_[pc]);
    switch (op) {
    case JUMP:
      todo.push_back(pc + 3 + static_cast<std::int16_t>(get16(code_, pc + 1)));
      break;
    case ND_JUMP:
      todo.push_back(pc + 3 + static_cast<std::int16_t>(get16(code_, pc + 1)));
      todo.push_back(pc + 3);
      break;
    case GROUP_BEGIN:
      todo.push_back(pc + 3);
      break;
    case GROUP_END:
      if (get16(code_, pc + 1) == 0)
        any_start_ = true;
      else
        todo.push_back(pc + 3);
      break;
    case MATCH_BEGIN:
    case MATCH_END:
      // Neither the start of the text nor its end lies at a later start
      // position.
      break;
    default: {
      // A consuming test, negated or not.
      const std::uint64_t *m = &masks_[4 * ((ahead_[pc] & AHEAD_TEST) - 1)];
      for (int k = 0; k < 4; ++k)
        first[k] |= m[k];
      break;
    }
    }
  }
  // The 256 bits, lowest byte value first, as 32 bytes (x86-64 is little
  // endian, so the words' bytes are already in that order).
  static_assert(sizeof(first) == sizeof(start_bytes_), "a start set is 256 bits");
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "start set copied as little-endian words");
  std::memcpy(start_bytes_, first, sizeof(start_bytes_));
  if (!any_start_)
    any_start_ = (first[0] & first[1] & first[2] & first[3]) == ~std::uint64_t(0);
}

void Regex::mark_loop_heads(std::vector<long> &stack, std::vector<long> &mark) {
  // Loops that can go round without consuming: every such cycle runs through
  // a backward fork, whose target is then marked. Only forward edges and
  // the backward forks that lie inside the loop are followed. mark holds no
  // instruction's address yet, so every fork's search starts afresh.
  const long size = code_.size();
  for (long pc = 0; pc < size; pc += instruction_length(code_[pc])) {
    if (code_[pc] != ND_JUMP)
      continue;
    const long target = pc + 3 + static_cast<std::int16_t>(get16(code_, pc + 1));
    if (target > pc)
      continue;
    stack.assign(1, target);
    bool cycle = false;
    while (!stack.empty() && !cycle) {
      const long p = stack.back();
      stack.pop_back();
      if (p < target || p > pc || mark[p] == pc)
        continue;
      mark[p] = pc;
      const unsigned o = static_cast<unsigned char>(code_[p]);
      if (p == pc) {
        cycle = true;
      } else if (o == JUMP || o == ND_JUMP) {
        stack.push_back(p + 3 + static_cast<std::int16_t>(get16(code_, p + 1)));
        if (o == ND_JUMP)
          stack.push_back(p + 3);
      } else if (o == GROUP_BEGIN || o == GROUP_END || o == MATCH_BEGIN || o == MATCH_END) {
        stack.push_back(p + instruction_length(o));
      }
    }
    if (cycle)
      ahead_[target] |= LOOP_HEAD;
  }
}

} // namespace Kvt
