#include <gtest/gtest.h>

#include "graphics/display.h"
#include "graphics/window.h"
#include "graphics/x11/displayprivate.h"
#include "graphics/x11/errortrap.h"
#include "graphics/x11/windowprivate.h"

#include "x11_helpers.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

// Windows on a desktop: every test here runs on a server of its own with a
// window manager (openbox) that frames the windows, makes them fullscreen,
// gives the focus and closes them, in its own order and at its own time.
// Our Display and Window hide Xlib's within this namespace.
namespace window_desktop_test {

using Kvt::Graphics::Display;
using Kvt::Graphics::VideoMode;
using Kvt::Graphics::Window;
using Kvt::Graphics::WindowOptions;
using KvtTest::DesktopTest;
using KvtTest::Outside;
using KvtTest::pump_for;
using KvtTest::pump_until;
using Geometry = KvtTest::Outside::Geometry;

namespace {

const Geometry MONITOR = {0, 0, 1280, 1024};

::Window handle(const Window &w) { return w.get_private().handle; }

// Framed by the window manager and shown.
bool managed(const Outside &out, const Window &w) {
  return out.toplevel(handle(w)) != handle(w) && out.viewable(handle(w));
}

// What the window believes of its place and size agrees with the server.
bool agrees(const Outside &out, const Window &w) {
  Geometry g = out.geometry(handle(w));
  const WindowOptions &o = w.get_options();
  return o.x == g.x && o.y == g.y && static_cast<int>(o.width) == g.width && static_cast<int>(o.height) == g.height;
}

// Counts what a window signals.
struct Recorder {
  int moves = 0, resizes = 0, closes = 0, others = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, seen_width = 0, seen_height = 0;

  explicit Recorder(Window &w) {
    w.signal_move.connect([this](int nx, int ny) { ++moves, x = nx, y = ny; });
    w.signal_resize.connect([this, &w](unsigned nw, unsigned nh) {
      ++resizes, width = nw, height = nh;
      seen_width = w.get_width(), seen_height = w.get_height();
    });
    w.signal_close.connect([this] { ++closes; });
    w.signal_got_focus.connect([this] { ++others; });
    w.signal_lost_focus.connect([this] { ++others; });
    w.signal_input_event.connect([this](const Window::Event &) { ++others; });
  }
};

// _NET_MOVERESIZE_WINDOW: x, y, width and height given, the client's own
// corner placed (static gravity), asked by a pager.
const long MOVERESIZE_ALL = (2 << 12) | (0xF << 8) | StaticGravity;

} // namespace

TEST_F(DesktopTest, FramedWindowKeepsItsClientSize) {
  Display display;
  Outside out;
  Window w(display, WindowOptions());
  Recorder r(w);
  w.show();
  ASSERT_TRUE(pump_until(display, [&] { return managed(out, w); }));
  ASSERT_TRUE(pump_until(display, [&] { return agrees(out, w); })) << out.geometry(handle(w));
  EXPECT_EQ(out.geometry(handle(w)).width, 640);
  EXPECT_EQ(out.geometry(handle(w)).height, 480);
  EXPECT_EQ(w.get_width(), 640u);
  EXPECT_EQ(w.get_height(), 480u);
  // The frame is the window manager's: larger, with a title bar.
  std::vector<long> extents = out.cardinals(handle(w), "_NET_FRAME_EXTENTS");
  ASSERT_EQ(extents.size(), 4u);
  EXPECT_GT(extents[2], 0) << "no title bar";
  Geometry frame = out.geometry(out.toplevel(handle(w)));
  EXPECT_GT(frame.height, 480);
  // Reparenting is no resize.
  EXPECT_TRUE(r.resizes == 0 || (r.width == 640 && r.height == 480)) << r.width << "x" << r.height;

  // A fixed-size window keeps its size when someone else asks for another.
  XResizeWindow(out.get(), handle(w), 500, 300);
  XSync(out.get(), False);
  pump_for(display, 300);
  EXPECT_EQ(out.geometry(handle(w)).width, 640);
  EXPECT_EQ(w.get_width(), 640u);
  EXPECT_EQ(w.get_height(), 480u);
}

TEST_F(DesktopTest, SizesTheWindowManagerGivesAreSignalled) {
  Display display;
  Outside out;
  WindowOptions o;
  o.resizable = true;
  Window w(display, o);
  Recorder r(w);
  w.show();
  ASSERT_TRUE(pump_until(display, [&] { return managed(out, w) && agrees(out, w); }));

  out.ask_window_manager(handle(w), "_NET_MOVERESIZE_WINDOW", MOVERESIZE_ALL, 200, 150, 500, 300);
  ASSERT_TRUE(pump_until(display, [&] { return r.width == 500 && r.height == 300; }))
      << r.width << "x" << r.height << " " << out.geometry(handle(w));
  EXPECT_EQ(r.seen_width, 500u);
  EXPECT_EQ(r.seen_height, 300u);
  ASSERT_TRUE(pump_until(display, [&] { return agrees(out, w); })) << out.geometry(handle(w));
  EXPECT_EQ(out.geometry(handle(w)), (Geometry{200, 150, 500, 300}));
  EXPECT_EQ(r.x, 200);
  EXPECT_EQ(r.y, 150);

  // A size of our own, through the window manager.
  o = w.get_options();
  o.width = 320;
  o.height = 240;
  w.reconfigure(o);
  ASSERT_TRUE(pump_until(display, [&] { return r.width == 320 && r.height == 240; }));
  ASSERT_TRUE(pump_until(display, [&] { return agrees(out, w); })) << out.geometry(handle(w));
  EXPECT_EQ(out.geometry(handle(w)), (Geometry{200, 150, 320, 240}));
}

TEST_F(DesktopTest, PlaceAskedForIsTheClientAreas) {
  Display display;
  Outside out;
  WindowOptions o;
  o.user_position = true;
  o.x = 100;
  o.y = 80;
  Window w(display, o);
  Recorder r(w);
  w.show();
  ASSERT_TRUE(pump_until(display, [&] { return managed(out, w) && agrees(out, w); })) << out.geometry(handle(w));
  EXPECT_EQ(out.geometry(handle(w)), (Geometry{100, 80, 640, 480}));

  // Giving the window back its own options moves nothing: the place it
  // reports is the place it is asked for.
  for (int i = 0; i < 3; ++i) {
    w.reconfigure(w.get_options());
    pump_for(display, 100);
  }
  ASSERT_TRUE(pump_until(display, [&] { return agrees(out, w); }));
  EXPECT_EQ(out.geometry(handle(w)), (Geometry{100, 80, 640, 480}));
}

TEST_F(DesktopTest, FullscreenCoversTheMonitorAndGoesBack) {
  Display display;
  Outside out;
  WindowOptions windowed;
  windowed.width = 400;
  windowed.height = 300;
  Window w(display, windowed);
  Recorder r(w);
  w.show();
  ASSERT_TRUE(pump_until(display, [&] { return managed(out, w) && agrees(out, w); }));
  Geometry before = out.geometry(handle(w));
  Geometry frame_before = out.geometry(out.toplevel(handle(w)));

  WindowOptions full = windowed;
  full.fullscreen = true;
  full.width = 1280;
  full.height = 1024;
  w.reconfigure(full);
  ASSERT_TRUE(pump_until(display, [&] {
    return out.geometry(handle(w)) == MONITOR && out.has_state(handle(w), "_NET_WM_STATE_FULLSCREEN");
  })) << out.geometry(handle(w));
  ASSERT_TRUE(pump_until(display, [&] { return agrees(out, w); }));
  EXPECT_EQ(r.width, 1280u);
  EXPECT_EQ(r.height, 1024u);
  EXPECT_EQ(w.get_width(), 1280u);
  // Nothing of a frame shows.
  EXPECT_EQ(out.geometry(out.toplevel(handle(w))), MONITOR);

  w.reconfigure(windowed);
  ASSERT_TRUE(pump_until(display, [&] {
    return out.geometry(handle(w)) == before && !out.has_state(handle(w), "_NET_WM_STATE_FULLSCREEN");
  })) << out.geometry(handle(w));
  ASSERT_TRUE(pump_until(display, [&] { return agrees(out, w); }));
  EXPECT_EQ(r.width, 400u);
  EXPECT_EQ(r.height, 300u);
  EXPECT_TRUE(pump_until(display, [&] { return out.geometry(out.toplevel(handle(w))) == frame_before; }, 3000))
      << out.geometry(out.toplevel(handle(w))) << " was " << frame_before;
}

TEST_F(DesktopTest, WindowShownFullscreenCoversTheMonitor) {
  Display display;
  Outside out;
  Window w(display, 1280, 1024, true);
  Recorder r(w);
  w.show();
  ASSERT_TRUE(pump_until(display, [&] {
    return out.viewable(handle(w)) && out.geometry(handle(w)) == MONITOR &&
           out.has_state(handle(w), "_NET_WM_STATE_FULLSCREEN");
  })) << out.geometry(handle(w));

  // Hidden and shown again, it is fullscreen again.
  w.hide();
  ASSERT_TRUE(pump_until(display, [&] { return !out.viewable(handle(w)); }));
  w.show();
  ASSERT_TRUE(pump_until(display, [&] {
    return out.viewable(handle(w)) && out.geometry(handle(w)) == MONITOR &&
           out.has_state(handle(w), "_NET_WM_STATE_FULLSCREEN");
  })) << out.geometry(handle(w));
  ASSERT_TRUE(pump_until(display, [&] { return agrees(out, w); }));
}

TEST_F(DesktopTest, ChangesMadeAtOnceEndInTheLastState) {
  // As a launcher does: shown in a window, and fullscreen a moment later,
  // before the window manager has even framed the window.
  Display display;
  Outside out;
  WindowOptions windowed;
  WindowOptions full;
  full.fullscreen = true;
  full.width = 1280;
  full.height = 1024;
  Window w(display, windowed);
  w.show();
  w.reconfigure(full);
  ASSERT_TRUE(pump_until(display, [&] {
    return out.viewable(handle(w)) && out.geometry(handle(w)) == MONITOR &&
           out.has_state(handle(w), "_NET_WM_STATE_FULLSCREEN");
  })) << out.geometry(handle(w));
  ASSERT_TRUE(pump_until(display, [&] { return agrees(out, w); }));

  // Back and forth without waiting: the last request holds.
  w.reconfigure(windowed);
  w.reconfigure(full);
  w.reconfigure(windowed);
  ASSERT_TRUE(pump_until(display, [&] {
    Geometry g = out.geometry(handle(w));
    return managed(out, w) && g.width == 640 && g.height == 480 &&
           !out.has_state(handle(w), "_NET_WM_STATE_FULLSCREEN");
  })) << out.geometry(handle(w));

  // Hidden and shown again at once, fullscreen in between.
  w.hide();
  w.reconfigure(full);
  w.show();
  ASSERT_TRUE(pump_until(display, [&] {
    return out.viewable(handle(w)) && out.geometry(handle(w)) == MONITOR &&
           out.has_state(handle(w), "_NET_WM_STATE_FULLSCREEN");
  })) << out.geometry(handle(w));
  ASSERT_TRUE(pump_until(display, [&] { return agrees(out, w); }));
}

TEST_F(DesktopTest, FullscreenInAnotherModeCoversTheSwitchedMonitor) {
  Outside out;
  ::Display *d = out.get();
  ::Window root = DefaultRootWindow(d);
  XRRScreenResources *res = XRRGetScreenResourcesCurrent(d, root);
  ASSERT_TRUE(res && res->noutput > 0);
  RROutput output = res->outputs[0];
  XRRFreeScreenResources(res);
  XRRModeInfo info;
  std::memset(&info, 0, sizeof(info));
  char name[] = "800x600";
  info.width = 800;
  info.height = 600;
  info.dotClock = 40000000;
  info.hTotal = 1056;
  info.vTotal = 628;
  info.name = name;
  info.nameLength = 7;
  XRRAddOutputMode(d, output, XRRCreateMode(d, root, &info));
  XSync(d, False);

  Display display;
  WindowOptions windowed;
  Window w(display, windowed);
  w.show();
  ASSERT_TRUE(pump_until(display, [&] { return managed(out, w) && agrees(out, w); }));
  Geometry before = out.geometry(handle(w));

  WindowOptions full = windowed;
  full.fullscreen = true;
  full.width = 800;
  full.height = 600;
  w.reconfigure(full);
  ASSERT_NE(display.primary_monitor->current_settings.mode, nullptr);
  EXPECT_EQ(display.primary_monitor->current_settings.mode->width, 800u);
  ASSERT_TRUE(pump_until(display, [&] {
    return out.geometry(handle(w)) == (Geometry{0, 0, 800, 600}) &&
           out.has_state(handle(w), "_NET_WM_STATE_FULLSCREEN");
  })) << out.geometry(handle(w));
  ASSERT_TRUE(pump_until(display, [&] { return agrees(out, w); }));

  w.reconfigure(windowed);
  EXPECT_EQ(display.primary_monitor->current_settings.mode, &display.get_desktop_mode());
  ASSERT_TRUE(pump_until(display, [&] {
    return out.geometry(handle(w)) == before && !out.has_state(handle(w), "_NET_WM_STATE_FULLSCREEN");
  })) << out.geometry(handle(w));
}

TEST_F(DesktopTest, CloseActionOfTheWindowManagerSignalsClose) {
  Display display;
  Outside out;
  Window w(display, WindowOptions());
  w.show();
  ASSERT_TRUE(pump_until(display, [&] { return managed(out, w); }));
  pump_for(display, 100);
  Recorder r(w);
  // As the close button of the frame does it.
  out.ask_window_manager(handle(w), "_NET_CLOSE_WINDOW", CurrentTime, 2);
  ASSERT_TRUE(pump_until(display, [&] { return r.closes > 0; }));
  pump_for(display, 200);
  EXPECT_EQ(r.closes, 1);
  // Only a request: the window stays until its owner destroys it.
  EXPECT_TRUE(managed(out, w));
}

// As "xdotool windowclose" does: another client destroys the framed window.
// The owner is asked to close once, as by the close button, and the
// window's end makes no request on the gone handle.
TEST_F(DesktopTest, WindowDestroyedByAnotherClientSignalsClose) {
  Display display;
  Outside out;
  auto w = std::make_unique<Window>(display, WindowOptions());
  w->show();
  ASSERT_TRUE(pump_until(display, [&] { return managed(out, *w); }));
  pump_for(display, 100);
  Recorder r(*w);
  XDestroyWindow(out.get(), handle(*w));
  XSync(out.get(), False);
  ASSERT_TRUE(pump_until(display, [&] { return r.closes > 0; }));
  pump_for(display, 200);
  EXPECT_EQ(r.closes, 1);
  Kvt::Graphics::XErrorTrap trap(display.get_private().display);
  w.reset();
  EXPECT_EQ(trap.check(), 0) << trap.text();
}

TEST_F(DesktopTest, ErrorDialogShowsAboveAFullscreenWindow) {
  Outside out;
  // A run that shows its window fullscreen and then fails.
  pid_t pid = fork();
  if (pid == 0) {
    std::string path = std::string(KVT_TEST_BINARY_DIR) + "/dialog_probe";
    execl(path.c_str(), "dialog_probe", "fullscreen", static_cast<char *>(nullptr));
    _exit(201);
  }
  ASSERT_GT(pid, 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto wait = [&](const std::function<bool()> &done) {
    while (!done()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      usleep(10000);
    }
    return true;
  };
  // Bottom to top, the children of the root: the window manager's frames.
  auto stacked_above = [&](::Window upper, ::Window lower) {
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    int up = -1, low = -1;
    if (XQueryTree(out.get(), DefaultRootWindow(out.get()), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        if (children[i] == upper)
          up = static_cast<int>(i);
        if (children[i] == lower)
          low = static_cast<int>(i);
      }
      XFree(children);
    }
    return up >= 0 && low >= 0 && up > low;
  };

  ::Window dialog = 0, app = 0;
  bool shown = wait([&] {
    dialog = out.find_window("Uncaught exception");
    app = out.find_window("Kvt probe");
    return dialog && app && out.viewable(dialog) && out.viewable(app);
  });
  if (!shown) {
    KvtTest::end_child(pid);
    FAIL() << "no dialog over the window";
  }
  EXPECT_TRUE(wait([&] { return out.geometry(app) == MONITOR && out.has_state(app, "_NET_WM_STATE_FULLSCREEN"); }))
      << out.geometry(app);
  EXPECT_TRUE(wait([&] { return stacked_above(out.toplevel(dialog), out.toplevel(app)); }))
      << "the dialog is under the fullscreen window";
  // It has the keyboard, so Enter closes it.
  EXPECT_TRUE(wait([&] { return out.focus() == dialog; }));
  KeyCode enter = XKeysymToKeycode(out.get(), XK_Return);
  XTestFakeKeyEvent(out.get(), enter, True, CurrentTime);
  XTestFakeKeyEvent(out.get(), enter, False, CurrentTime);
  XSync(out.get(), False);
  int status = KvtTest::wait_child(pid);
  ASSERT_NE(status, -1) << "the dialog did not close";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124) << status;
}

} // namespace window_desktop_test
