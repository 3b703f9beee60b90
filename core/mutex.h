#ifndef KVT_CORE_MUTEX_H
#define KVT_CORE_MUTEX_H

#include "core/noncopyable.h"

#include <memory>

namespace Kvt {

// A recursive mutex: the holder may lock it again, and each lock needs its
// own unlock.
class Mutex : public NonCopyable {
public:
  // Holds the mutex for the lifetime of the guard, also when an exception
  // leaves the scope.
  class Lock : public NonCopyable {
  public:
    explicit Lock(Mutex &m) : mutex(m) { mutex.lock(); }
    ~Lock() { mutex.unlock(); }

  private:
    Mutex &mutex;
  };

  Mutex();
  ~Mutex();

  void lock();
  // Takes the mutex only if that is possible without waiting.
  bool trylock();
  void unlock();

private:
  struct Private;
  std::unique_ptr<Private> priv;
};

} // namespace Kvt

#endif
