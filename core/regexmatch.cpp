// The matcher: runs a compiled program over a text.
//
// All attempts (one per start position) advance together, one text position
// per step, as a list of threads ordered by their start. These rules keep the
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
// Besides, a thread that is sure to fail at the next consuming test (its way
// there only records groups or tests the position) is neither forked nor
// has its groups recorded. Group vectors are shared between threads and
// copied only when a shared one changes, so a fork costs no copy.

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
  Thread(std::uint32_t p, std::uint32_t s, std::uint32_t r) : pc(p), start(s), rec(r) {}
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
  // The step in which a record was last noted in seen or extra; such a
  // record must keep its contents until the step ends.
  std::vector<std::uint32_t> stamp;
  std::uint32_t used = 0; // records handed out so far in this match
  std::vector<std::uint32_t> free_recs;
  // Released during the current step; reused only after it, so that the
  // records noted in seen_* keep their contents for the whole step.
  std::vector<std::uint32_t> dead_recs;
  std::vector<Thread> lists[2], forks;
  // Per instruction: the step in which a thread last stood there, its start,
  // its record, and further records of that start (a chain in extra).
  struct Seen {
    std::uint32_t step;
    std::uint32_t start;
    std::uint32_t rec;
    std::uint32_t more;
  };
  std::vector<Seen> seen;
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
    used = 0;
    // Memory grown by one large program or text is given back before the
    // next match, so that a thread does not keep it for good.
    if (slots.size() > (1u << 20)) {
      std::vector<std::uint32_t>().swap(slots);
      std::vector<std::uint32_t>().swap(refs);
      std::vector<std::uint32_t>().swap(stamp);
    }
    if (seen.size() > code_size + (1u << 16))
      std::vector<Seen>().swap(seen);
    free_recs.clear();
    dead_recs.clear();
    lists[0].clear();
    lists[1].clear();
    forks.clear();
    extra.clear();
    if (seen.size() < code_size)
      seen.resize(code_size, Seen{0, 0, 0, 0});
    best.assign(2 * std::size_t(group_count), NONE);
  }

  std::uint32_t *data(std::uint32_t r) { return &slots[std::size_t(r) * 2 * groups]; }

  std::uint32_t alloc() {
    std::uint32_t r;
    if (!free_recs.empty()) {
      r = free_recs.back();
      free_recs.pop_back();
    } else {
      r = used++;
      if (r >= refs.size()) {
        refs.resize(2 * std::size_t(r) + 16);
        stamp.resize(refs.size(), 0);
      }
      const std::size_t need = (std::size_t(r) + 1) * 2 * groups;
      if (slots.size() < need)
        slots.resize(2 * need);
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
    // A record that only this thread holds, and that no comparison of this
    // step refers to, changes in place.
    if (refs[r] == 1 && stamp[r] != step) {
      data(r)[word] = value;
      return r;
    }
    std::uint32_t n = alloc();
    // Vectors are short; a plain loop beats a call to memmove.
    const std::uint32_t *from = data(r);
    std::uint32_t *to = data(n);
    const unsigned words = 2 * groups;
    for (unsigned k = 0; k < words; ++k)
      to[k] = from[k];
    to[word] = value;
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
      for (Seen &e : seen)
        e.step = 0;
      step = 1;
    }
    extra.clear();
  }

  void end_step() {
    for (std::uint32_t r : dead_recs)
      free_recs.push_back(r);
    dead_recs.clear();
  }

  // Notes a thread arriving at pc; false when it is to be dropped.
  bool visit(std::uint32_t pc, std::uint32_t start, std::uint32_t rec) {
    Seen &s = seen[pc];
    if (s.step != step) {
      s = Seen{step, start, rec, NONE};
      stamp[rec] = step;
      return true;
    }
    if (s.start != start)
      return false;
    if (relation(s.rec, rec) <= FIRST_AHEAD)
      return false;
    for (std::uint32_t e = s.more; e != NONE; e = extra[e].next)
      if (relation(extra[e].rec, rec) <= FIRST_AHEAD)
        return false;
    extra.push_back({rec, s.more});
    s.more = extra.size() - 1;
    stamp[rec] = step;
    return true;
  }

  // Before a step: drops the threads of current that another thread at the
  // same instruction makes useless, whichever of the two comes first in the
  // list (visit can only drop the later one). Marks them in dead.
  void prune(const std::vector<Thread> &current, std::vector<char> &dead) {
    new_step();
    dead.assign(current.size(), 0);
    for (std::uint32_t i = 0; i < current.size(); ++i) {
      const Thread &t = current[i];
      Seen &s = seen[t.pc];
      if (s.step != step) {
        s = Seen{step, t.start, i, NONE};
        continue;
      }
      if (s.start != t.start) {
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
      against(s.rec);
      for (std::uint32_t e = s.more; e != NONE && !dead[i]; e = extra[e].next)
        against(extra[e].rec);
      if (!dead[i]) {
        extra.push_back({i, s.more});
        s.more = extra.size() - 1;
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

bool accepts(const std::uint64_t *masks, std::uint32_t test, int c) {
  return (masks[4 * (test - 1) + (c >> 6)] >> (c & 63)) & 1;
}

[[noreturn]] void invalid_instruction() { throw std::logic_error("invalid instruction in regex bytecode"); }

} // namespace

// One match of a program over a text. Its steps are inlined into match, so
// that the state they share stays in registers as one function's would.
class Regex::Matcher {
public:
  Matcher(const Regex &re, const std::string &text)
      : w(workspace()), groups(re.group_count_), code(reinterpret_cast<const unsigned char *>(re.code_.data())),
        size(re.code_.size()), t(reinterpret_cast<const unsigned char *>(text.data())), n(text.size()),
        ahead(re.ahead_.data()), masks(re.masks_.data()), any_start(re.any_start_), start_bytes(re.start_bytes_) {
    w.begin(re.code_.size(), groups);
  }

  // All attempts, one text position per step, until the leftmost start has
  // been decided; false when nothing matched.
  [[gnu::always_inline]] bool run() {
    std::vector<Thread> *current = &w.lists[0], *next = &w.lists[1];
    for (;;) {
      // A new attempt joins at the end of the list, after every earlier start.
      if (!found && pos < n && may_start(pos))
        current->emplace_back(0, pos, w.fresh());
      if (current->empty()) {
        if (found || !skip_to_start())
          break;
        continue;
      }
      step(*current, *next);
      current->clear();
      w.end_step();
      if (pos == n)
        break;
      ++pos;
      std::swap(current, next);
    }
    return found;
  }

  // The groups of the match found, in the text's terms.
  void give_groups(const std::string &text, RegMatch &result) const {
    result.groups_.resize(groups);
    for (unsigned k = 0; k < groups; ++k) {
      RegMatch::Group &g = result.groups_[k];
      const std::uint32_t b = w.best[2 * k], e = w.best[2 * k + 1];
      if (e != NONE) {
        g.matched = true;
        g.begin = b;
        g.end = e;
        g.length = e - b;
        g.str.assign(text.data() + b, e - b);
      } else if (b != NONE) {
        g.begin = b;
      }
    }
  }

private:
  Workspace &w;
  const unsigned groups;
  const unsigned char *const code;
  const std::uint32_t size;
  const unsigned char *const t;
  const std::uint32_t n;
  const std::uint32_t *const ahead;
  const std::uint64_t *const masks;
  const bool any_start;
  const unsigned char *const start_bytes;

  bool found = false;
  std::uint32_t best_start = NONE;
  std::uint32_t pos = 0;
  // The byte at pos, -1 at the end of the text.
  int c = -1;
  // A thread that is alone in its step meets no other: until it forks it
  // is compared only where a loop that consumes nothing begins, so that
  // such a loop ends.
  bool alone = false;
  // A thread that runs longer than the program without consuming is going
  // round a loop; from then on every jump target is compared again.
  std::uint32_t budget = 0;

  bool may_start(std::uint32_t at) const {
    return at == 0 || any_start || (start_bytes[t[at] >> 3] >> (t[at] & 7)) & 1;
  }

  // With no thread left: moves pos to the next position where an attempt
  // can succeed; false when there is none.
  bool skip_to_start() {
    do
      ++pos;
    while (pos < n && !may_start(pos));
    return pos < n;
  }

  // A thread whose way ahead (see ahead_) fails at this position, whatever
  // its groups, need not be forked or have its groups recorded.
  bool dies_ahead(std::uint32_t a) const {
    if (((a & AHEAD_BEGIN) && pos != 0) || ((a & AHEAD_END) && pos != n))
      return true;
    const std::uint32_t test = a & AHEAD_TEST;
    return test != 0 && (c < 0 || !accepts(masks, test, c));
  }

  // Every thread of the list at pos, in order; those that consume the byte
  // go to next.
  [[gnu::always_inline]] void step(std::vector<Thread> &current, std::vector<Thread> &next) {
    const bool pruned = current.size() > 1;
    alone = !pruned;
    budget = size + 16;
    if (pruned)
      w.prune(current, w.dead);
    w.new_step();
    c = pos < n ? t[pos] : -1;
    for (std::size_t i = 0; i < current.size(); ++i) {
      const Thread &th = current[i];
      if ((pruned && w.dead[i]) || (found && th.start > best_start)) {
        w.release(th.rec);
        continue;
      }
      // The thread runs first, then the forks it made, latest first.
      for (Thread f = th;; f = w.forks.back(), w.forks.pop_back()) {
        advance(f, next);
        if (w.forks.empty())
          break;
      }
    }
  }

  // Runs a thread until it consumes the byte (it joins next) or dies.
  // Only where paths can meet is a thread compared with the others: at the
  // start of its turn, at a jump target, and after its groups changed.
  // Elsewhere it carries on from a state already compared. Comparisons only
  // save work, except at jump targets, where they end loops that match
  // nothing. The program was checked when it was compiled: operands, jump
  // targets and group numbers are all in range, and only the end of group 0
  // can take a thread past its end.
  [[gnu::always_inline]] void advance(const Thread &f, std::vector<Thread> &next) {
    std::uint32_t pc = f.pc;
    std::uint32_t rec = f.rec;
    bool meet = true;
    for (;;) {
      if (alone && --budget == 0)
        alone = false;
      if ((alone ? ahead[pc] & LOOP_HEAD : meet || (ahead[pc] & JUMP_TARGET)) && !w.visit(pc, f.start, rec)) {
        w.release(rec);
        return;
      }
      meet = false;
      std::uint32_t length;
      bool ok;
      switch (code[pc]) {
      case JUMP:
        pc = pc + 3 + static_cast<std::int16_t>(code[pc + 1] | code[pc + 2] << 8);
        continue;
      case ND_JUMP:
        if (fork(pc, f.start, rec))
          continue;
        ok = false;
        length = 0;
        break;
      case GROUP_BEGIN:
      case GROUP_END:
        if (record_group(pc, rec, meet))
          continue;
        ok = false;
        length = 0;
        break;
      case MATCH_BEGIN:
      case MATCH_END:
        if (code[pc] == MATCH_BEGIN ? pos == 0 : pos == n) {
          ++pc;
          continue;
        }
        ok = false;
        length = 1;
        break;
      default:
        ok = test(pc, length);
      }
      // A consuming test ends the thread's turn. In the step at the end of
      // the text nothing follows, so it ends the thread.
      if (ok && c >= 0)
        next.emplace_back(pc + length, f.start, rec);
      else
        w.release(rec);
      return;
    }
  }

  // At a fork: moves pc to the way the thread takes and queues the other
  // way as a fork of its own. A side that is sure to die is not taken at
  // all; false when neither can live.
  [[gnu::always_inline]] bool fork(std::uint32_t &pc, std::uint32_t start, std::uint32_t rec) {
    const std::uint32_t target = pc + 3 + static_cast<std::int16_t>(code[pc + 1] | code[pc + 2] << 8);
    const bool to_target = !dies_ahead(ahead[target]);
    const bool onwards = !dies_ahead(ahead[pc + 3]);
    if (to_target && onwards) {
      alone = false;
      ++w.refs[rec];
      w.forks.emplace_back(target, start, rec);
      pc += 3;
    } else if (to_target) {
      pc = target;
    } else if (onwards) {
      pc += 3;
    } else {
      return false;
    }
    return true;
  }

  // At a group's begin or end: records pos in the thread's groups and moves
  // pc past the instruction, setting meet when the groups changed. The end
  // of group 0 completes a match, kept when it comes before the best one.
  // False when the thread ends here.
  [[gnu::always_inline]] bool record_group(std::uint32_t &pc, std::uint32_t &rec, bool &meet) {
    const unsigned g = code[pc + 1] | code[pc + 2] << 8;
    const std::uint32_t *d = w.data(rec);
    if (d[2 * g + 1] == NONE && dies_ahead(ahead[pc]))
      return false;
    if (code[pc] == GROUP_BEGIN) {
      if (d[2 * g + 1] == NONE && d[2 * g] != pos) {
        rec = w.set(rec, 2 * g, pos);
        meet = true;
      }
    } else if (d[2 * g + 1] == NONE) {
      rec = w.set(rec, 2 * g + 1, pos);
      meet = true;
      if (g == 0 && precedes(w.data(rec), w.best.data(), groups)) {
        std::copy_n(w.data(rec), 2 * std::size_t(groups), w.best.begin());
        found = true;
        best_start = w.best[0];
      }
    }
    pc += 3;
    return pc < size;
  }

  // A consuming test, negated or not, of the byte at pos; its length in
  // the program goes to length.
  [[gnu::always_inline]] bool test(std::uint32_t pc, std::uint32_t &length) const {
    switch (code[pc]) {
    case NEGATE:
      length = 1 + (code[pc + 1] == MATCH_CHAR ? 2 : code[pc + 1] == MATCH_MASK ? 33 : code[pc + 1] == MATCH_ANY ? 1 : 3);
      return c >= 0 && accepts(masks, ahead[pc] & AHEAD_TEST, c);
    case MATCH_CHAR:
      length = 2;
      return c == code[pc + 1];
    case MATCH_RANGE:
      length = 3;
      return c >= code[pc + 1] && c <= code[pc + 2];
    case MATCH_MASK:
      length = 33;
      return c >= 0 && (code[pc + 1 + (c >> 3)] >> (c & 7)) & 1;
    case MATCH_ANY:
      length = 1;
      return true;
    default:
      invalid_instruction();
    }
  }
};

RegMatch Regex::match(const std::string &text) const {
  if (text.empty())
    return RegMatch();
  // Offsets are 32-bit, and NONE marks an unset one.
  if (text.size() >= NONE)
    throw std::length_error("Regex::match");
  Matcher matcher(*this, text);
  RegMatch result;
  if (matcher.run())
    matcher.give_groups(text, result);
  return result;
}

} // namespace Kvt
