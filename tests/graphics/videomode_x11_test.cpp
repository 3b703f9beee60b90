#include <gtest/gtest.h>

#include "graphics/display.h"
#include "graphics/errordialog.h"
#include "graphics/window.h"
#include "graphics/x11/displayprivate.h"
#include "graphics/x11/windowprivate.h"

#include "x11_helpers.h"

#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include <sys/resource.h>

// Our Display and Window hide Xlib's within this namespace. Every test here
// runs on a server of its own, since it switches video modes.
namespace videomode_test {

using Kvt::Graphics::Display;
using Kvt::Graphics::Monitor;
using Kvt::Graphics::VideoMode;
using Kvt::Graphics::Window;
using Kvt::Graphics::WindowOptions;
using Kvt::Graphics::unsupported_video_mode;

namespace {

struct Size {
  int width, height;
  bool operator==(const Size &o) const { return width == o.width && height == o.height; }
};
std::ostream &operator<<(std::ostream &s, const Size &z) { return s << z.width << "x" << z.height; }

// The server's one output, seen and changed from outside the display.
class Output {
public:
  explicit Output(::Display *d) : display(d), root(DefaultRootWindow(d)) {
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(display, root);
    output = res->outputs[0];
    XRRFreeScreenResources(res);
  }

  RRMode add_mode(const char *name, unsigned w, unsigned h, unsigned long clock, unsigned htotal,
                  unsigned vtotal) {
    XRRModeInfo info;
    std::memset(&info, 0, sizeof(info));
    info.width = w;
    info.height = h;
    info.dotClock = clock;
    info.hTotal = htotal;
    info.vTotal = vtotal;
    info.name = const_cast<char *>(name);
    info.nameLength = static_cast<unsigned>(std::strlen(name));
    RRMode mode = XRRCreateMode(display, root, &info);
    XRRAddOutputMode(display, output, mode);
    XSync(display, False);
    return mode;
  }

  void remove_mode(RRMode mode) {
    XRRDeleteOutputMode(display, output, mode);
    XRRDestroyMode(display, mode);
    XSync(display, False);
  }

  Size current() const {
    Size s = {0, 0};
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(display, root);
    XRROutputInfo *oi = XRRGetOutputInfo(display, res, output);
    if (oi->crtc) {
      XRRCrtcInfo *ci = XRRGetCrtcInfo(display, res, oi->crtc);
      s = {static_cast<int>(ci->width), static_cast<int>(ci->height)};
      XRRFreeCrtcInfo(ci);
    }
    XRRFreeOutputInfo(oi);
    XRRFreeScreenResources(res);
    return s;
  }

private:
  ::Display *display;
  ::Window root;
  RROutput output;
};

const Size DESKTOP = {1280, 1024};
const Size SMALL = {800, 600};

// Plain pointers, not objects with destructors: a forked child that calls
// exit must not stop the server or close the parent's connection.
struct PrivateServerTest : ::testing::Test {
  static KvtTest::PrivateServer *server;
  static KvtTest::Outside *out;
  static Output *output;

  static void SetUpTestSuite() {
    server = new KvtTest::PrivateServer;
    if (!server->running())
      return;
    out = new KvtTest::Outside;
    output = new Output(out->get());
    // 800x600 at 60.32 Hz and 1024x768 at 75.03 Hz, as mode lines give them.
    output->add_mode("800x600", 800, 600, 40000000, 1056, 628);
    output->add_mode("1024x768", 1024, 768, 78750000, 1312, 800);
  }
  static void TearDownTestSuite() {
    delete output;
    delete out;
    delete server;
    output = nullptr;
    out = nullptr;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server && server->running()) << "no private X server";
  }
};

KvtTest::PrivateServer *PrivateServerTest::server = nullptr;
KvtTest::Outside *PrivateServerTest::out = nullptr;
Output *PrivateServerTest::output = nullptr;

// Reachable from a global, so that a child ending without destroying it
// leaks nothing.
Display *volatile child_display = nullptr;

} // namespace

TEST_F(PrivateServerTest, ModesComeFromTheModeLines) {
  Display display;
  ASSERT_EQ(display.monitors.size(), 1u);
  const Monitor &m = display.monitors.front();
  EXPECT_EQ(m.name, "screen");
  ASSERT_EQ(m.video_modes.size(), 3u);
  const VideoMode *small = display.find_mode(800, 600);
  ASSERT_NE(small, nullptr);
  EXPECT_NEAR(small->rate, 60.32f, 0.01f);
  EXPECT_EQ(small->monitor, &m);
  VideoMode at75(1024, 768);
  at75.rate = 75;
  const VideoMode *big = display.find_mode(at75, 0.5f);
  ASSERT_NE(big, nullptr);
  EXPECT_NEAR(big->rate, 75.03f, 0.01f);
  at75.rate = 60;
  EXPECT_EQ(display.find_mode(at75, 0.5f), nullptr);
  // The screen's own mode has no mode line: its rate is unknown.
  EXPECT_EQ(display.get_desktop_mode().rate, 0.0f);
  EXPECT_EQ(display.get_desktop_mode().width, 1280u);
}

TEST_F(PrivateServerTest, SwitchAndRestore) {
  Display display;
  const Monitor &m = display.monitors.front();
  display.set_mode(VideoMode(800, 600), true);
  EXPECT_EQ(output->current(), SMALL);
  EXPECT_EQ(m.current_settings.mode, display.find_mode(800, 600));
  display.restore_mode();
  EXPECT_EQ(output->current(), DESKTOP);
  EXPECT_EQ(m.current_settings.mode, &display.get_desktop_mode());

  // A display that goes while an output is switched sets it back.
  {
    Display other;
    other.set_mode(VideoMode(1024, 768), false);
    EXPECT_EQ(output->current(), (Size{1024, 768}));
  }
  EXPECT_EQ(output->current(), DESKTOP);
}

TEST_F(PrivateServerTest, ModeRefusedByTheServer) {
  RRMode odd = output->add_mode("800x601", 800, 601, 40000000, 1056, 629);
  Display display;
  ASSERT_NE(display.find_mode(800, 601), nullptr);
  output->remove_mode(odd);
  try {
    display.set_mode(VideoMode(800, 601), true);
    FAIL() << "no exception";
  } catch (const unsupported_video_mode &e) {
    EXPECT_STREQ(e.what(), "800x601");
  }
  EXPECT_EQ(display.monitors.front().current_settings.mode, nullptr);
  EXPECT_EQ(output->current(), DESKTOP);
}

TEST_F(PrivateServerTest, FullscreenWindowRunsItsModeWhileShown) {
  Display display;
  {
    Window w(display, 800, 600, true);
    EXPECT_EQ(output->current(), DESKTOP);
    w.show();
    EXPECT_EQ(output->current(), SMALL);
    EXPECT_EQ(w.get_options().fullscreen_monitor, &display.monitors.front());
    ASSERT_TRUE(KvtTest::pump_until(display, [&] {
      XWindowAttributes a;
      return XGetWindowAttributes(out->get(), w.get_private().handle, &a) && a.map_state == IsViewable &&
             a.x == 0 && a.y == 0 && a.width == 800 && a.height == 600;
    }));
    w.hide();
    EXPECT_EQ(output->current(), DESKTOP);

    // From windowed to fullscreen and back while shown.
    WindowOptions o;
    w.reconfigure(o);
    w.show();
    EXPECT_EQ(output->current(), DESKTOP);
    o.fullscreen = true;
    o.width = 1024;
    o.height = 768;
    w.reconfigure(o);
    EXPECT_EQ(output->current(), (Size{1024, 768}));
    o.fullscreen = false;
    w.reconfigure(o);
    EXPECT_EQ(output->current(), DESKTOP);
    o.fullscreen = true;
    o.width = 640;
    o.height = 480;
    EXPECT_THROW(w.reconfigure(o), unsupported_video_mode);
    o.width = 800;
    o.height = 600;
    w.reconfigure(o);
    EXPECT_EQ(output->current(), SMALL);
  }
  // Destroying the shown fullscreen window restored the desktop.
  EXPECT_EQ(output->current(), DESKTOP);

  // A hidden one leaves the modes alone.
  display.set_mode(VideoMode(800, 600), false);
  { Window hidden(display, 1024, 768, true); }
  EXPECT_EQ(output->current(), SMALL);
  display.restore_mode();
}

TEST_F(PrivateServerTest, SwitchIsUndoneWhenTheProcessEnds) {
  // How the child ends: by exit, by a signal sent to it (every signal that
  // ends a process by default), by a fault or abort of its own, through the
  // error report, or by losing its connection to the server.
  enum Ending { EXIT, SIGNAL, FAULT, ABORT, REPORT, CONNECTION_LOST };
  struct Case {
    const char *name;
    Ending ending;
    int signal;
  } cases[] = {{"exit", EXIT, 0},
               {"SIGTERM", SIGNAL, SIGTERM},
               {"SIGINT", SIGNAL, SIGINT},
               {"SIGHUP", SIGNAL, SIGHUP},
               {"SIGQUIT", SIGNAL, SIGQUIT},
               {"SIGUSR1", SIGNAL, SIGUSR1},
               {"SIGALRM", SIGNAL, SIGALRM},
               // An illegal instruction, as a fault the sanitizers leave alone.
               {"a fault", FAULT, SIGILL},
               {"abort", ABORT, SIGABRT},
               {"error report", REPORT, 0},
               {"the connection closed by the server", CONNECTION_LOST, 0}};
  for (const Case &c : cases) {
    ASSERT_EQ(output->current(), DESKTOP) << "before " << c.name;
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      // The faults leave no core file behind.
      rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      child_display = new Display;
      child_display->set_mode(VideoMode(800, 600), false);
      // A resource of the child's connection, by which the server can be
      // told to close it.
      ::Display *dpy = child_display->get_private().display;
      unsigned long resource = XCreatePixmap(dpy, DefaultRootWindow(dpy), 1, 1, DefaultDepth(dpy, 0));
      XSync(dpy, False);
      if (write(ready[1], &resource, sizeof resource) != sizeof resource)
        _exit(3);
      if (c.ending == CONNECTION_LOST) {
        // The display notices when it next talks to the server.
        for (int i = 0; i < 2000; ++i) {
          child_display->tick();
          usleep(10000);
        }
        _exit(7);
      }
      // Until the parent has seen the switch (or its signal arrives).
      pollfd p = {go[0], POLLIN, 0};
      if (poll(&p, 1, 20000) != 1)
        _exit(5);
      switch (c.ending) {
      case EXIT:
        exit(0);
      case FAULT:
        __builtin_trap();
      case ABORT:
        abort();
      case REPORT: {
        // Without a server to show it on, the dialog declines, but only after
        // setting the outputs back; _exit skips the exit-time restoration.
        unsetenv("DISPLAY");
        Kvt::Graphics::ErrorDialog dialog;
        bool shown = dialog.report_uncaught_exception(std::runtime_error("late"));
        _exit(shown ? 4 : 124);
      }
      default:
        _exit(6); // the signal should have ended it
      }
    }
    close(ready[1]);
    close(go[0]);
    unsigned long resource = 0;
    pollfd p = {ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << c.name;
    ASSERT_EQ(read(ready[0], &resource, sizeof resource), static_cast<ssize_t>(sizeof resource)) << c.name;
    close(ready[0]);
    EXPECT_EQ(output->current(), SMALL) << c.name;
    if (c.ending == SIGNAL) {
      kill(pid, c.signal);
    } else if (c.ending == CONNECTION_LOST) {
      XKillClient(out->get(), resource);
      XSync(out->get(), False);
    }
    if (c.ending != SIGNAL)
      close(go[1]);
    int status = KvtTest::wait_child(pid);
    if (c.ending == SIGNAL)
      close(go[1]);
    ASSERT_NE(status, -1) << c.name << " did not end";
    switch (c.ending) {
    case EXIT:
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
      break;
    case REPORT:
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124) << c.name;
      break;
    case CONNECTION_LOST:
      // As Xlib itself ends such a process.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name << ": " << status;
      break;
    default:
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << ": " << status;
      break;
    }
    EXPECT_EQ(output->current(), DESKTOP) << c.name;
  }
}

} // namespace videomode_test
