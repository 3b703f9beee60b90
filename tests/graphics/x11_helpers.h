#ifndef KVT_TESTS_GRAPHICS_X11_HELPERS_H
#define KVT_TESTS_GRAPHICS_X11_HELPERS_H

// Helpers of the tests that need an X server: waiting with a deadline, a
// second connection acting as "the outside world", and a private server for
// tests that change the video mode.

#include "graphics/display.h"
#include "graphics/x11/errortrap.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KvtTest {

// Ticks the display until the condition holds or the time is up.
inline bool pump_until(Kvt::Graphics::Display &display, const std::function<bool()> &done, int ms = 30000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    display.tick();
    if (done())
      return true;
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Ticks for a while, for events that must not come.
inline void pump_for(Kvt::Graphics::Display &display, int ms) {
  pump_until(display, [] { return false; }, ms);
}

// Waits for a child with a deadline; its wait status, or -1 when it overran
// (it is killed then).
inline int wait_child(pid_t pid, int seconds = 20) {
  int status = 0;
  for (int i = 0; i < seconds * 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return status;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Another client of the same server.
class Outside {
public:
  Outside() : display(Kvt::Graphics::open_display(nullptr)) {}
  ~Outside() {
    if (display)
      XCloseDisplay(display);
  }
  Outside(const Outside &) = delete;
  Outside &operator=(const Outside &) = delete;

  ::Display *get() const { return display; }

  std::string title(::Window w) const {
    char *name = nullptr;
    std::string result;
    if (XFetchName(display, w, &name) && name) {
      result = name;
      XFree(name);
    }
    return result;
  }

  // A top-level window with that title, 0 when there is none.
  ::Window find_window(const std::string &wanted) const {
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i)
        if (title(children[i]) == wanted)
          found = children[i];
      XFree(children);
    }
    return found;
  }

private:
  ::Display *display;
};

// A server of our own, for tests that switch video modes and so must not
// disturb other tests sharing the usual one. $DISPLAY points at it while it
// lives.
class PrivateServer {
public:
  PrivateServer() {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    if (const char *d = std::getenv("DISPLAY"))
      old_display = d;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      // Without -noreset the server resets whenever its last client leaves,
      // and refuses connections meanwhile: the next test's display would
      // race that reset on a loaded machine.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid > 0 && std::chrono::steady_clock::now() < end) {
      pollfd p = {fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0)
        continue;
      char c;
      if (read(fds[0], &c, 1) != 1)
        break;
      if (c == '\n') {
        name = ":" + number;
        break;
      }
      number += c;
    }
    close(fds[0]);
    if (!name.empty())
      setenv("DISPLAY", name.c_str(), 1);
  }
  ~PrivateServer() {
    if (old_display.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", old_display.c_str(), 1);
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
  }
  PrivateServer(const PrivateServer &) = delete;
  PrivateServer &operator=(const PrivateServer &) = delete;

  bool running() const { return !name.empty(); }
  const std::string &get_name() const { return name; }

private:
  pid_t pid = -1;
  std::string name;
  std::string old_display;
};

// Runs every test of a program on a server of its own, where no other
// test's windows can take the focus, cover a window or send it events.
// Installed with ::testing::AddGlobalTestEnvironment before the tests run.
class PrivateServerEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    server = new PrivateServer;
    ASSERT_TRUE(server->running()) << "no private X server";
  }
  void TearDown() override {
    delete server;
    server = nullptr;
  }

private:
  // A plain pointer: a forked child that calls exit must not stop the server.
  PrivateServer *server = nullptr;
};

} // namespace KvtTest

#endif
