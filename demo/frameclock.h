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

// What frames cost from start to swap, kept for each content apart: a stage
// that takes half a second a frame says nothing of the next, which may take
// a tenth of that. A frame drawn sooner than foreseen is held until its
// time, one drawn later is seen late: so a content's cost is foreseen from
// the dearer end of what it has cost, the dearest of its last FRAMES
// frames. Until its first frame is timed, a cost known before (a draw while
// the show loads, whose programs are then ready) stands for it, with room:
// SEED_ROOM times that, since a first frame in the show draws more than the
// draw while loading did (textures first used, a window of another size). A
// content without that is not known until two of its frames are timed: one
// alone may be a first draw that compiles its programs.
class Costs {
public:
  static const unsigned FRAMES = 3;
  // What a cost known before counts for, in parts of itself.
  static const double SEED_ROOM;

  // Forgets what was known of the content's frames.
  void seed(unsigned content, const Kvt::Time::TimeDelta &cost);
  // One frame of the content; one below zero (a clock set back) counts as
  // none.
  void add(unsigned content, const Kvt::Time::TimeDelta &cost);
  // What a frame of the content is foreseen to cost; false, leaving cost
  // alone, while the content is not known.
  bool get(unsigned content, Kvt::Time::TimeDelta &cost) const;
  // What was timed of the content: the cost known before, without the
  // room, or the dearest of its last frames.
  bool get_timed(unsigned content, Kvt::Time::TimeDelta &cost) const;
  Kvt::Time::TimeDelta get_timed_or(unsigned content, const Kvt::Time::TimeDelta &fallback) const;
  // The content's cost, or `fallback` while it is not known.
  Kvt::Time::TimeDelta get_or(unsigned content, const Kvt::Time::TimeDelta &fallback) const;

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
