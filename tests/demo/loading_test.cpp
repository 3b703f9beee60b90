// The handler that building a show runs between its items: which handler a
// step runs while loadings nest and after they end, that a handler which
// itself loads (and so steps) is not re-entered, that a cancellation thrown
// through a step leaves the handler to run again, and that each thread has
// handlers of its own.

#include "demo/loading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace {

TEST(Loading, NestedLoadingsHandOverAndBack) {
  std::string calls;
  Loading::step();
  EXPECT_EQ(calls, "") << "no loading installed";
  {
    Loading outer([&] { calls += 'o'; });
    Loading::step();
    {
      Loading inner([&] { calls += 'i'; });
      Loading::step();
      Loading::step();
    }
    // The outer one again, not the ended inner one.
    Loading::step();
  }
  // Stepping after both have ended calls nothing (ASan sees a step that
  // would reach an ended one).
  Loading::step();
  EXPECT_EQ(calls, "oiio");
}

// A handler that handles events may load something in turn, which steps:
// that step runs nothing, and the handler runs once per outer step. A loading
// installed inside the handler does run its own handler there.
TEST(Loading, HandlerThatStepsRunsOnce) {
  int depth = 0, deepest = 0, runs = 0, inner_runs = 0;
  Loading loading([&] {
    ++runs;
    ++depth;
    deepest = std::max(deepest, depth);
    if (depth < 10) {
      Loading::step();
      Loading::step();
      Loading inner([&] { ++inner_runs; });
      Loading::step();
    }
    --depth;
  });
  for (int i = 0; i < 3; ++i)
    Loading::step();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(inner_runs, 3);
}

// Cancelling throws through the step out of the building; a handler so left
// runs again at the next step (of a show built later, say).
TEST(Loading, CancelledStepLeavesTheHandlerReady) {
  int runs = 0;
  bool cancel = true;
  {
    Loading loading([&] {
      ++runs;
      if (cancel)
        throw Loading::Cancelled();
    });
    try {
      Loading::step();
      ADD_FAILURE() << "not cancelled";
    } catch (const Loading::Cancelled &) {
    }
    cancel = false;
    Loading::step();
    EXPECT_EQ(runs, 2);
  }

  // Thrown through a loading nested in the building: the outer one is back
  // once the inner one is left by the throw.
  std::string calls;
  Loading outer([&] { calls += 'o'; });
  try {
    Loading inner([&] {
      calls += 'i';
      throw Loading::Cancelled();
    });
    Loading::step();
  } catch (const Loading::Cancelled &) {
  }
  Loading::step();
  EXPECT_EQ(calls, "io");
}

// A resource manager's loader thread steps too: it runs no handler of the
// thread that builds the show, and a loading of its own is its alone.
TEST(Loading, HandlersBelongToTheirThread) {
  int main_runs = 0, thread_runs = 0;
  Loading loading([&] { ++main_runs; });
  std::thread other([&] {
    Loading::step();
    Loading own([&] { ++thread_runs; });
    Loading::step();
  });
  other.join();
  EXPECT_EQ(main_runs, 0);
  EXPECT_EQ(thread_runs, 1);
  Loading::step();
  EXPECT_EQ(main_runs, 1);
}

} // namespace
