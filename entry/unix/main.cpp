#include "core/application.h"

#include <csignal>

// The process entry: a program only defines its application class. The
// arguments are UTF-8 already and pass through unchanged.
int main(int argc, char **argv) {
  // A write to a closed pipe then fails with an error that the writer can
  // report, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  return Kvt::Application::run(argc, argv, nullptr, nullptr);
}
