#ifndef KVT_TESTS_CORE_REGEX_REFERENCE_H
#define KVT_TESTS_CORE_REGEX_REFERENCE_H

// A deliberately plain matcher for compiled programs, used to check the real
// one: one attempt per start position, a list of threads in creation order,
// a full copy of the groups on every fork, and no pruning beyond dropping a
// thread that repeats an instruction, position and groups already reached in
// the same step (without which empty loops would never end).

#include "core/regex.h"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace KvtTest {

struct RefGroup {
  bool matched = false;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool operator<(const RefGroup &o) const {
    return std::tie(matched, begin, end) < std::tie(o.matched, o.begin, o.end);
  }
};

inline bool ref_group_precedes(const RefGroup &a, const RefGroup &b) {
  return a.matched && (!b.matched || a.begin < b.begin || (a.begin == b.begin && a.end > b.end));
}

inline bool ref_vector_precedes(const std::vector<RefGroup> &a, const std::vector<RefGroup> &b) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (ref_group_precedes(a[k], b[k]))
      return true;
    if (ref_group_precedes(b[k], a[k]))
      return false;
  }
  return false;
}

// Gives up (returns false with gave_up set) when the threads of one step
// exceed limit, so that a random test can skip a pattern that is too costly
// for this plain form.
inline bool ref_run(const std::string &code, unsigned group_count, const std::string &text, std::size_t start,
                    std::vector<RefGroup> &best, std::size_t limit, bool &gave_up) {
  struct Thread {
    std::size_t pc;
    std::vector<RefGroup> groups;
    bool alive;
  };
  std::vector<Thread> threads{{0, std::vector<RefGroup>(group_count), true}};
  bool result = false;
  auto u16 = [&](std::size_t p) {
    return unsigned(static_cast<unsigned char>(code[p])) | unsigned(static_cast<unsigned char>(code[p + 1])) << 8;
  };
  for (std::size_t pos = start;; ++pos) {
    const int c = pos < text.size() ? static_cast<unsigned char>(text[pos]) : -1;
    std::set<std::pair<std::size_t, std::vector<RefGroup>>> seen;
    for (std::size_t i = 0; i < threads.size(); ++i) {
      if (threads.size() > limit) {
        gave_up = true;
        return false;
      }
      bool negate = false;
      for (;;) {
        Thread &t = threads[i];
        if (t.pc >= code.size() || (!negate && !seen.insert({t.pc, t.groups}).second)) {
          t.alive = false;
          break;
        }
        const unsigned op = static_cast<unsigned char>(code[t.pc]);
        bool ok = false;
        std::size_t length = 0;
        if (op == Kvt::Regex::JUMP) {
          t.pc = t.pc + 3 + static_cast<std::int16_t>(u16(t.pc + 1));
          continue;
        } else if (op == Kvt::Regex::ND_JUMP) {
          Thread fork{t.pc + 3 + static_cast<std::int16_t>(u16(t.pc + 1)), t.groups, true};
          t.pc += 3;
          threads.push_back(fork);
          continue;
        } else if (op == Kvt::Regex::GROUP_BEGIN) {
          RefGroup &g = t.groups[u16(t.pc + 1)];
          if (!g.matched)
            g.begin = pos;
          t.pc += 3;
          continue;
        } else if (op == Kvt::Regex::GROUP_END) {
          const unsigned n = u16(t.pc + 1);
          RefGroup &g = t.groups[n];
          if (!g.matched) {
            g.matched = true;
            g.end = pos;
            if (n == 0) {
              result = true;
              if (ref_vector_precedes(t.groups, best))
                best = t.groups;
            }
          }
          t.pc += 3;
          continue;
        } else if (op == Kvt::Regex::NEGATE) {
          negate = true;
          t.pc += 1;
          continue;
        } else if (op == Kvt::Regex::MATCH_BEGIN || op == Kvt::Regex::MATCH_END) {
          const bool at = op == Kvt::Regex::MATCH_BEGIN ? pos == 0 : pos == text.size();
          if (at != negate) {
            negate = false;
            t.pc += 1;
            continue;
          }
          t.alive = false;
          break;
        } else if (op == Kvt::Regex::MATCH_CHAR) {
          ok = (c == static_cast<unsigned char>(code[t.pc + 1])) != negate;
          length = 2;
        } else if (op == Kvt::Regex::MATCH_RANGE) {
          ok = (c >= static_cast<unsigned char>(code[t.pc + 1]) && c <= static_cast<unsigned char>(code[t.pc + 2])) !=
               negate;
          length = 3;
        } else if (op == Kvt::Regex::MATCH_MASK) {
          ok = (c >= 0 && (static_cast<unsigned char>(code[t.pc + 1 + c / 8]) >> (c % 8)) & 1) != negate;
          length = 33;
        } else if (op == Kvt::Regex::MATCH_ANY) {
          ok = !negate;
          length = 1;
        } else {
          throw std::logic_error("invalid instruction in regex bytecode");
        }
        if (ok)
          t.pc += length;
        else
          t.alive = false;
        break;
      }
    }
    std::vector<Thread> alive;
    for (Thread &t : threads)
      if (t.alive)
        alive.push_back(std::move(t));
    threads.swap(alive);
    if (pos == text.size())
      return result;
    if (threads.empty())
      return result;
  }
}

// The groups of the match (empty for none). gave_up is set when the plain
// form was stopped by limit.
inline std::vector<RefGroup> ref_match(const Kvt::Regex &re, const std::string &text, bool &gave_up,
                                       std::size_t limit = 20000) {
  gave_up = false;
  std::vector<RefGroup> best(re.get_group_count());
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (ref_run(re.get_code(), re.get_group_count(), text, start, best, limit, gave_up))
      return best;
    if (gave_up)
      return {};
  }
  return {};
}

// The first difference between the real result and the plain one, or empty.
inline std::string ref_compare(const Kvt::RegMatch &m, const std::vector<RefGroup> &ref) {
  if (bool(m) != !ref.empty())
    return m ? "real matcher matched, plain one did not" : "plain matcher matched, real one did not";
  if (!m)
    return "";
  if (m.size() != ref.size())
    return "group counts differ";
  for (unsigned k = 0; k < ref.size(); ++k) {
    const Kvt::RegMatch::Group &g = m.group(k);
    if (g.matched != ref[k].matched)
      return "group " + std::to_string(k) + " taking part differs";
    if (g.matched && (g.begin != ref[k].begin || g.end != ref[k].end))
      return "group " + std::to_string(k) + " is " + std::to_string(g.begin) + ".." + std::to_string(g.end) +
             ", plain " + std::to_string(ref[k].begin) + ".." + std::to_string(ref[k].end);
  }
  return "";
}

} // namespace KvtTest

#endif
