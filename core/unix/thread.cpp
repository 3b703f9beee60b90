/*
 * Runs Thread on POSIX threads: launch creates a pthread that enters thread_entry with this
 * object, join waits for it and kill cancels it.
 */
#include "core/thread.h"

#include "core/except.h"

#include <pthread.h>

namespace Kvt {

struct Thread::Private {
  pthread_t handle;
  // Set only after creation succeeds and cleared by the join, so joining twice or joining an
  // unlaunched thread makes no system call.
  bool launched = false;
};

Thread::Thread(const std::string &n) : priv(new Private), name(n), state(NOT_STARTED) {}

Thread::~Thread() {
  State s = state.load();
  if (s == RUNNING) {
    kill();
    join();
  } else if (s < JOINED) {
    join();
  }
}

void Thread::platform_launch() {
  int rc = pthread_create(&priv->handle, nullptr, thread_entry, this);
  if (rc != 0)
    throw system_error("CreateThread", rc);
  priv->launched = true;
}

void Thread::platform_join() {
  if (priv->launched) {
    pthread_join(priv->handle, nullptr);
    priv->launched = false;
  }
}

void Thread::platform_kill() {
  pthread_cancel(priv->handle);
}

} // namespace Kvt
