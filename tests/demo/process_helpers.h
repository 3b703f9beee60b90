#ifndef KVT_TESTS_DEMO_PROCESS_HELPERS_H
#define KVT_TESTS_DEMO_PROCESS_HELPERS_H

// Programs of the demo run as processes on X servers of their own: a screen
// of a chosen size with openbox on it, a program on it whose report lines,
// errors and exit status are read with deadlines, the error dialog of an
// uncaught exception read and dismissed. Every child is ended by its id.

// Before the X headers, whose macros (None) its names would meet.
#include <gtest/gtest.h>

#include "tests/common/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ProcessTest {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The line of the text where a sanitizer's report starts, "" when there is
// none.
inline std::string sanitizer_report(const std::string &text) {
  for (const char *mark : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"}) {
    std::string::size_type at = text.find(mark);
    if (at != std::string::npos) {
      std::string::size_type begin = text.rfind('\n', at);
      begin = begin == std::string::npos ? 0 : begin + 1;
      return text.substr(begin, text.find('\n', at) - begin);
    }
  }
  return "";
}

// Xvfb with one screen of the given size, and openbox on it.
class Screen {
public:
  Screen(unsigned w, unsigned h) {
    name = KvtTest::start_xvfb(std::to_string(w) + "x" + std::to_string(h) + "x24", server);
    if (!name.empty()) {
      wm.reset(new KvtTest::WindowManager(name));
      display = XOpenDisplay(name.c_str());
    }
  }
  ~Screen() {
    if (display)
      XCloseDisplay(display);
    wm.reset();
    KvtTest::end_child(server);
  }

  bool running() const { return display && wm && wm->running(); }

  // A top-level window with that title, 0 when there is none. The probe's
  // windows may vanish while the tree is walked (the error dialog closing):
  // the errors of reading a gone window are ignored rather than ending the
  // test process.
  ::Window find_window(const std::string &title) const {
    XSync(display, False);
    XErrorHandler old = XSetErrorHandler([](::Display *, XErrorEvent *) { return 0; });
    ::Window found = find_below(DefaultRootWindow(display), title, 3);
    XSync(display, False);
    XSetErrorHandler(old);
    return found;
  }

  // The crtc modes of the screen, as the server has them now.
  std::vector<unsigned long> modes() const {
    std::vector<unsigned long> result;
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!res)
      return result;
    for (int i = 0; i < res->ncrtc; ++i)
      if (XRRCrtcInfo *info = XRRGetCrtcInfo(display, res, res->crtcs[i])) {
        result.push_back(info->mode);
        result.push_back(info->width);
        result.push_back(info->height);
        XRRFreeCrtcInfo(info);
      }
    XRRFreeScreenResources(res);
    return result;
  }

  void key(::Window w, KeySym sym) {
    XSetInputFocus(display, w, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
  }

  void close_request(::Window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &e);
    XSync(display, False);
  }

  std::string property(::Window w, const char *name) const {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 65536, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      text.assign(reinterpret_cast<char *>(data), count);
      XFree(data);
    }
    return text;
  }

  const std::string &get_name() const { return name; }
  ::Display *get() const { return display; }

private:
  pid_t server = -1;
  std::string name;
  std::unique_ptr<KvtTest::WindowManager> wm;
  ::Display *display = nullptr;

  ::Window find_below(::Window w, const std::string &wanted, int depth) const {
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &count))
      return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      char *title = nullptr;
      if (XFetchName(display, children[i], &title) && title) {
        if (wanted == title)
          found = children[i];
        XFree(title);
      }
      if (!found && depth > 1)
        found = find_below(children[i], wanted, depth - 1);
    }
    if (children)
      XFree(children);
    return found;
  }
};

// A program run on a screen: its report lines as they come, what it writes
// on standard error, and its end. Mesa's rasteriser draws on the calling
// thread, where LeakSanitizer's scan at exit can't trip over its threads,
// unless env says otherwise; the sound goes to openal-soft's null output.
class Program {
public:
  Program(const Screen &screen, const std::string &path, const std::vector<std::string> &args,
          const std::vector<std::string> &env = {}, const std::string &dir = std::string()) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
      return;
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      KvtTest::bind_to_parent(parent);
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      setenv("DISPLAY", screen.get_name().c_str(), 1);
      setenv("ALSOFT_DRIVERS", "null", 1);
      setenv("LP_NUM_THREADS", "0", 1);
      for (const std::string &e : env)
        putenv(strdup(e.c_str()));
      if (!dir.empty() && chdir(dir.c_str()) != 0)
        _exit(127);
      std::vector<char *> argv;
      std::string name = path.substr(path.rfind('/') + 1);
      argv.push_back(const_cast<char *>(name.c_str()));
      for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_fd = out[0];
    err_fd = err[0];
    fcntl(err_fd, F_SETFL, O_NONBLOCK);
    fcntl(out_fd, F_SETFL, O_NONBLOCK);
    started = Clock::now();
  }
  ~Program() {
    KvtTest::end_child(pid);
    if (out_fd >= 0)
      close(out_fd);
    if (err_fd >= 0)
      close(err_fd);
  }

  // The next report line, or "" when none comes within the time. The
  // default is a deadline against a program that hangs, not a measure: a
  // sanitized program starting on a busy machine took over 30 s.
  std::string line(double seconds = 120) {
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (;;) {
      std::string::size_type nl = buffer.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0)
        return "";
      pollfd p = {out_fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0)
        continue;
      char b[256];
      ssize_t n = read(out_fd, b, sizeof b);
      if (n <= 0)
        return "";
      buffer.append(b, static_cast<std::size_t>(n));
    }
  }

  // The exit status, -1 when it has not ended within the time. What the
  // program writes meanwhile is kept, so it never waits on a full pipe.
  int wait(double seconds = 20) {
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (Clock::now() < end) {
      int status;
      drain();
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        drain();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // The exit status as wait() gives it; standard error must then hold no
  // sanitizer report (a leak report comes only as the process exits).
  int wait_clean(double seconds = 20) {
    int status = wait(seconds);
    std::string e = errors();
    EXPECT_EQ(sanitizer_report(e), "") << e;
    return status;
  }

  std::string errors() {
    drain();
    return err;
  }

  // Every report line not yet read.
  std::string output() {
    drain();
    return buffer;
  }

  pid_t get_pid() const { return pid; }

  double elapsed() const { return seconds_since(started); }

private:
  pid_t pid = -1;
  int out_fd = -1, err_fd = -1;
  std::string buffer, err;
  Clock::time_point started;

  void drain() {
    char b[4096];
    ssize_t n;
    while ((n = read(err_fd, b, sizeof b)) > 0)
      err.append(b, static_cast<std::size_t>(n));
    while ((n = read(out_fd, b, sizeof b)) > 0)
      buffer.append(b, static_cast<std::size_t>(n));
  }
};

// Waits for the shown window of that title.
inline ::Window wait_window(Screen &s, const char *title, double seconds = 120) {
  auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (Clock::now() < end) {
    ::Window w = s.find_window(title);
    XWindowAttributes a;
    if (w && XGetWindowAttributes(s.get(), w, &a) && a.map_state == IsViewable)
      return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Reads and dismisses the error dialog of an uncaught exception; its text.
inline std::string dismiss_dialog(Screen &s) {
  ::Window dialog = wait_window(s, "Uncaught exception");
  if (!dialog)
    return "(no dialog)";
  std::string text = s.property(dialog, "_KVT_MESSAGE");
  s.key(dialog, XK_Return);
  return text;
}

} // namespace ProcessTest

#endif
