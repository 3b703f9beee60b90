// The launcher as a program: each test runs the probe show on an X server
// of its own, of a chosen screen size and with a window manager, reads what
// the probe reports, drives it with keys and close requests, and ends
// every process by its id. However the probe ends, its standard error holds
// no sanitizer report.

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

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The line of the text where a sanitizer's report starts, "" when there is
// none.
std::string sanitizer_report(const std::string &text) {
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
    int fds[2];
    if (pipe(fds) != 0)
      return;
    pid_t parent = getpid();
    server = fork();
    if (server == 0) {
      KvtTest::bind_to_parent(parent);
      close(fds[0]);
      KvtTest::silence_output();
      std::string fd = std::to_string(fds[1]);
      std::string size = std::to_string(w) + "x" + std::to_string(h) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp", "-noreset",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    auto end = Clock::now() + std::chrono::seconds(20);
    while (server > 0 && Clock::now() < end) {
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

// The probe program, its report lines as they come and its end.
class Probe {
public:
  Probe(const Screen &screen, const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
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
      // Mesa's rasteriser draws on the calling thread, where LeakSanitizer's
      // scan at exit can't trip over its threads.
      setenv("LP_NUM_THREADS", "0", 1);
      for (const std::string &e : env)
        putenv(strdup(e.c_str()));
      std::vector<char *> argv;
      std::string path = std::string(KVT_TEST_BINARY_DIR) + "/launcher_probe";
      argv.push_back(const_cast<char *>("launcher_probe"));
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
    started = Clock::now();
  }
  ~Probe() {
    KvtTest::end_child(pid);
    if (out_fd >= 0)
      close(out_fd);
    if (err_fd >= 0)
      close(err_fd);
  }

  // The next report line, or "" when none comes within the time.
  std::string line(double seconds = 30) {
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

  // The exit status, -1 when it has not ended within the time.
  int wait(double seconds = 20) {
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (Clock::now() < end) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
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
    char b[4096];
    ssize_t n;
    while ((n = read(err_fd, b, sizeof b)) > 0)
      err.append(b, static_cast<std::size_t>(n));
    return err;
  }

  double elapsed() const { return seconds_since(started); }

private:
  pid_t pid = -1;
  int out_fd = -1, err_fd = -1;
  std::string buffer, err;
  Clock::time_point started;
};

const char probe_title[] = "launcher_probe";

// Waits for the shown window of that title.
::Window wait_window(Screen &s, const char *title, double seconds = 30) {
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
std::string dismiss_dialog(Screen &s) {
  ::Window dialog = wait_window(s, "Uncaught exception");
  if (!dialog)
    return "(no dialog)";
  std::string text = s.property(dialog, "_KVT_MESSAGE");
  s.key(dialog, XK_Return);
  return text;
}

class LauncherTest : public ::testing::Test {
protected:
  std::unique_ptr<Screen> screen;
  void start_screen(unsigned w, unsigned h) {
    screen.reset(new Screen(w, h));
    ASSERT_TRUE(screen->running()) << "no X server with a window manager";
  }
};

TEST_F(LauncherTest, UsageErrorsExitOne) {
  start_screen(1280, 1024);
  const std::vector<std::vector<std::string>> lines = {{"-f", "-w"}, {"--bogus"}, {"--fps"}, {"--help"}};
  for (const auto &args : lines) {
    Probe p(*screen, args);
    EXPECT_EQ(p.wait_clean(), 1) << args[0];
    if (args[0] == "-f") {
      EXPECT_NE(p.errors().find("--fullscreen and --windowed are exclusive"), std::string::npos) << p.errors();
    }
  }
}

TEST_F(LauncherTest, MalformedSizeIsAnUncaughtException) {
  start_screen(1280, 1024);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--windowed=800*600"}, std::vector<std::string>{"-w", "4x600"}}) {
    Probe p(*screen, args);
    EXPECT_EQ(dismiss_dialog(*screen), "std::invalid_argument:\nOptions::parse_size") << args[0];
    EXPECT_EQ(p.wait_clean(), 124) << args[0];
  }
}

TEST_F(LauncherTest, DefaultWindowOnALargeScreen) {
  start_screen(2560, 1440);
  Probe p(*screen, {});
  EXPECT_EQ(p.line(), "window 1920x1080 windowed");
  ::Window w = wait_window(*screen, probe_title);
  ASSERT_NE(w, 0u);
  screen->key(w, XK_Escape);
  EXPECT_EQ(p.wait_clean(), 0);
}

TEST_F(LauncherTest, EnterStartsWindowedOnce) {
  start_screen(1920, 1080);
  std::vector<unsigned long> modes = screen->modes();
  Probe p(*screen, {});
  EXPECT_EQ(p.line(), "window 1280x720 windowed");
  ::Window w = wait_window(*screen, probe_title);
  ASSERT_NE(w, 0u);
  screen->key(w, XK_Return);
  EXPECT_EQ(p.line(5), "show 1280x720 windowed");
  EXPECT_EQ(p.line(5), "frame 1280x720 windowed");
  EXPECT_LT(p.elapsed(), 5) << "started by the countdown, not by Enter";
  screen->key(w, XK_Return);
  EXPECT_EQ(p.line(1.5), "") << "a second show";
  screen->key(w, XK_Escape);
  EXPECT_EQ(p.wait_clean(), 0) << p.errors();
  EXPECT_EQ(screen->modes(), modes);
}

TEST_F(LauncherTest, CountdownEndsInFullscreen) {
  start_screen(1920, 1080);
  std::vector<unsigned long> modes = screen->modes();
  Probe p(*screen, {}, {"PROBE_BEATS=2"});
  EXPECT_EQ(p.line(), "window 1280x720 windowed");
  std::string show = p.line(15);
  double show_at = p.elapsed();
  EXPECT_EQ(show, "show 1920x1080 fullscreen");
  EXPECT_GE(show_at, 5.0);
  EXPECT_EQ(p.line(10), "frame 1920x1080 fullscreen");
  EXPECT_GE(p.elapsed(), 6.0) << "the start delay";
  ::Window w = screen->find_window(probe_title);
  ASSERT_NE(w, 0u);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(screen->get(), w, &a));
  EXPECT_EQ(a.width, 1920);
  EXPECT_EQ(a.height, 1080);
  // Two beats at 120 beats per minute, then the show ends by itself.
  EXPECT_EQ(p.wait_clean(20), 0) << p.errors();
  EXPECT_EQ(screen->modes(), modes);
}

TEST_F(LauncherTest, WindowedSizeStartsAtOnce) {
  start_screen(1280, 1024);
  Probe p(*screen, {"-w", "800x600"}, {"PROBE_BEATS=1"});
  EXPECT_EQ(p.line(), "window 800x600 windowed");
  EXPECT_EQ(p.line(), "show 800x600 windowed");
  EXPECT_EQ(p.line(), "frame 800x600 windowed");
  EXPECT_EQ(p.wait_clean(), 0) << p.errors();
}

TEST_F(LauncherTest, FullscreenStartWaitsTheDelay) {
  start_screen(1920, 1080);
  std::vector<unsigned long> modes = screen->modes();
  Probe p(*screen, {"-f"}, {"PROBE_BEATS=1"});
  EXPECT_EQ(p.line(), "window 1920x1080 fullscreen");
  double window_at = p.elapsed();
  ::Window w = wait_window(*screen, probe_title);
  ASSERT_NE(w, 0u);
  // Enter while the fullscreen start waits starts no second show.
  screen->key(w, XK_Return);
  EXPECT_EQ(p.line(), "show 1920x1080 fullscreen");
  EXPECT_EQ(p.line(), "frame 1920x1080 fullscreen");
  EXPECT_GE(p.elapsed() - window_at, 1.0) << "the start delay";
  EXPECT_EQ(p.line(3), "") << "a second show";
  EXPECT_EQ(p.wait_clean(), 0) << p.errors();
  EXPECT_EQ(screen->modes(), modes);
}

TEST_F(LauncherTest, EscapeAndCloseExitZero) {
  start_screen(1280, 1024);
  for (bool close : {false, true}) {
    Probe p(*screen, {"-w"});
    EXPECT_EQ(p.line(), "window 1280x720 windowed");
    EXPECT_EQ(p.line(), "show 1280x720 windowed");
    EXPECT_EQ(p.line(), "frame 1280x720 windowed");
    ::Window w = wait_window(*screen, probe_title);
    ASSERT_NE(w, 0u);
    if (close)
      screen->close_request(w);
    else
      screen->key(w, XK_Escape);
    EXPECT_EQ(p.wait_clean(), 0) << (close ? "close" : "escape") << p.errors();
    // Gone before the next one starts.
    for (int i = 0; i < 200 && screen->find_window(probe_title); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(LauncherTest, UnusableSoundDevice) {
  start_screen(1280, 1024);
  {
    Probe p(*screen, {"-w", "--no-music"}, {"ALSOFT_DRIVERS=no-such-driver", "PROBE_BEATS=1"});
    EXPECT_EQ(p.line(), "window 1280x720 windowed");
    EXPECT_EQ(p.line(), "show 1280x720 windowed");
    EXPECT_EQ(p.wait_clean(), 0) << p.errors();
  }
  Probe p(*screen, {"-w"}, {"ALSOFT_DRIVERS=no-such-driver"});
  EXPECT_EQ(dismiss_dialog(*screen), "std::runtime_error:\nCouldn't get OpenAL device");
  EXPECT_EQ(p.wait_clean(), 124);
}

// A block lost before an uncaught exception is reported as the probe exits:
// the exit-124 path ends through exit(), where the leak check runs, so the
// clean reports above mean something.
TEST_F(LauncherTest, LeakCheckRunsAfterAnUncaughtException) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "built without AddressSanitizer";
#else
  const char *options = std::getenv("ASAN_OPTIONS");
  if (options && std::strstr(options, "detect_leaks=0"))
    GTEST_SKIP() << "leak checking is off";
  start_screen(1280, 1024);
  Probe p(*screen, {"-w"}, {"PROBE_LEAK=1"});
  EXPECT_EQ(dismiss_dialog(*screen), "std::runtime_error:\nPROBE_LEAK");
  int status = p.wait();
  std::string e = p.errors();
  EXPECT_NE(status, -1) << "still running";
  EXPECT_NE(status, 0);
  EXPECT_NE(e.find("LeakSanitizer: detected memory leaks"), std::string::npos) << e;
  EXPECT_NE(e.find("4096 byte(s)"), std::string::npos) << e;
#endif
}

} // namespace
