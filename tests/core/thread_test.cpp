#include "core/except.h"
#include "core/mutex.h"
#include "core/semaphore.h"
#include "core/thread.h"
#include "core/time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Ends the whole test program if a test outlives its deadline, so a broken
// join or wait fails loudly instead of hanging.
class Watchdog {
public:
  explicit Watchdog(std::chrono::seconds limit) : thread([this, limit] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!cond.wait_for(lock, limit, [this] { return done; })) {
      std::fprintf(stderr, "test deadline passed: %s\n",
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::abort();
    }
  }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    cond.notify_one();
    thread.join();
  }

private:
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;
  std::thread thread;
};

class ThreadTest : public ::testing::Test {
protected:
  Watchdog watchdog{std::chrono::seconds(30)};
};

// Polls until pred holds or the deadline passes.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10000ms) {
  auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A thread whose body is a plain function: it has no members of its own that
// die before the base destructor, so the base may be left to stop it.
class FunctionThread : public Kvt::Thread {
public:
  FunctionThread(void (*body)(void *), void *arg) : Kvt::Thread("test"), body_(body), arg_(arg) {}

protected:
  void main() override { body_(arg_); }

private:
  void (*body_)(void *);
  void *arg_;
};

void set_flag(void *arg) {
  static_cast<std::atomic<int> *>(arg)->store(1);
}

TEST_F(ThreadTest, RunsAndJoins) {
  std::atomic<int> flag{0};
  FunctionThread t(set_flag, &flag);
  EXPECT_EQ(t.get_state(), Kvt::Thread::NOT_STARTED);
  EXPECT_EQ(t.get_name(), "test");
  t.launch();
  ASSERT_TRUE(eventually([&] { return t.get_state() == Kvt::Thread::FINISHED; }));
  t.kill();  // finished: nothing happens
  EXPECT_EQ(t.get_state(), Kvt::Thread::FINISHED);
  t.join();
  EXPECT_EQ(t.get_state(), Kvt::Thread::JOINED);
  EXPECT_EQ(flag.load(), 1);
  t.join();
  t.kill();
  EXPECT_EQ(t.get_state(), Kvt::Thread::JOINED);
  try {
    t.launch();
    ADD_FAILURE() << "joined thread launched again";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "already launched");
  }
  EXPECT_EQ(t.get_state(), Kvt::Thread::JOINED);
}

TEST_F(ThreadTest, SecondLaunchThrows) {
  Kvt::Semaphore gate(1);
  FunctionThread t([](void *g) { static_cast<Kvt::Semaphore *>(g)->wait(); }, &gate);
  t.launch();
  try {
    t.launch();
    ADD_FAILURE() << "second launch accepted";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "already launched");
  }
  EXPECT_EQ(t.get_state(), Kvt::Thread::RUNNING);
  gate.signal();
  t.join();
  EXPECT_EQ(t.get_state(), Kvt::Thread::JOINED);
}

TEST_F(ThreadTest, NeverLaunched) {
  std::atomic<int> flag{0};
  FunctionThread t(set_flag, &flag);
  t.kill();
  EXPECT_EQ(t.get_state(), Kvt::Thread::NOT_STARTED);
  t.join();
  EXPECT_EQ(t.get_state(), Kvt::Thread::JOINED);
  EXPECT_THROW(t.launch(), std::logic_error);
  EXPECT_EQ(flag.load(), 0);
  // A thread object that is never launched at all is destroyed quietly.
  FunctionThread unused(set_flag, &flag);
}

TEST_F(ThreadTest, QuickBodiesEndFinishedNotRunning) {
  for (int i = 0; i < 50; ++i) {
    std::atomic<int> flag{0};
    FunctionThread t(set_flag, &flag);
    t.launch();
    ASSERT_TRUE(eventually([&] { return flag.load() == 1; }));
    ASSERT_TRUE(eventually([&] { return t.get_state() != Kvt::Thread::RUNNING; })) << i;
    EXPECT_EQ(t.get_state(), Kvt::Thread::FINISHED) << i;
  }
}

struct Blocked {
  Kvt::Semaphore *semaphore;
  std::atomic<int> started{0};
  std::atomic<int> unwound{0};
};

struct UnwindMarker {
  std::atomic<int> &flag;
  ~UnwindMarker() { flag = 1; }
};

void wait_forever(void *arg) {
  Blocked *b = static_cast<Blocked *>(arg);
  UnwindMarker marker{b->unwound};
  b->started = 1;
  b->semaphore->wait();
  // Only reached if the semaphore is signalled, which the tests never do.
  b->started = 2;
}

void sleep_forever(void *arg) {
  Blocked *b = static_cast<Blocked *>(arg);
  UnwindMarker marker{b->unwound};
  b->started = 1;
  for (;;)
    Kvt::Time::sleep(Kvt::Time::msec);
}

TEST_F(ThreadTest, DestroyingARunningThreadCancelsAndJoinsIt) {
  Kvt::Semaphore semaphore(1);
  Blocked blocked{&semaphore};
  {
    FunctionThread t(wait_forever, &blocked);
    t.launch();
    ASSERT_TRUE(eventually([&] { return blocked.started.load() == 1; }));
  }
  // Joined: the body's stack was unwound before the destructor returned.
  EXPECT_EQ(blocked.unwound.load(), 1);
  EXPECT_EQ(blocked.started.load(), 1);
  // The cancelled wait gave its lock back: the semaphore still works.
  semaphore.signal();
  EXPECT_TRUE(semaphore.wait(Kvt::Time::sec));
}

TEST_F(ThreadTest, DestroyingASleepingThreadCancelsAndJoinsIt) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's runtime stops on a CHECK when a thread is cancelled
  // inside nanosleep and unwinds; the plain build runs this test.
  GTEST_SKIP() << "cancellation inside nanosleep is not supported under AddressSanitizer";
#endif
  Kvt::Semaphore semaphore(1);
  Blocked sleeping{&semaphore};
  {
    FunctionThread t(sleep_forever, &sleeping);
    t.launch();
    ASSERT_TRUE(eventually([&] { return sleeping.started.load() == 1; }));
  }
  EXPECT_EQ(sleeping.unwound.load(), 1);
}

TEST_F(ThreadTest, KillThenJoin) {
  Kvt::Semaphore semaphore(1);
  Blocked blocked{&semaphore};
  FunctionThread t(wait_forever, &blocked);
  t.launch();
  ASSERT_TRUE(eventually([&] { return blocked.started.load() == 1; }));
  t.kill();
  EXPECT_EQ(t.get_state(), Kvt::Thread::KILLED);
  t.kill();
  EXPECT_EQ(t.get_state(), Kvt::Thread::KILLED);
  t.join();
  EXPECT_EQ(t.get_state(), Kvt::Thread::JOINED);
  EXPECT_EQ(blocked.unwound.load(), 1);
}

TEST_F(ThreadTest, DestroyingAFinishedThreadOnlyJoins) {
  std::atomic<int> flag{0};
  auto start = Clock::now();
  {
    FunctionThread t(set_flag, &flag);
    t.launch();
    ASSERT_TRUE(eventually([&] { return t.get_state() == Kvt::Thread::FINISHED; }));
  }
  EXPECT_EQ(flag.load(), 1);
  EXPECT_LT(Clock::now() - start, 10s);
}

TEST_F(ThreadTest, MutexIsRecursiveAndExclusive) {
  Kvt::Mutex mutex;
  mutex.lock();
  EXPECT_TRUE(mutex.trylock());  // the holder may take it again
  std::atomic<int> other_got_it{-1};
  std::thread other([&] { other_got_it = mutex.trylock() ? 1 : 0; });
  other.join();
  EXPECT_EQ(other_got_it.load(), 0);
  mutex.unlock();
  // Still held once.
  std::thread again([&] { other_got_it = mutex.trylock() ? 1 : 0; });
  again.join();
  EXPECT_EQ(other_got_it.load(), 0);
  mutex.unlock();
  std::thread free_now([&] {
    other_got_it = mutex.trylock() ? 1 : 0;
    if (other_got_it)
      mutex.unlock();
  });
  free_now.join();
  EXPECT_EQ(other_got_it.load(), 1);

  // Four threads adding without atomics lose nothing under the lock.
  long counter = 0;
  std::thread workers[4];
  for (std::thread &w : workers)
    w = std::thread([&] {
      for (int i = 0; i < 20000; ++i) {
        Kvt::Mutex::Lock lock(mutex);
        Kvt::Mutex::Lock nested(mutex);
        ++counter;
      }
    });
  for (std::thread &w : workers)
    w.join();
  EXPECT_EQ(counter, 80000);
}

TEST_F(ThreadTest, LockGuardUnlocksOnException) {
  Kvt::Mutex mutex;
  try {
    Kvt::Mutex::Lock lock(mutex);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error &) {
  }
  std::atomic<int> got{0};
  std::thread other([&] {
    got = mutex.trylock() ? 1 : 0;
    if (got)
      mutex.unlock();
  });
  other.join();
  EXPECT_EQ(got.load(), 1);
}

TEST_F(ThreadTest, SemaphoreLimit) {
  Kvt::Semaphore s(1);
  s.signal();
  try {
    s.signal();
    ADD_FAILURE() << "signal past the limit accepted";
  } catch (const Kvt::system_error &e) {
    EXPECT_STREQ(e.what(), "ReleaseSemaphore: Value too large for defined data type");
    EXPECT_EQ(e.code(), -1);
  }
  EXPECT_TRUE(s.wait(Kvt::Time::zero));
  EXPECT_FALSE(s.wait(Kvt::Time::zero));

  Kvt::Semaphore three(3);
  for (int i = 0; i < 3; ++i)
    three.signal();
  EXPECT_THROW(three.signal(), Kvt::system_error);
  for (int i = 0; i < 3; ++i)
    three.wait();
  EXPECT_FALSE(three.wait(Kvt::Time::zero));

  Kvt::Semaphore none(0);
  EXPECT_THROW(none.signal(), Kvt::system_error);
}

TEST_F(ThreadTest, SemaphoreTimeouts) {
  Kvt::Semaphore s(1);
  auto start = Clock::now();
  EXPECT_FALSE(s.wait(Kvt::Time::zero));
  EXPECT_FALSE(s.wait(-Kvt::Time::sec));
  EXPECT_LT(Clock::now() - start, 1s);

  // 1999 microseconds wait 1 ms: never less, and (at best of the runs)
  // clearly less than 2 ms. A loaded machine may wake many waiters late, so
  // runs go on until one is short enough, within a deadline.
  auto shortest = Clock::duration::max();
  auto give_up = Clock::now() + 20s;
  for (int run = 0; run < 10 || (shortest >= 1900us && Clock::now() < give_up); ++run) {
    auto t0 = Clock::now();
    EXPECT_FALSE(s.wait(1999 * Kvt::Time::usec));
    auto took = Clock::now() - t0;
    EXPECT_GE(took, 1ms);
    shortest = std::min(shortest, took);
  }
  EXPECT_LT(shortest, 1900us);

  auto t0 = Clock::now();
  EXPECT_FALSE(s.wait(50 * Kvt::Time::msec));
  EXPECT_GE(Clock::now() - t0, 50ms);
}

TEST_F(ThreadTest, SemaphoreWakesWaiters) {
  Kvt::Semaphore s(10);
  std::atomic<int> taken{0};
  std::thread waiters[3];
  for (std::thread &w : waiters)
    w = std::thread([&] {
      s.wait();
      ++taken;
    });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(taken.load(), 0);
  for (int i = 0; i < 3; ++i)
    s.signal();
  for (std::thread &w : waiters)
    w.join();
  EXPECT_EQ(taken.load(), 3);

  // A timed wait is woken by a signal long before its time-out.
  std::thread late([&] {
    std::this_thread::sleep_for(20ms);
    s.signal();
  });
  auto t0 = Clock::now();
  EXPECT_TRUE(s.wait(60 * Kvt::Time::sec));
  EXPECT_LT(Clock::now() - t0, 30s);
  late.join();

  // Ping-pong between two threads passes every count exactly once.
  Kvt::Semaphore ping(1), pong(1);
  std::thread partner([&] {
    for (int i = 0; i < 2000; ++i) {
      ping.wait();
      pong.signal();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    ping.signal();
    pong.wait();
  }
  partner.join();
  EXPECT_FALSE(ping.wait(Kvt::Time::zero));
  EXPECT_FALSE(pong.wait(Kvt::Time::zero));
}

TEST_F(ThreadTest, WaiterMayDestroyTheSemaphoreAtOnce) {
  // The usual hand-over: the waiter owns the semaphore and deletes it as soon
  // as its wait returns, while the signaller may still be inside signal().
  std::atomic<int> done{0};
  for (int i = 0; i < 300; ++i) {
    Kvt::Semaphore *s = new Kvt::Semaphore(1);
    std::thread waiter([s, &done] {
      s->wait();
      delete s;
      ++done;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(i % 3 == 0 ? 200 : 0));
    s->signal();
    waiter.join();
  }
  EXPECT_EQ(done.load(), 300);
}

// In a child process whose address space can't take another thread stack,
// launch() reports the failure and leaves the thread unlaunched.
TEST_F(ThreadTest, FailedCreationThrows) {
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1)
        pages = 0;
      std::fclose(f);
    }
    if (pages == 0)
      _exit(10);
    // Room for small allocations, not for an 8 MiB stack.
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = pages * sysconf(_SC_PAGESIZE) + 2 * 1024 * 1024;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
      _exit(11);
    // Stacks of threads that ended may be reused without a new mapping, so
    // keep launching threads that stay until one can't get a stack.
    Kvt::Semaphore release(16);
    auto wait_for_release = [](void *r) { static_cast<Kvt::Semaphore *>(r)->wait(); };
    std::unique_ptr<FunctionThread> threads[16];
    int failed = -1;
    for (int i = 0; i < 16 && failed < 0; ++i) {
      threads[i].reset(new FunctionThread(wait_for_release, &release));
      try {
        threads[i]->launch();
      } catch (const Kvt::system_error &e) {
        if (std::string(e.what()).rfind("CreateThread: ", 0) != 0)
          _exit(13);
        failed = i;
      }
    }
    if (failed < 0)
      _exit(12);
    if (threads[failed]->get_state() != Kvt::Thread::NOT_STARTED)
      _exit(14);
    for (int i = 0; i < failed; ++i)
      release.signal();
    for (int i = 0; i < failed; ++i)
      threads[i]->join();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child died";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the exit codes in the test";
}

} // namespace
