#include "demo/frameplan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace {

// How many marks after one the landing on it makes room for: enough for
// the marks that follow each other within a few frames.
const std::size_t CHAINED_MARKS = 4;
// How far before a mark's end a frame stops on it that goes there knowing
// it will be late.
const double LATEST_STOP = 1.0 / 16;
// The frame that lands on a mark starts this many times its foreseen cost
// before: a frame's cost varies by a fifth from one to the next, and one
// that lands late on a mark is seen late, where one that lands early is
// only held longer.
const double LANDING_ROOM = 1.25;
// How many frames ahead the way to a mark is followed.
const unsigned REACH_FRAMES = 64;

} // namespace

void FramePlan::set_changes(std::vector<Change> c) {
  std::stable_sort(c.begin(), c.end(), [](const Change &a, const Change &b) { return a.start < b.start; });
  changes = std::move(c);
}

bool FramePlan::changes_at(double beat) const {
  return std::binary_search(changes.begin(), changes.end(), Change{beat, 0},
                            [](const Change &a, const Change &b) { return a.start < b.start; });
}

void FramePlan::set_marks(std::vector<Mark> m) {
  std::stable_sort(m.begin(), m.end(), [](const Mark &a, const Mark &b) { return a.lo < b.lo; });
  marks = std::move(m);
}

void FramePlan::add_fade(std::vector<Mark> &marks, double start, double end, bool flash, double fade_seen,
                         double flash_seen) {
  const double seen = start + fade_seen * (end - start);
  if (flash) {
    // On its way as early as it is seen so, leaving the most time to its
    // end; the end itself by a frame at most flash_seen before it, or on it.
    marks.push_back(Mark{seen, end, seen, false});
    marks.push_back(Mark{end - flash_seen, std::nextafter(end, end + 1), end, true});
  } else {
    marks.push_back(Mark{seen, end, (start + end) / 2, false});
  }
}

void FramePlan::add_change_after_fade(std::vector<Mark> &marks, double end, double seen) {
  Mark m{end - seen, std::nextafter(end, end + 1), end, true};
  m.soft = true;
  marks.push_back(m);
}

bool FramePlan::counts(const Mark &mark, const CostFunction &cost) const {
  return !mark.soft || cost(content_at(mark.at)) <= cost(content_at(std::nextafter(mark.at, mark.at - 1)));
}

std::size_t FramePlan::changes_until(double beat) const {
  return static_cast<std::size_t>(std::upper_bound(changes.begin(), changes.end(), beat,
                                                   [](double b, const Change &c) { return b < c.start; }) -
                                  changes.begin());
}

unsigned FramePlan::content_after(std::size_t count) const { return count ? changes[count - 1].content : 0; }

unsigned FramePlan::content_at(double beat) const { return content_after(changes_until(beat)); }

FramePlan::Aim FramePlan::plain(double music, const CostFunction &cost, double not_before) const {
  const double from_beat = std::max(music, not_before);
  // The stretch of one content that the search starts in, after the first
  // i changes.
  std::size_t i = changes_until(from_beat);
  const double infinity = std::numeric_limits<double>::infinity();
  for (;; ++i) {
    const double from = i == 0 ? -infinity : changes[i - 1].start;
    const double until = i < changes.size() ? changes[i].start : infinity;
    const double drawn = music + cost(content_after(i));
    const double at = std::max({from, drawn, not_before});
    if (at < until)
      return Aim{at, at == drawn || at == not_before ? PLAIN : CHANGE};
  }
}

const FramePlan::Mark *FramePlan::next_mark(double shown, const CostFunction *cost) const {
  auto it = std::upper_bound(marks.begin(), marks.end(), shown, [](double b, const Mark &m) { return b < m.lo; });
  while (it != marks.end() && cost && !counts(*it, *cost))
    ++it;
  return it == marks.end() ? nullptr : &*it;
}

double FramePlan::landing(const Mark &mark, const CostFunction &cost) const {
  // Backwards from the last of the marks that follow: each may land as late
  // as halfway from its own beat to its end, and no later than the frame
  // for the next one must start; the first lands on its beat, or earlier
  // within it where the next one needs that. An exact mark lands on its
  // beat whatever comes after it.
  const std::size_t first = static_cast<std::size_t>(&mark - marks.data());
  const std::size_t last = std::min(marks.size(), first + CHAINED_MARKS) - 1;
  double latest_start = std::numeric_limits<double>::infinity();
  for (std::size_t i = last; i > first; --i) {
    const Mark &m = marks[i];
    if (!counts(m, cost))
      continue;
    const double latest = m.exact ? m.at : std::max(m.lo, std::min((m.at + m.hi) / 2, latest_start));
    latest_start = latest - LANDING_ROOM * cost(content_at(latest));
  }
  return mark.exact ? mark.at : std::max(mark.lo, std::min(mark.at, latest_start));
}

double FramePlan::reach(double from, const Mark &mark, const CostFunction &cost) const {
  // Each frame starts when the one before is seen; a content that costs
  // nothing would never get there.
  for (unsigned i = 0; i < REACH_FRAMES; ++i) {
    const double next = plain(from, cost).beat;
    if (next >= mark.lo || !(next > from))
      return next;
    from = next;
  }
  return from;
}

FramePlan::Aim FramePlan::before_mark(const Mark &mark, double music, const Aim &aim,
                                      const CostFunction &cost) const {
  const double land = landing(mark, cost);
  const double land_cost = cost(content_at(land));
  // When the frame that lands must start, to be drawn by then.
  const double start = land - LANDING_ROOM * land_cost;
  if (aim.beat <= start) {
    // No other frame fits between this one and the one that lands: this
    // one ends when that one must start.
    if (plain(aim.beat, cost).beat > start && plain(music, cost, start).beat == start)
      return Aim{start, ROOM};
    return aim;
  }
  // Too late for that: this frame lands on the mark itself where it can be
  // there on time. Else, should the frames after it pass over the mark, it
  // goes there anyway: on time within it if it can, or late, but less late
  // than a frame after it would be.
  const double on_time = plain(music, cost, land).beat;
  if (on_time <= land)
    return Aim{land, MARK};
  if (reach(aim.beat, mark, cost) >= mark.hi)
    return on_time < mark.hi ? Aim{on_time, MARK} : Aim{std::max(land, mark.hi - LATEST_STOP), STOP};
  return aim;
}

const FramePlan::Mark *FramePlan::passed_over(double shown, double target, const CostFunction &cost) const {
  const Mark *end = marks.data() + marks.size();
  for (const Mark *m = next_mark(shown); m && m != end && m->lo <= target; ++m)
    if (target >= m->hi && counts(*m, cost))
      return m;
  return nullptr;
}

FramePlan::Aim FramePlan::aim(double shown, double music, const CostFunction &cost) const {
  const Aim plain_aim = plain(music, cost);
  // A frame that would pass over a mark stops on it.
  if (const Mark *passed = passed_over(shown, plain_aim.beat, cost))
    return Aim{landing(*passed, cost), STOP};
  // One that reaches a mark lands on it; one before a mark makes sure that
  // some frame does, on time. Neither passes over another mark for that.
  Aim aim = plain_aim;
  const Mark *first = next_mark(shown, &cost);
  if (first && first->lo <= plain_aim.beat) {
    const double land = landing(*first, cost);
    if (first->exact && land > plain_aim.beat)
      aim = Aim{plain(music, cost, land).beat, MARK};
  } else if (const Mark *ahead = next_mark(std::max(shown, plain_aim.beat), &cost)) {
    aim = before_mark(*ahead, music, plain_aim, cost);
  }
  return passed_over(shown, aim.beat, cost) ? plain_aim : aim;
}
