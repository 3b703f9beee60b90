#include "core/thread.h"

#include <stdexcept>

namespace Kvt {

void Thread::launch() {
  State expected = NOT_STARTED;
  // RUNNING is recorded before the thread exists, so a body that ends at once
  // still moves the state on to FINISHED.
  if (!state.compare_exchange_strong(expected, RUNNING))
    throw std::logic_error("already launched");
  try {
    platform_launch();
  } catch (...) {
    state = NOT_STARTED;
    throw;
  }
}

void Thread::join() {
  if (state.load() >= JOINED)
    return;
  platform_join();
  state = JOINED;
}

void Thread::kill() {
  State expected = RUNNING;
  if (state.compare_exchange_strong(expected, KILLED))
    platform_kill();
}

void *Thread::thread_entry(void *arg) {
  Thread *thread = static_cast<Thread *>(arg);
  thread->main();
  State expected = RUNNING;
  // A thread killed while its body was returning stays KILLED.
  thread->state.compare_exchange_strong(expected, FINISHED);
  return nullptr;
}

} // namespace Kvt
