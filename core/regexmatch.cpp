// The matcher: runs a compiled program over a text.
//
// All attempts (one per start position) advance together, one text position
// per step, as a list of threads ordered by their start. Two rules keep the
// number of threads bounded without changing the result:
//  - a thread that reaches an instruction where a thread of an earlier start
//    already stands in this step is dropped: whatever it could still match,
//    the earlier thread matches too, and an earlier start always wins;
//  - a thread that reaches an instruction where a thread of the same start
//    already stood in this step with identical groups is dropped: its future
//    is exactly that thread's. This also ends loops whose body can match
//    nothing ('()*', '(a*)*');
//  - likewise when the first group in which the two differ has completed in
//    both and the other thread's comes first: whatever the rest of the text
//    brings, the other thread's groups stay ahead. This keeps '(a*)(a*)(a*)'
//    from carrying every way to split the text.
// Group vectors are shared between threads and copied only when a group
// changes, so a fork costs no copy.

#include "core/regex.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Kvt {

namespace {

const std::uint32_t NONE = 0xFFFFFFFF;

struct Thread {
  std::uint32_t pc;
  std::uint32_t start;
  std::uint32_t rec; // its group vector
};

// Reused from match to match on each thread, so that matching does not
// allocate once the vectors have grown.
struct Workspace {
  unsigned groups = 0;
  // Group vectors ("records"): 2 words per group, begin and end; an end of
  // NONE means the group has not completed.
  std::vector<std::uint32_t> slots;
  std::vector<std::uint32_t> refs;
  std::vector<std::uint32_t> free_recs;
  // Released during the current step; reused only after it, so that the
  // records noted in seen_* keep their contents for the whole step.
  std::vector<std::uint32_t> dead_recs;
  std::vector<Thread> current, next, forks;
  // Per instruction: the step in which a thread last stood there, its start,
  // its record, and further records of that start (a chain in extra).
  std::vector<std::uint32_t> seen_step, seen_start, seen_rec, seen_more;
  struct Extra {
    std::uint32_t rec;
    std::uint32_t next;
  };
  std::vector<Extra> extra;
  std::vector<std::uint32_t> best;
  std::vector<char> dead;
  std::uint32_t step = 0;

  void begin(std::size_t code_size, unsigned group_count) {
    groups = group_count;
    slots.clear();
    refs.clear();
    free_recs.clear();
    dead_recs.clear();
    current.clear();
    next.clear();
    forks.clear();
    extra.clear();
    if (seen_step.size() < code_size) {
      seen_step.resize(code_size, 0);
      seen_start.resize(code_size);
      seen_rec.resize(code_size);
      seen_more.resize(code_size);
    }
    best.assign(2 * std::size_t(group_count), NONE);
  }

  std::uint32_t *data(std::uint32_t r) { return &slots[std::size_t(r) * 2 * groups]; }

  std::uint32_t alloc() {
    std::uint32_t r;
    if (!free_recs.empty()) {
      r = free_recs.back();
      free_recs.pop_back();
    } else {
      r = refs.size();
      refs.push_back(0);
      slots.resize(slots.size() + 2 * std::size_t(groups));
    }
    refs[r] = 1;
    return r;
  }

  std::uint32_t fresh() {
    std::uint32_t r = alloc();
    std::fill_n(data(r), 2 * std::size_t(groups), NONE);
    return r;
  }

  void release(std::uint32_t r) {
    if (--refs[r] == 0)
      dead_recs.push_back(r);
  }

  // A copy of record r with one word changed; r is released.
  std::uint32_t set(std::uint32_t r, std::size_t word, std::uint32_t value) {
    std::uint32_t n = alloc();
    std::copy_n(data(r), 2 * std::size_t(groups), data(n));
    data(n)[word] = value;
    release(r);
    return n;
  }

  enum Relation { SAME, FIRST_AHEAD, SECOND_AHEAD, OPEN };

  // How the groups of two threads that stand at the same instruction with
  // the same start compare, for every way the rest of the text may go.
  Relation relation(std::uint32_t a, std::uint32_t b) {
    if (a == b)
      return SAME;
    const std::uint32_t *x = data(a);
    const std::uint32_t *y = data(b);
    for (unsigned k = 0; k < groups; ++k) {
      const std::uint32_t xb = x[2 * k], xe = x[2 * k + 1];
      const std::uint32_t yb = y[2 * k], ye = y[2 * k + 1];
      if (xb == yb && xe == ye)
        continue;
      // An open group's final value depends on what comes; a completed one
      // never changes again.
      if (xe == NONE || ye == NONE)
        return OPEN;
      return xb < yb || (xb == yb && xe > ye) ? FIRST_AHEAD : SECOND_AHEAD;
    }
    return SAME;
  }

  void new_step() {
    if (++step == 0) {
      std::fill(seen_step.begin(), seen_step.end(), 0);
      step = 1;
    }
    extra.clear();
  }

  void end_step() {
    free_recs.insert(free_recs.end(), dead_recs.begin(), dead_recs.end());
    dead_recs.clear();
  }

  // Notes a thread arriving at pc; false when it is to be dropped.
  bool visit(std::uint32_t pc, std::uint32_t start, std::uint32_t rec) {
    if (seen_step[pc] != step) {
      seen_step[pc] = step;
      seen_start[pc] = start;
      seen_rec[pc] = rec;
      seen_more[pc] = NONE;
      return true;
    }
    if (seen_start[pc] != start)
      return false;
    if (relation(seen_rec[pc], rec) <= FIRST_AHEAD)
      return false;
    for (std::uint32_t e = seen_more[pc]; e != NONE; e = extra[e].next)
      if (relation(extra[e].rec, rec) <= FIRST_AHEAD)
        return false;
    extra.push_back({rec, seen_more[pc]});
    seen_more[pc] = extra.size() - 1;
    return true;
  }

  // Before a step: drops the threads of current that another thread at the
  // same instruction makes useless, whichever of the two comes first in the
  // list (visit can only drop the later one). Marks them in dead.
  void prune(std::vector<char> &dead) {
    new_step();
    dead.assign(current.size(), 0);
    for (std::uint32_t i = 0; i < current.size(); ++i) {
      const Thread &t = current[i];
      if (seen_step[t.pc] != step) {
        seen_step[t.pc] = step;
        seen_start[t.pc] = t.start;
        seen_rec[t.pc] = i;
        seen_more[t.pc] = NONE;
        continue;
      }
      if (seen_start[t.pc] != t.start) {
        dead[i] = 1;
        continue;
      }
      auto against = [&](std::uint32_t j) {
        switch (relation(current[j].rec, t.rec)) {
        case SAME:
        case FIRST_AHEAD:
          dead[i] = 1;
          break;
        case SECOND_AHEAD:
          dead[j] = 1;
          break;
        case OPEN:
          break;
        }
      };
      against(seen_rec[t.pc]);
      for (std::uint32_t e = seen_more[t.pc]; e != NONE && !dead[i]; e = extra[e].next)
        against(extra[e].rec);
      if (!dead[i]) {
        extra.push_back({i, seen_more[t.pc]});
        seen_more[t.pc] = extra.size() - 1;
      }
    }
  }
};

Workspace &workspace() {
  static thread_local Workspace w;
  return w;
}

// a comes before b: at the first group where one of them precedes the other,
// a's does. A group precedes another when it took part and the other did not,
// or it begins earlier, or begins at the same place and ends later.
bool precedes(const std::uint32_t *a, const std::uint32_t *b, unsigned groups) {
  for (unsigned k = 0; k < groups; ++k) {
    const std::uint32_t ab = a[2 * k], ae = a[2 * k + 1];
    const std::uint32_t bb = b[2 * k], be = b[2 * k + 1];
    const bool am = ae != NONE, bm = be != NONE;
    if (am && (!bm || ab < bb || (ab == bb && ae > be)))
      return true;
    if (bm && (!am || bb < ab || (bb == ab && be > ae)))
      return false;
  }
  return false;
}

[[noreturn]] void invalid_instruction() { throw std::logic_error("invalid instruction in regex bytecode"); }

} // namespace

RegMatch Regex::match(const std::string &text) const {
  if (text.empty())
    return RegMatch();
  // Offsets are 32-bit, and NONE marks an unset one.
  if (text.size() >= NONE)
    throw std::length_error("Regex::match");

  Workspace &w = workspace();
  w.begin(code_.size(), group_count_);
  const unsigned groups = group_count_;
  const unsigned char *code = reinterpret_cast<const unsigned char *>(code_.data());
  const std::uint32_t size = code_.size();
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text.data());
  const std::uint32_t n = text.size();
  auto may_start = [&](std::uint32_t pos) {
    return pos == 0 || any_start_ || (start_bytes_[t[pos] >> 3] >> (t[pos] & 7)) & 1;
  };

  bool found = false;
  std::uint32_t best_start = NONE;
  std::uint32_t pos = 0;
  for (;;) {
    // A new attempt joins at the end of the list, after every earlier start.
    if (!found && pos < n && may_start(pos))
      w.current.push_back({0, pos, w.fresh()});
    if (w.current.empty()) {
      if (found)
        break;
      do
        ++pos;
      while (pos < n && !may_start(pos));
      if (pos >= n)
        break;
      continue;
    }

    if (w.current.size() > 1)
      w.prune(w.dead);
    else
      w.dead.assign(w.current.size(), 0);
    w.new_step();
    const int c = pos < n ? t[pos] : -1;
    for (std::size_t i = 0; i < w.current.size(); ++i) {
      const Thread &th = w.current[i];
      if (w.dead[i] || (found && th.start > best_start)) {
        w.release(th.rec);
        continue;
      }
      w.forks.push_back(th);
      while (!w.forks.empty()) {
        const Thread f = w.forks.back();
        w.forks.pop_back();
        std::uint32_t pc = f.pc;
        std::uint32_t rec = f.rec;
        bool negate = false;
        for (;;) {
          if (pc >= size || (!negate && !w.visit(pc, f.start, rec))) {
            w.release(rec);
            break;
          }
          bool ok;
          std::uint32_t length;
          switch (code[pc]) {
          case JUMP:
            if (size - pc < 3)
              invalid_instruction();
            pc = pc + 3 + static_cast<std::int16_t>(code[pc + 1] | code[pc + 2] << 8);
            continue;
          case ND_JUMP: {
            if (size - pc < 3)
              invalid_instruction();
            ++w.refs[rec];
            w.forks.push_back({pc + 3 + static_cast<std::int16_t>(code[pc + 1] | code[pc + 2] << 8), f.start, rec});
            pc += 3;
            continue;
          }
          case GROUP_BEGIN:
          case GROUP_END: {
            if (size - pc < 3)
              invalid_instruction();
            const unsigned g = code[pc + 1] | code[pc + 2] << 8;
            if (g >= groups)
              invalid_instruction();
            const std::uint32_t *d = w.data(rec);
            if (code[pc] == GROUP_BEGIN) {
              if (d[2 * g + 1] == NONE && d[2 * g] != pos)
                rec = w.set(rec, 2 * g, pos);
            } else if (d[2 * g + 1] == NONE) {
              rec = w.set(rec, 2 * g + 1, pos);
              if (g == 0 && precedes(w.data(rec), w.best.data(), groups)) {
                std::copy_n(w.data(rec), 2 * std::size_t(groups), w.best.begin());
                found = true;
                best_start = w.best[0];
              }
            }
            pc += 3;
            continue;
          }
          case NEGATE:
            negate = true;
            ++pc;
            continue;
          case MATCH_BEGIN:
          case MATCH_END:
            if (((code[pc] == MATCH_BEGIN ? pos == 0 : pos == n)) != negate) {
              negate = false;
              ++pc;
              continue;
            }
            ok = false;
            length = 1;
            break;
          case MATCH_CHAR:
            if (size - pc < 2)
              invalid_instruction();
            ok = (c == code[pc + 1]) != negate;
            length = 2;
            break;
          case MATCH_RANGE:
            if (size - pc < 3)
              invalid_instruction();
            ok = (c >= code[pc + 1] && c <= code[pc + 2]) != negate;
            length = 3;
            break;
          case MATCH_MASK:
            if (size - pc < 33)
              invalid_instruction();
            ok = (c >= 0 && (code[pc + 1 + (c >> 3)] >> (c & 7)) & 1) != negate;
            length = 33;
            break;
          case MATCH_ANY:
            ok = !negate;
            length = 1;
            break;
          default:
            invalid_instruction();
          }
          // A consuming test ends the thread's turn. In the step at the end
          // of the text nothing follows, so it ends the thread.
          if (ok && c >= 0)
            w.next.push_back({pc + length, f.start, rec});
          else
            w.release(rec);
          break;
        }
      }
    }
    w.current.clear();
    w.end_step();
    if (pos == n)
      break;
    ++pos;
    std::swap(w.current, w.next);
  }

  if (!found)
    return RegMatch();
  std::vector<RegMatch::Group> result(groups);
  for (unsigned k = 0; k < groups; ++k) {
    const std::uint32_t b = w.best[2 * k], e = w.best[2 * k + 1];
    if (e != NONE) {
      result[k].matched = true;
      result[k].begin = b;
      result[k].end = e;
    } else if (b != NONE) {
      result[k].begin = b;
    }
  }
  return RegMatch(text, std::move(result));
}

} // namespace Kvt
