#include "core/time.h"

#include <cerrno>
#include <ctime>

namespace Kvt {
namespace Time {

TimeStamp now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return TimeStamp(static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
}

void sleep(const TimeDelta &d) {
  std::int64_t ms = d.raw() / msec.raw();
  if (ms < 0)
    ms = 0;
  timespec request;
  request.tv_sec = static_cast<time_t>(ms / 1000);
  request.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  timespec remaining;
  // A signal handler interrupts the sleep; carry on with what is left.
  while (nanosleep(&request, &remaining) == -1 && errno == EINTR)
    request = remaining;
}

} // namespace Time
} // namespace Kvt
