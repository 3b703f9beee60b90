#include <gtest/gtest.h>

#include "graphics/display.h"
#include "graphics/window.h"
#include "graphics/x11/displayprivate.h"
#include "graphics/x11/windowprivate.h"

#include "core/except.h"
#include "x11_helpers.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <cstring>
#include <memory>

// Our Display and Window hide Xlib's within this namespace.
namespace window_test {

using Kvt::Graphics::Display;
using Kvt::Graphics::Monitor;
using Kvt::Graphics::VideoMode;
using Kvt::Graphics::Window;
using Kvt::Graphics::WindowOptions;
using Kvt::Graphics::unsupported_video_mode;
using KvtTest::Outside;
using KvtTest::pump_for;
using KvtTest::pump_until;

namespace {

::testing::Environment *const server =
    ::testing::AddGlobalTestEnvironment(new KvtTest::PrivateServerEnvironment);

::Window handle(const Window &w) { return w.get_private().handle; }

bool viewable(Outside &out, ::Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(out.get(), w, &a) && a.map_state == IsViewable;
}

// Counts what a window signals.
struct Recorder {
  int moves = 0, resizes = 0, got = 0, lost = 0, closes = 0, exposes = 0, inputs = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, seen_width = 0, seen_height = 0;

  explicit Recorder(Window &w) {
    w.signal_move.connect([this](int nx, int ny) { ++moves, x = nx, y = ny; });
    w.signal_resize.connect([this, &w](unsigned nw, unsigned nh) {
      ++resizes, width = nw, height = nh;
      // What the window itself says while the slot runs.
      seen_width = w.get_width(), seen_height = w.get_height();
    });
    w.signal_got_focus.connect([this] { ++got; });
    w.signal_lost_focus.connect([this] { ++lost; });
    w.signal_close.connect([this] { ++closes; });
    w.signal_expose.connect([this](unsigned, unsigned, unsigned, unsigned, const Window::Event &) { ++exposes; });
    w.signal_input_event.connect([this](const Window::Event &) { ++inputs; });
  }
  int others_than_close() const { return moves + resizes + got + lost + exposes + inputs; }
};

} // namespace

TEST(DisplayX11, ListsTheScreenWithItsDesktopMode) {
  Display display;
  ASSERT_GE(display.monitors.size(), 1u);
  ASSERT_NE(display.primary_monitor, nullptr);
  const VideoMode &desktop = display.get_desktop_mode();
  EXPECT_EQ(desktop.width, 1280u);
  EXPECT_EQ(desktop.height, 1024u);
  EXPECT_EQ(desktop.monitor, display.primary_monitor);
  EXPECT_EQ(display.find_mode(1280, 1024), &desktop);
  EXPECT_EQ(display.primary_monitor->desktop_settings.rotation, 1u);
  EXPECT_EQ(display.primary_monitor->current_settings.mode, nullptr);
  for (const Monitor &m : display.monitors)
    for (const VideoMode *mode : m.video_modes)
      EXPECT_EQ(mode->monitor, &m);
  EXPECT_EQ(display.get_focus_window(), nullptr);
}

TEST(DisplayX11, UnknownModeIsRefusedWithItsSize) {
  Display display;
  try {
    display.set_mode(VideoMode(800, 601), true);
    FAIL() << "no exception";
  } catch (const unsupported_video_mode &e) {
    EXPECT_STREQ(e.what(), "800x601");
  }
  EXPECT_EQ(display.primary_monitor->current_settings.mode, nullptr);
  // The mode the output already runs is a valid switch.
  display.set_mode(display.get_desktop_mode(), false);
  EXPECT_EQ(display.primary_monitor->current_settings.mode, &display.get_desktop_mode());
}

TEST(DisplayX11, NoServerNamesTheDisplay) {
  std::string old = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", ":4711", 1);
  try {
    Display display;
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "XOpenDisplay(:4711)");
  }
  setenv("DISPLAY", old.c_str(), 1);
}

TEST(WindowX11, OpensHiddenAt640x480WithATitle) {
  Display display;
  Outside out;
  Window w(display, WindowOptions());
  EXPECT_EQ(w.get_width(), 640u);
  EXPECT_EQ(w.get_height(), 480u);
  EXPECT_FALSE(w.is_visible());
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(out.get(), handle(w), &a));
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 480);
  EXPECT_EQ(a.map_state, IsUnmapped);
  // Without an application the window keeps its default title.
  EXPECT_EQ(out.title(handle(w)), "Window");
  w.set_title("K\xc3\xa4se");
  XSync(display.get_private().display, False);
  EXPECT_EQ(out.title(handle(w)), "K\xc3\xa4se");

  // Not resizable by default: the size hints pin the size.
  XSizeHints hints;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(out.get(), handle(w), &hints, &supplied));
  EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
  EXPECT_EQ(hints.max_width, 640);

  Window sized(display, 320, 200, false);
  EXPECT_EQ(sized.get_width(), 320u);
  EXPECT_EQ(sized.get_height(), 200u);
}

TEST(WindowX11, FailedCreationIsASystemError) {
  Display display;
  WindowOptions o;
  o.width = 0;
  try {
    Window w(display, o);
    FAIL() << "no exception";
  } catch (const Kvt::system_error &e) {
    EXPECT_EQ(std::string(e.what()).rfind("XCreateWindow: BadValue", 0), 0u) << e.what();
  }
}

TEST(WindowX11, OutsideMoveAndResizeAreSignalled) {
  Display display;
  Outside out;
  Window w(display, WindowOptions());
  Recorder r(w);
  w.show();
  ASSERT_TRUE(pump_until(display, [&] { return r.exposes > 0; }));

  XMoveResizeWindow(out.get(), handle(w), 100, 50, 500, 400);
  XSync(out.get(), False);
  ASSERT_TRUE(pump_until(display, [&] { return r.moves > 0 && r.resizes > 0; }));
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, 50);
  EXPECT_EQ(r.width, 500u);
  EXPECT_EQ(r.height, 400u);
  EXPECT_EQ(r.seen_width, 500u);
  EXPECT_EQ(r.seen_height, 400u);
  EXPECT_EQ(w.get_options().x, 100);
  EXPECT_EQ(w.get_options().y, 50);

  // Left of the screen's origin is a negative position.
  XMoveWindow(out.get(), handle(w), -30, 20);
  XSync(out.get(), False);
  ASSERT_TRUE(pump_until(display, [&] { return r.moves > 1; }));
  EXPECT_EQ(r.x, -30);
  EXPECT_EQ(r.resizes, 1);

  // A size change of our own is signalled the same way.
  WindowOptions o = w.get_options();
  o.width = 320;
  o.height = 240;
  o.resizable = true;
  w.reconfigure(o);
  ASSERT_TRUE(pump_until(display, [&] { return r.resizes > 1; }));
  EXPECT_EQ(r.width, 320u);
  EXPECT_EQ(r.height, 240u);
}

TEST(WindowX11, DeleteRequestOnlySignalsClose) {
  Display display;
  Outside out;
  Window w(display, WindowOptions());
  w.show();
  ASSERT_TRUE(pump_until(display, [&] { return viewable(out, handle(w)); }));
  pump_for(display, 100);
  Recorder r(w);

  XEvent e;
  std::memset(&e, 0, sizeof(e));
  e.xclient.type = ClientMessage;
  e.xclient.window = handle(w);
  e.xclient.message_type = XInternAtom(out.get(), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(out.get(), "WM_DELETE_WINDOW", False));
  XSendEvent(out.get(), handle(w), False, NoEventMask, &e);
  XSync(out.get(), False);
  ASSERT_TRUE(pump_until(display, [&] { return r.closes > 0; }));
  pump_for(display, 100);
  EXPECT_EQ(r.closes, 1);
  EXPECT_EQ(r.others_than_close(), 0);
  EXPECT_TRUE(viewable(out, handle(w)));
}

TEST(WindowX11, FocusChangesReachTheDisplay) {
  Display display;
  Outside out;
  int display_got = 0, display_lost = 0;
  display.signal_got_focus.connect([&] { ++display_got; });
  display.signal_lost_focus.connect([&] { ++display_lost; });
  Window a(display, WindowOptions()), b(display, WindowOptions());
  Recorder ra(a), rb(b);
  a.show();
  b.show();
  ASSERT_TRUE(pump_until(display, [&] { return viewable(out, handle(a)) && viewable(out, handle(b)); }));

  XSetInputFocus(out.get(), handle(a), RevertToNone, CurrentTime);
  XSync(out.get(), False);
  ASSERT_TRUE(pump_until(display, [&] { return display.get_focus_window() == &a; }));
  EXPECT_EQ(ra.got, 1);
  EXPECT_EQ(display_got, 1);

  // From one window of the display to another within one tick: no signal of
  // the display.
  XSetInputFocus(out.get(), handle(b), RevertToNone, CurrentTime);
  XSync(out.get(), False);
  ASSERT_TRUE(pump_until(display, [&] { return display.get_focus_window() == &b; }));
  EXPECT_EQ(ra.lost, 1);
  EXPECT_EQ(rb.got, 1);
  EXPECT_EQ(display_got, 1);
  EXPECT_EQ(display_lost, 0);

  XSetInputFocus(out.get(), None, RevertToNone, CurrentTime);
  XSync(out.get(), False);
  ASSERT_TRUE(pump_until(display, [&] { return display.get_focus_window() == nullptr; }));
  pump_for(display, 50);
  EXPECT_EQ(display_lost, 1);
  EXPECT_EQ(rb.lost, 1);
}

TEST(WindowX11, DestroyedWindowGetsNoFurtherEvent) {
  Display display;
  Outside out;
  int calls = 0;
  auto w = std::make_unique<Window>(display, WindowOptions());
  w->signal_move.connect([&](int, int) { ++calls; });
  w->signal_resize.connect([&](unsigned, unsigned) { ++calls; });
  w->show();
  XSetInputFocus(out.get(), PointerRoot, RevertToNone, CurrentTime);
  ASSERT_TRUE(pump_until(display, [&] { return viewable(out, handle(*w)); }));
  pump_for(display, 50);
  calls = 0;
  // Events queued for the window, then the window goes before they are pumped.
  XMoveResizeWindow(out.get(), handle(*w), 10, 10, 200, 100);
  XSync(out.get(), False);
  XSync(display.get_private().display, False);
  Window *focused = display.get_focus_window();
  w.reset();
  pump_for(display, 100);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(focused == nullptr || display.get_focus_window() == nullptr);
}

TEST(WindowX11, HiddenCursorShowsNothingOverTheWindow) {
  Display display;
  Outside out;
  int event, error;
  ASSERT_TRUE(XFixesQueryExtension(out.get(), &event, &error));
  Window w(display, WindowOptions());
  w.show();
  ASSERT_TRUE(pump_until(display, [&] { return viewable(out, handle(w)); }));
  w.warp_pointer(320, 240);

  // Whether the cursor image the server shows has any visible pixel.
  auto cursor_visible = [&] {
    XFixesCursorImage *image = XFixesGetCursorImage(out.get());
    bool any = false;
    for (int i = 0; image && i < image->width * image->height; ++i)
      any = any || (image->pixels[i] >> 24) != 0;
    if (image)
      XFree(image);
    return any;
  };
  EXPECT_TRUE(cursor_visible());
  // The window's requests travel on its own connection: the server must
  // have done them before the other connection asks for the cursor.
  w.show_cursor(false);
  XSync(display.get_private().display, False);
  EXPECT_FALSE(cursor_visible());
  w.show_cursor(true);
  XSync(display.get_private().display, False);
  EXPECT_TRUE(cursor_visible());
}

TEST(WindowX11, TouchInput) {
  Display display;
  Window w(display, WindowOptions());
  try {
    w.set_touch_input(true);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "no touch support");
  }
  EXPECT_FALSE(w.get_touch_input());
  w.set_touch_input(false);
  EXPECT_FALSE(w.get_touch_input());
}

} // namespace window_test
