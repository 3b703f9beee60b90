#ifndef KVT_DEMO_LOADING_H
#define KVT_DEMO_LOADING_H

#include <functional>

// Building a show takes seconds on the main thread, where the window's
// events are handled too. Whoever builds it installs a Loading for that
// time, and the code that loads calls Loading::step between items: the
// handler then handles what the window received, and may end the building
// by throwing Loading::Cancelled (the user asked to quit).
class Loading {
public:
  // Thrown through the building to the code that installed the handler.
  // Not a std::exception, so that no handler for errors on its way (one
  // that names the item in an error's text, say) takes it for one.
  struct Cancelled {};

  // Installs handler for the calling thread until destroyed; another
  // Loading installed inside it takes over meanwhile.
  explicit Loading(std::function<void()> handler);
  ~Loading();
  Loading(const Loading &) = delete;
  Loading &operator=(const Loading &) = delete;

  // Runs the calling thread's handler, if one is installed and not already
  // running. Other threads (a resource manager's loader) have none.
  static void step();
  // Whether the calling thread has a handler installed: what only loading
  // needs (waiting for the driver before a step) is left out otherwise.
  static bool installed();

private:
  std::function<void()> handler;
  Loading *outer;
  bool running = false;
};

#endif
