#ifndef KVT_CORE_TIME_H
#define KVT_CORE_TIME_H

#include "core/timedelta.h"
#include "core/timestamp.h"

#include <cstdint>

namespace Kvt {
namespace Time {

// The wall clock.
TimeStamp now();

// Suspends the calling thread for d in whole milliseconds (truncated; a
// negative span sleeps 0 ms). Interruptions by signals don't shorten it.
void sleep(const TimeDelta &d);

// A file time (100-nanosecond units since 1601-01-01 00:00:00 UTC) as a time
// stamp, truncated to whole microseconds.
TimeStamp filetime_to_timestamp(std::int64_t filetime);

} // namespace Time
} // namespace Kvt

#endif
