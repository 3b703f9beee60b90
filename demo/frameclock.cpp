#include "demo/frameclock.h"

#include <chrono>

namespace FrameClock {

Kvt::Time::TimeStamp now() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  // One second past the clock's own epoch, so that no reading is zero.
  return Kvt::Time::TimeStamp(std::chrono::duration_cast<std::chrono::microseconds>(since).count() + 1000000);
}

} // namespace FrameClock
