#include "demo/loading.h"

#include <utility>

namespace {

thread_local Loading *installed = nullptr;

} // namespace

Loading::Loading(std::function<void()> h) : handler(std::move(h)), outer(installed) { installed = this; }

Loading::~Loading() { installed = outer; }

void Loading::step() {
  Loading *current = installed;
  if (!current || current->running || !current->handler)
    return;
  // Events handled in the handler may load something too.
  struct Running {
    bool &flag;
    explicit Running(bool &f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(current->running);
  current->handler();
}
