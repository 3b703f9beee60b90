#ifndef KVT_DEMO_FRAMECLOCK_H
#define KVT_DEMO_FRAMECLOCK_H

#include "core/timedelta.h"
#include "core/timestamp.h"

// The clock that paces frames and show time: monotonic, so that setting the
// system clock never moves show time or a deadline. Its epoch is arbitrary
// but never makes a zero stamp, which stands for "not set".
namespace FrameClock {

typedef Kvt::Time::TimeStamp (*Function)();

Kvt::Time::TimeStamp now();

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

} // namespace FrameClock

#endif
