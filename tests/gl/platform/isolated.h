#ifndef KVT_TESTS_GL_PLATFORM_ISOLATED_H
#define KVT_TESTS_GL_PLATFORM_ISOLATED_H

// Version and extension answers are fixed once per process, so every context
// or environment a test wants to see runs in a child process of its own.

#include <chrono>
#include <csignal>
#include <exception>
#include <functional>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KvtTest {

// Runs body in a forked child and returns the text it produced, "exception:
// <what>" when it threw, or a description of how the child failed. The child
// is killed after the deadline.
inline std::string run_isolated(const std::function<std::string()> &body, int seconds = 60) {
  int fds[2];
  if (pipe(fds) != 0)
    return "no pipe";
  pid_t pid = fork();
  if (pid < 0)
    return "no fork";
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    try {
      out = body();
    } catch (const std::exception &e) {
      out = std::string("exception: ") + e.what();
    }
    const char *p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      ssize_t n = write(fds[1], p, left);
      if (n <= 0)
        break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    close(fds[1]);
    // No destructors of statics: the parent's fixtures are not ours to end.
    _exit(0);
  }
  close(fds[1]);
  std::string result;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p = {fds[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0)
      continue;
    if (r == 0)
      continue;
    char buffer[4096];
    ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n <= 0)
      break;
    result.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (timed_out)
    kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (timed_out)
    return "child timed out: " + result;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed (status " + std::to_string(status) + "): " + result;
  return result;
}

} // namespace KvtTest

#endif
