/*
 * Installed Loadings form a per-thread stack linked through outer, so step runs only the innermost
 * handler, and its running flag keeps that handler from being entered again while it runs.
 */
#include "demo/loading.h"

#include <utility>

namespace {

thread_local Loading *innermost = nullptr;

} // namespace

Loading::Loading(std::function<void()> h) : handler(std::move(h)), outer(innermost) { innermost = this; }

// Restoring outer assumes Loadings are destroyed in reverse order of construction, as nested
// scopes do.
Loading::~Loading() { innermost = outer; }

bool Loading::installed() { return innermost != nullptr; }

void Loading::step() {
  Loading *current = innermost;
  if (!current || current->running || !current->handler)
    return;
  // Events handled in the handler may load something too.
  struct Running {
    bool &flag;
    // The destructor clears the flag even when the handler throws Loading::Cancelled, so later
    // steps still run.
    explicit Running(bool &f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(current->running);
  current->handler();
}
