#ifndef KVT_CORE_THREAD_H
#define KVT_CORE_THREAD_H

#include "core/noncopyable.h"

#include <atomic>
#include <memory>
#include <string>

namespace Kvt {

// An operating-system thread running the subclass's main(). A subclass stops
// its body and joins in its own destructor, before its members go; the base
// destructor only cleans up a thread left running (by cancelling it) or
// unjoined.
//
// kill() cancels at the thread's next cancellation point (a blocking wait,
// a sleep, I/O): a body that must be killable waits at such points. The
// cancellation unwinds the body's stack, so its destructors run; a body must
// not swallow that unwinding with catch (...) without rethrowing.
class Thread : public NonCopyable {
public:
  // Values are ordered: above NOT_STARTED means launched, below JOINED means
  // not yet waited for.
  enum State { NOT_STARTED = 0, RUNNING = 1, FINISHED = 2, KILLED = 3, JOINED = 4 };

  explicit Thread(const std::string &name = std::string());
  virtual ~Thread();

  // Starts main() on a new thread. Throws std::logic_error "already launched"
  // unless the thread is NOT_STARTED, and Kvt::system_error "CreateThread"
  // when the system can't create it (the thread then stays NOT_STARTED).
  void launch();
  // Waits for the thread to end, without time limit; does nothing once joined.
  void join();
  // Cancels a RUNNING thread without waiting for it; otherwise does nothing.
  void kill();

  State get_state() const { return state.load(); }
  const std::string &get_name() const { return name; }

protected:
  virtual void main() = 0;

private:
  struct Private;

  // The thread procedure; arg is the Thread.
  static void *thread_entry(void *arg);

  void platform_launch();
  void platform_join();
  void platform_kill();

  std::unique_ptr<Private> priv;
  std::string name;
  // Written by the launching thread and by the new one.
  std::atomic<State> state;
};

} // namespace Kvt

#endif
