#include "demo/frameclock.h"

#include <algorithm>
#include <chrono>

namespace FrameClock {

Kvt::Time::TimeStamp now() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  // One second past the clock's own epoch, so that no reading is zero.
  return Kvt::Time::TimeStamp(std::chrono::duration_cast<std::chrono::microseconds>(since).count() + 1000000);
}

void Lead::add(const Kvt::Time::TimeDelta &cost) {
  costs[next] = cost < Kvt::Time::zero ? Kvt::Time::zero : cost;
  next = (next + 1) % FRAMES;
  Kvt::Time::TimeDelta sorted[FRAMES];
  std::copy(costs, costs + FRAMES, sorted);
  std::nth_element(sorted, sorted + FRAMES / 2, sorted + FRAMES);
  median = sorted[FRAMES / 2];
}

} // namespace FrameClock
