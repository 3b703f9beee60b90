#ifndef KVT_CORE_SEMAPHORE_H
#define KVT_CORE_SEMAPHORE_H

#include "core/noncopyable.h"
#include "core/timedelta.h"

#include <memory>

namespace Kvt {

// A counting semaphore that starts at 0 and never counts above its limit.
class Semaphore : public NonCopyable {
public:
  // Throws Kvt::system_error "CreateSemaphore" when the system refuses.
  explicit Semaphore(unsigned limit);
  ~Semaphore();

  // Raises the count by one; at the limit throws Kvt::system_error
  // "ReleaseSemaphore" and leaves the count as it was.
  void signal();
  // Waits without time limit until the count is positive, then lowers it.
  // A cancellation point for a killed Kvt::Thread.
  void wait();
  // As wait(), giving up after timeout in whole milliseconds (truncated; a
  // negative timeout doesn't wait). True when the count was taken.
  bool wait(const Time::TimeDelta &timeout);

private:
  struct Private;
  std::unique_ptr<Private> priv;
};

} // namespace Kvt

#endif
