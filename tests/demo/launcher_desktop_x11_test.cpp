// The launcher as a program: each test runs the probe show on an X server
// of its own, of a chosen screen size and with a window manager, reads what
// the probe reports, drives it with keys and close requests, and ends
// every process by its id. However the probe ends, its standard error holds
// no sanitizer report.

#include "tests/demo/process_helpers.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <sys/utsname.h>

namespace {

using ProcessTest::Screen;
using ProcessTest::dismiss_dialog;
using ProcessTest::wait_window;

// The probe program, its report lines as they come and its end.
class Probe : public ProcessTest::Program {
public:
  Probe(const Screen &screen, const std::vector<std::string> &args, const std::vector<std::string> &env = {})
      : Program(screen, std::string(KVT_TEST_BINARY_DIR) + "/launcher_probe", args, env) {}
};

const char probe_title[] = "launcher_probe";

// Whether the probe swapped a frame (of the show, the countdown or the
// loading screen) after its window had asked it to end; read once it has
// ended.
bool drawn_after_exit(Probe &p) { return p.output().find("drawn after exit") != std::string::npos; }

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
  // Windowed: the countdown's end would have gone fullscreen, so Enter
  // started it (a deadline here would only measure how busy the machine is).
  EXPECT_EQ(p.line(10), "show 1280x720 windowed");
  EXPECT_EQ(p.line(10), "frame 1280x720 windowed");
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

// A report line written with PROBE_TIMES, without its time; at is set to
// the time, in seconds on the probe's clock.
std::string timed(const std::string &line, double &at) {
  const std::string::size_type mark = line.rfind(" at ");
  if (mark == std::string::npos)
    return line;
  at = std::atof(line.c_str() + mark + 4);
  return line.substr(0, mark);
}

// The delay is timed by the probe's own clock, from the window's report to
// the first frame's: the test may read either line late on a busy machine.
TEST_F(LauncherTest, FullscreenStartWaitsTheDelay) {
  start_screen(1920, 1080);
  std::vector<unsigned long> modes = screen->modes();
  Probe p(*screen, {"-f"}, {"PROBE_BEATS=1", "PROBE_TIMES=1"});
  double window_at = -1, frame_at = -1, unused = 0;
  EXPECT_EQ(timed(p.line(), window_at), "window 1920x1080 fullscreen");
  ::Window w = wait_window(*screen, probe_title);
  ASSERT_NE(w, 0u);
  // Enter while the fullscreen start waits starts no second show.
  screen->key(w, XK_Return);
  EXPECT_EQ(timed(p.line(), unused), "show 1920x1080 fullscreen");
  EXPECT_EQ(timed(p.line(), frame_at), "frame 1920x1080 fullscreen");
  ASSERT_GE(window_at, 0) << "the window's report has no time";
  ASSERT_GE(frame_at, 0) << "the frame's report has no time";
  EXPECT_GE(frame_at - window_at, 1.0) << "the start delay";
  EXPECT_EQ(p.line(3), "") << "a second show";
  EXPECT_EQ(p.wait_clean(), 0) << p.errors();
  EXPECT_EQ(screen->modes(), modes);
}

// Escape, the window manager's close request and another client destroying
// the window (as "xdotool windowclose" does) all end the program with 0.
TEST_F(LauncherTest, EscapeCloseAndDestroyExitZero) {
  start_screen(1280, 1024);
  for (const char *how : {"escape", "close", "destroy"}) {
    Probe p(*screen, {"-w"});
    EXPECT_EQ(p.line(), "window 1280x720 windowed");
    EXPECT_EQ(p.line(), "show 1280x720 windowed");
    EXPECT_EQ(p.line(), "frame 1280x720 windowed");
    ::Window w = wait_window(*screen, probe_title);
    ASSERT_NE(w, 0u);
    if (std::string(how) == "close") {
      screen->close_request(w);
    } else if (std::string(how) == "destroy") {
      XDestroyWindow(screen->get(), w);
      XSync(screen->get(), False);
    } else {
      screen->key(w, XK_Escape);
    }
    EXPECT_EQ(p.wait_clean(), 0) << how << p.errors();
    EXPECT_FALSE(drawn_after_exit(p)) << how;
    // Gone before the next one starts.
    for (int i = 0; i < 200 && screen->find_window(probe_title); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Escape or closing the window while the show is being built ends the
// program then, with 0 and the screen's modes as they were, however the show
// was started: the probe's building would take a minute, and it never gets
// to report the show built.
TEST_F(LauncherTest, EscapeAndCloseWhileLoading) {
  start_screen(1920, 1080);
  std::vector<unsigned long> modes = screen->modes();
  const struct {
    const char *what;
    std::vector<std::string> args;
    const char *window, *loading;
    bool by_enter, close;
  } cases[] = {
      {"-w, Escape", {"-w"}, "window 1280x720 windowed", "loading 1280x720 windowed", false, false},
      {"-w, closed", {"-w"}, "window 1280x720 windowed", "loading 1280x720 windowed", false, true},
      {"-f, Escape", {"-f"}, "window 1920x1080 fullscreen", "loading 1920x1080 fullscreen", false, false},
      {"-f, closed", {"-f"}, "window 1920x1080 fullscreen", "loading 1920x1080 fullscreen", false, true},
      {"Enter in the countdown, Escape", {}, "window 1280x720 windowed", "loading 1280x720 windowed", true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Probe p(*screen, c.args, {"PROBE_LOAD=60"});
    EXPECT_EQ(p.line(), c.window);
    ::Window w = wait_window(*screen, probe_title);
    ASSERT_NE(w, 0u);
    if (c.by_enter)
      screen->key(w, XK_Return);
    EXPECT_EQ(p.line(), c.loading);
    const double asked = p.elapsed();
    if (c.close)
      screen->close_request(w);
    else
      screen->key(w, XK_Escape);
    EXPECT_EQ(p.wait_clean(20), 0) << p.errors();
    std::printf("[ loading  ] %s: ended %.2f s after it was asked to\n", c.what, p.elapsed() - asked);
    EXPECT_EQ(p.line(0), "") << "the show was built, or a frame drawn after exit";
    EXPECT_EQ(screen->modes(), modes);
    for (int i = 0; i < 200 && screen->find_window(probe_title); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Once the window has asked the program to end, it draws no frame, neither
// of the countdown nor of the show, while the loop comes to its end: the
// window may be gone already (destroyed by another client), and a swap into
// it can take seconds on a busy machine. A close request together with Enter
// in the countdown starts no show either.
TEST_F(LauncherTest, NothingIsDrawnOnceExitIsAsked) {
  start_screen(1280, 1024);
  const struct {
    const char *what;
    std::vector<std::string> args;
    const char *how;
  } cases[] = {
      {"countdown, Escape", {}, "escape"},
      {"countdown, closed", {}, "close"},
      {"countdown, destroyed", {}, "destroy"},
      {"countdown, closed and Enter", {}, "close+enter"},
      {"show, closed", {"-w"}, "close"},
      {"show, closed and Enter", {"-w"}, "close+enter"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string how = c.how;
    Probe p(*screen, c.args);
    EXPECT_EQ(p.line(), "window 1280x720 windowed");
    if (!c.args.empty()) {
      EXPECT_EQ(p.line(), "show 1280x720 windowed");
      EXPECT_EQ(p.line(), "frame 1280x720 windowed");
    }
    ::Window w = wait_window(*screen, probe_title);
    ASSERT_NE(w, 0u);
    // The countdown (or the show) has drawn meanwhile; let it draw some more.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (how == "escape") {
      screen->key(w, XK_Escape);
    } else if (how == "destroy") {
      XDestroyWindow(screen->get(), w);
      XSync(screen->get(), False);
    } else {
      screen->close_request(w);
      if (how == "close+enter")
        screen->key(w, XK_Return);
    }
    EXPECT_EQ(p.wait_clean(), 0) << p.errors();
    EXPECT_FALSE(drawn_after_exit(p));
    EXPECT_EQ(p.line(0), "") << "reported after exit";
    for (int i = 0; i < 200 && screen->find_window(probe_title); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Enter means "keep the window" only while the countdown runs. Pressed while
// the show is being built it does nothing: the building goes on to its end
// (it is neither ended nor cut short) with nothing drawn meanwhile, a
// fullscreen start stays fullscreen (a late answer to the countdown is no
// answer) and no second show starts.
// The probe says when the launcher handled the key while loading, so that the
// key is known to have come in time.
TEST_F(LauncherTest, EnterWhileLoadingDoesNothing) {
  start_screen(1920, 1080);
  std::vector<unsigned long> modes = screen->modes();
  const struct {
    const char *what;
    std::vector<std::string> args;
    bool enter_in_countdown;
    // How the show is built and runs: the window's size and kind as the
    // probe reports them.
    int width, height;
    const char *kind;
  } cases[] = {
      {"-f", {"-f"}, false, 1920, 1080, "fullscreen"},
      {"countdown ran out", {}, false, 1920, 1080, "fullscreen"},
      {"Enter in the countdown", {}, true, 1280, 720, "windowed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string as = std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.kind;
    Probe p(*screen, c.args, {"PROBE_LOAD=3"});
    EXPECT_NE(p.line(), "");
    ::Window w = wait_window(*screen, probe_title);
    ASSERT_NE(w, 0u);
    if (c.enter_in_countdown)
      screen->key(w, XK_Return);
    // A countdown that runs out takes five seconds.
    ASSERT_EQ(p.line(15), "loading " + as);
    screen->key(w, XK_Return);
    screen->key(w, XK_Return);
    EXPECT_EQ(p.line(), "enter while loading");
    EXPECT_EQ(p.line(), "enter while loading");
    EXPECT_EQ(p.line(), "show " + as);
    EXPECT_EQ(p.line(), "frame " + as);
    EXPECT_EQ(p.line(1.5), "") << "a second show";
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(screen->get(), w, &a));
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
    // Still running: Escape ends it.
    screen->key(w, XK_Escape);
    EXPECT_EQ(p.wait_clean(), 0) << p.errors();
    EXPECT_EQ(screen->modes(), modes);
    for (int i = 0; i < 200 && screen->find_window(probe_title); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Window managers and task bars know the program's window by WM_CLASS: the
// program's name and the same capitalised; and by _NET_WM_PID and
// WM_CLIENT_MACHINE, whose process it is.
TEST_F(LauncherTest, WindowIsNamedByItsClass) {
  start_screen(1280, 1024);
  Probe p(*screen, {"-w"});
  EXPECT_EQ(p.line(), "window 1280x720 windowed");
  ::Window w = wait_window(*screen, probe_title);
  ASSERT_NE(w, 0u);
  XClassHint hint = {};
  ASSERT_TRUE(XGetClassHint(screen->get(), w, &hint));
  EXPECT_STREQ(hint.res_name, "launcher_probe");
  EXPECT_STREQ(hint.res_class, "Launcher_probe");
  XFree(hint.res_name);
  XFree(hint.res_class);
  // And by the process that owns it, for a window manager to end it when it
  // stops answering.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *pid = nullptr;
  ASSERT_EQ(XGetWindowProperty(screen->get(), w, XInternAtom(screen->get(), "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &pid),
            Success);
  ASSERT_NE(pid, nullptr) << "no _NET_WM_PID";
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(*reinterpret_cast<const long *>(pid), long(p.get_pid()));
  XFree(pid);
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(screen->property(w, "WM_CLIENT_MACHINE"), names.nodename);
  screen->key(w, XK_Escape);
  EXPECT_EQ(p.wait_clean(), 0) << p.errors();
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
