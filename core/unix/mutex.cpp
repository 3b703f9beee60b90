/*
 * Backs Mutex with a POSIX mutex made recursive, so the thread holding it may lock it again and
 * must unlock it as many times.
 */
#include "core/mutex.h"

#include "core/except.h"

#include <pthread.h>

namespace Kvt {

struct Mutex::Private {
  pthread_mutex_t mutex;
};

Mutex::Mutex() : priv(new Private) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&priv->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0)
    throw system_error("InitializeCriticalSection", rc);
}

Mutex::~Mutex() {
  pthread_mutex_destroy(&priv->mutex);
}

void Mutex::lock() {
  pthread_mutex_lock(&priv->mutex);
}

bool Mutex::trylock() {
  // True only when the lock was taken; a mutex held by another thread gives false at once.
  return pthread_mutex_trylock(&priv->mutex) == 0;
}

void Mutex::unlock() {
  pthread_mutex_unlock(&priv->mutex);
}

} // namespace Kvt
