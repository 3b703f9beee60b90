/*
 * Unix side of Application: it finds the running executable through /proc/self/exe and routes a
 * signal to the shared dispatcher.
 */
#include "core/application.h"

#include "core/except.h"

#include <csignal>
#include <climits>
#include <unistd.h>

#include <string>
#include <vector>

namespace Kvt {

std::string Application::get_executable_path() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    // readlink adds no terminator and silently truncates, so a length equal to the buffer size may
    // be cut off. The buffer then doubles and the read is tried again.
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      return std::string();
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

void Application::catch_signal(int signal) {
  struct sigaction action = {};
  // Every caught signal reaches dispatch_signal, which forwards it to the current application.
  action.sa_handler = &Application::dispatch_signal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume, as with the runtime library's signal().
  action.sa_flags = SA_RESTART;
  if (sigaction(signal, &action, nullptr) < 0)
    throw system_error("signal", -1);
}

} // namespace Kvt
