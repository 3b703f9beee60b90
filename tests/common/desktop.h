#ifndef KVT_TESTS_COMMON_DESKTOP_H
#define KVT_TESTS_COMMON_DESKTOP_H

// X servers of a test's own: a bare Xvfb (PrivateServer), and a desktop
// (Desktop): such a server with a real window manager, openbox, running on
// it, so that windows are reparented into frames, fullscreen goes through the
// window manager and focus follows its rules. Each child is bound to the test
// process (it gets SIGTERM when the test dies, however it dies), is ended by
// its process id, and every wait for it has a deadline.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KvtTest {

// Ends a child: SIGTERM, then SIGKILL when it has not gone after ms.
inline void end_child(pid_t pid, int ms = 2000) {
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  int status;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// In a freshly forked child: the child dies with the process that forked it,
// so a test that crashes or is killed by its time limit leaves nothing behind.
// It also starts as from a terminal, whatever way the test was started: a
// shell's background job ignores SIGINT and SIGQUIT, nohup SIGHUP, and a
// program that inherits that ignores the signals the tests end it with.
inline void bind_to_parent(pid_t parent) {
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE})
    signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have gone before the binding took effect.
  if (getppid() != parent)
    _exit(126);
}

// Output of a server or window manager goes nowhere: their warnings (a menu
// file that Debian's openbox misses, say) are no test result.
inline void silence_output() {
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
}

// Starts Xvfb with one screen of the given size ("WxHxD") as a child bound to
// this process; pid gets the server's process. Returns the display name once
// the server accepts clients, "" when it didn't start within 20 seconds.
inline std::string start_xvfb(const std::string &size, pid_t &pid) {
  int fds[2];
  if (pipe(fds) != 0)
    return "";
  pid_t parent = getpid();
  pid = fork();
  if (pid == 0) {
    bind_to_parent(parent);
    close(fds[0]);
    silence_output();
    std::string fd = std::to_string(fds[1]);
    // Without -noreset the server resets whenever its last client leaves,
    // and refuses connections meanwhile: the next test's display would
    // race that reset on a loaded machine.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The server writes its display number once it accepts clients.
  std::string name;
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
  return name;
}

// A server of our own, for tests that switch video modes or need a screen
// that no other test's windows share. $DISPLAY points at it while it lives.
class PrivateServer {
public:
  PrivateServer() {
    if (const char *d = std::getenv("DISPLAY"))
      old_display = d;
    name = start_xvfb("1280x1024x24", pid);
    if (!name.empty())
      setenv("DISPLAY", name.c_str(), 1);
  }
  ~PrivateServer() {
    if (old_display.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", old_display.c_str(), 1);
    end_child(pid);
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

// openbox on a server; running once it has announced itself on the root
// window and framed a window of ours.
class WindowManager {
public:
  explicit WindowManager(const std::string &display_name) {
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      bind_to_parent(parent);
      // KVT_TEST_WM_DEBUG=1 keeps what the window manager says it does.
      bool debug = std::getenv("KVT_TEST_WM_DEBUG") != nullptr;
      if (!debug)
        silence_output();
      setenv("DISPLAY", display_name.c_str(), 1);
      // The defaults of the installed package, whatever the user running the
      // tests has configured.
      setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
      execlp("openbox", "openbox", "--sm-disable", debug ? "--debug" : static_cast<char *>(nullptr),
             static_cast<char *>(nullptr));
      _exit(127);
    }
    if (pid < 0)
      return;
    ::Display *d = XOpenDisplay(display_name.c_str());
    if (!d)
      return;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool up = false;
    while (!up && std::chrono::steady_clock::now() < end) {
      up = announced(d);
      int status;
      if (!up) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
          pid = -1; // it failed to start
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    ready = up && manages_windows(d, end);
    XCloseDisplay(d);
  }
  ~WindowManager() { end_child(pid); }
  WindowManager(const WindowManager &) = delete;
  WindowManager &operator=(const WindowManager &) = delete;

  bool running() const { return ready; }

private:
  pid_t pid = -1;
  bool ready = false;

  // Announcing itself is not yet handling events: openbox may leave events
  // that arrived during its start unread until something else reaches it.
  // A window of our own that it frames, and forgets once destroyed, shows it
  // at work.
  static bool manages_windows(::Display *d, std::chrono::steady_clock::time_point end) {
    ::Window root = DefaultRootWindow(d);
    Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
    Atom wake = XInternAtom(d, "_KVT_WAKE", False);
    ::Window probe = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(d, probe);
    bool framed = false, forgotten = false;
    while (!forgotten && std::chrono::steady_clock::now() < end) {
      // A property change on the root is an event that the window manager
      // reads, so it looks at its queue again.
      long nothing = 0;
      XChangeProperty(d, root, wake, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&nothing),
                      1);
      XSync(d, False);
      if (!framed) {
        framed = lists(d, root, clients, probe);
        if (framed)
          XDestroyWindow(d, probe);
      } else {
        forgotten = !lists(d, root, clients, probe);
      }
      if (!forgotten)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDeleteProperty(d, root, wake);
    if (!framed)
      XDestroyWindow(d, probe);
    XSync(d, False);
    return forgotten;
  }

  // Whether a property of windows on w holds the window wanted.
  static bool lists(::Display *d, ::Window w, Atom name, ::Window wanted) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, w, name, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
      const ::Window *list = reinterpret_cast<const ::Window *>(data);
      for (unsigned long i = 0; i < count; ++i)
        found = found || list[i] == wanted;
    }
    if (data)
      XFree(data);
    return found;
  }

  // The root names a check window that names itself, as a window manager
  // leaves them once it manages the screen.
  static bool announced(::Display *d) {
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    ::Window root = DefaultRootWindow(d);
    ::Window on_root = window_property(d, root, check);
    return on_root && window_property(d, on_root, check) == on_root;
  }

  static ::Window window_property(::Display *d, ::Window w, Atom name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    ::Window result = 0;
    // The window may be gone: ignore the error it raises.
    XErrorHandler old = XSetErrorHandler([](::Display *, XErrorEvent *) { return 0; });
    if (XGetWindowProperty(d, w, name, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
      result = *reinterpret_cast<::Window *>(data);
    if (data)
      XFree(data);
    XSync(d, False);
    XSetErrorHandler(old);
    return result;
  }
};

// A private server with openbox managing it.
class Desktop {
public:
  Desktop() : wm(server.running() ? server.get_name() : std::string(":-1")) {}
  Desktop(const Desktop &) = delete;
  Desktop &operator=(const Desktop &) = delete;

  bool running() const { return server.running() && wm.running(); }
  const std::string &get_name() const { return server.get_name(); }

private:
  // Declared first, so it is ended last.
  PrivateServer server;
  WindowManager wm;
};

} // namespace KvtTest

#endif
