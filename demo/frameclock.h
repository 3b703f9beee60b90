#ifndef KVT_DEMO_FRAMECLOCK_H
#define KVT_DEMO_FRAMECLOCK_H

#include "core/timedelta.h"
#include "core/timestamp.h"

#include <cstddef>
#include <vector>

// The clock that paces frames and show time: monotonic, so that setting the
// system clock never moves show time or a deadline. Its epoch is arbitrary
// but never makes a zero stamp, which stands for "not set".
namespace FrameClock {

typedef Kvt::Time::TimeStamp (*Function)();
// Lets that much time of the clock pass.
typedef void (*SleepFunction)(const Kvt::Time::TimeDelta &);

Kvt::Time::TimeStamp now();
void sleep(const Kvt::Time::TimeDelta &d);

// How long frames take from their start until their swap returns, when the
// picture is seen: the median of the last FRAMES timed. A median, so that one
// slow frame (a first draw that compiles its programs) moves the estimate
// for none after it; frames not yet timed count as instant, so the estimate
// stays zero until more than half of FRAMES have been timed.
class Lead {
public:
  static const unsigned FRAMES = 5;

  // One frame's time from start to swap; one below zero (a clock set back)
  // counts as none.
  void add(const Kvt::Time::TimeDelta &cost);
  const Kvt::Time::TimeDelta &get() const { return median; }

private:
  Kvt::Time::TimeDelta costs[FRAMES];
  unsigned next = 0;
  Kvt::Time::TimeDelta median;
};

// From show time `at` on, frames draw content number `content`, until the
// next change: what a frame draws, as far as its cost goes.
struct Change {
  Kvt::Time::TimeDelta at;
  unsigned content;
};

// Where a frame is aimed, in show time: where the music will be when its
// swap returns; the content there is that of change number `change`. When
// the frame must first wait, `wait` is how long, and the aim is that
// change's start.
struct Aim {
  Kvt::Time::TimeDelta at;
  Kvt::Time::TimeDelta wait;
  std::size_t change = 0;
};

// What frames cost from start to swap, kept for each content apart: a stage
// that takes half a second a frame says nothing of the next, which may take
// a tenth of that. A content's cost is the median of its last FRAMES
// costs, the lower middle one of two. Until its first frame is timed, a
// cost known before (a draw while the show loads, whose programs are then
// ready) stands for it; a content without that is not known until two of
// its frames are timed: one alone may be a first draw that compiles its
// programs.
class Costs {
public:
  static const unsigned FRAMES = 3;

  // Forgets what was known of the content's frames.
  void seed(unsigned content, const Kvt::Time::TimeDelta &cost);
  // One frame of the content; one below zero (a clock set back) counts as
  // none.
  void add(unsigned content, const Kvt::Time::TimeDelta &cost);
  // False, leaving cost alone, while the content is not known.
  bool get(unsigned content, Kvt::Time::TimeDelta &cost) const;
  // The content's cost, or `fallback` while it is not known.
  Kvt::Time::TimeDelta get_or(unsigned content, const Kvt::Time::TimeDelta &fallback) const;

  // The aim of a frame that starts with the music at `music`: the earliest
  // show time t at which t is the music plus the cost of the content drawn
  // at t; `changes` ascending, the first from no later than the music. Where
  // no such time exists, the content from a change at s is cheaper than the
  // one before: the dearer one would be seen past s, the cheaper one aimed
  // before s. Then the frame waits until the music is at s less the cheaper
  // cost and is aimed at s, rather than show the dearer content late or
  // the cheaper one early. Contents not known cost `fallback`.
  Aim aim(const Kvt::Time::TimeDelta &music, const std::vector<Change> &changes,
          const Kvt::Time::TimeDelta &fallback) const;

private:
  struct Known {
    Kvt::Time::TimeDelta costs[FRAMES];
    unsigned count = 0;
    unsigned next = 0;
    // Known before its frames: its first frame counts alone. It holds
    // nothing else yet.
    bool seeded = false;
    bool seed_only = false;
  };
  std::vector<Known> known;
};

} // namespace FrameClock

#endif
