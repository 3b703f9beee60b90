#ifndef KVT_DEMO_FRAMECLOCK_H
#define KVT_DEMO_FRAMECLOCK_H

#include "core/timestamp.h"

// The clock that paces frames and show time: monotonic, so that setting the
// system clock never moves show time or a deadline. Its epoch is arbitrary
// but never makes a zero stamp, which stands for "not set".
namespace FrameClock {

typedef Kvt::Time::TimeStamp (*Function)();

Kvt::Time::TimeStamp now();

} // namespace FrameClock

#endif
