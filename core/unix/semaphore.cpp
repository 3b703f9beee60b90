#include "core/semaphore.h"

#include "core/except.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace Kvt {

struct Semaphore::Private {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  unsigned count = 0;
  unsigned limit = 0;
  unsigned waiters = 0;
  // Signallers between their unlock and their wake-up call.
  std::atomic<unsigned> waking{0};
};

namespace {

// Unlocks on every way out of a wait, including the unwinding of a cancelled
// thread (pthread_cond_wait re-takes the mutex before that unwinding starts).
class Unlocker {
public:
  explicit Unlocker(pthread_mutex_t &m) : mutex(m) { pthread_mutex_lock(&mutex); }
  ~Unlocker() { pthread_mutex_unlock(&mutex); }
  Unlocker(const Unlocker &) = delete;
  Unlocker &operator=(const Unlocker &) = delete;

private:
  pthread_mutex_t &mutex;
};

// Counts a waiter for as long as it sleeps on the condition variable.
class WaiterCount {
public:
  explicit WaiterCount(unsigned &n) : count(n) { ++count; }
  ~WaiterCount() { --count; }
  WaiterCount(const WaiterCount &) = delete;
  WaiterCount &operator=(const WaiterCount &) = delete;

private:
  unsigned &count;
};

} // namespace

Semaphore::Semaphore(unsigned limit) : priv(new Private) {
  priv->limit = limit;
  int rc = pthread_mutex_init(&priv->mutex, nullptr);
  if (rc != 0)
    throw system_error("CreateSemaphore", rc);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Timed waits measure against the monotonic clock, so setting the wall
  // clock doesn't stretch or cut them.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  rc = pthread_cond_init(&priv->cond, &attr);
  pthread_condattr_destroy(&attr);
  if (rc != 0) {
    pthread_mutex_destroy(&priv->mutex);
    throw system_error("CreateSemaphore", rc);
  }
}

Semaphore::~Semaphore() {
  while (priv->waking.load(std::memory_order_acquire) != 0)
    sched_yield();
  pthread_cond_destroy(&priv->cond);
  pthread_mutex_destroy(&priv->mutex);
}

void Semaphore::signal() {
  bool wake;
  {
    Unlocker lock(priv->mutex);
    if (priv->count >= priv->limit) {
      errno = EOVERFLOW;
      throw system_error("ReleaseSemaphore", -1);
    }
    ++priv->count;
    wake = priv->waiters > 0;
    if (wake)
      priv->waking.fetch_add(1, std::memory_order_relaxed);
  }
  // Waking after the unlock saves the woken thread from blocking on the
  // mutex straight away. The woken thread may then destroy the semaphore at
  // once; the destructor waits until this call has left it alone.
  if (wake) {
    pthread_cond_signal(&priv->cond);
    priv->waking.fetch_sub(1, std::memory_order_release);
  }
}

void Semaphore::wait() {
  Unlocker lock(priv->mutex);
  WaiterCount waiting(priv->waiters);
  while (priv->count == 0) {
    int rc = pthread_cond_wait(&priv->cond, &priv->mutex);
    if (rc != 0)
      throw system_error("WaitForSingleObject", rc);
  }
  --priv->count;
}

bool Semaphore::wait(const Time::TimeDelta &timeout) {
  std::int64_t ms = timeout.raw() / Time::msec.raw();
  if (ms < 0)
    ms = 0;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_nsec -= 1000000000;
    ++deadline.tv_sec;
  }

  Unlocker lock(priv->mutex);
  WaiterCount waiting(priv->waiters);
  while (priv->count == 0) {
    int rc = pthread_cond_timedwait(&priv->cond, &priv->mutex, &deadline);
    if (rc == ETIMEDOUT) {
      if (priv->count == 0)
        return false;
      break;
    }
    if (rc != 0)
      throw system_error("WaitForSingleObject", rc);
  }
  --priv->count;
  return true;
}

} // namespace Kvt
