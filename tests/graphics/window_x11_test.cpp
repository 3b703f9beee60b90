#include <gtest/gtest.h>

#include "graphics/display.h"
#include "graphics/window.h"
#include "graphics/x11/displayprivate.h"
#include "graphics/x11/errortrap.h"
#include "graphics/x11/windowprivate.h"

#include "core/except.h"
#include "x11_helpers.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/utsname.h>
#include <unistd.h>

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

// Without a server the message names the display asked for, or says that
// none was, and what DISPLAY must hold.
TEST(DisplayX11, NoServerNamesTheDisplay) {
  std::string old = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  const struct {
    const char *display;
    const char *expected;
  } cases[] = {
      {":4711", "can't open the X display \":4711\": DISPLAY must name a running X server"},
      {"", "can't open an X display: DISPLAY is not set; it must name a running X server"},
      {nullptr, "can't open an X display: DISPLAY is not set; it must name a running X server"},
  };
  for (const auto &c : cases) {
    if (c.display)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    try {
      Display display;
      ADD_FAILURE() << (c.display ? c.display : "unset") << ": no exception";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), c.expected) << (c.display ? c.display : "unset");
    }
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

// A window manager shows the title from _NET_WM_NAME, which holds UTF-8
// bytes typed UTF8_STRING; whatever the title, set first or later.
TEST(WindowX11, NetWmNameHoldsTheTitleAsUtf8) {
  Display display;
  Outside out;
  Window w(display, WindowOptions());
  const Atom utf8_string = XInternAtom(out.get(), "UTF8_STRING", False);
  for (const std::string &title : {std::string("K\xc3\xa4se"), std::string("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5"),
                                   std::string("Window"), std::string()}) {
    w.set_title(title);
    XSync(display.get_private().display, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    ASSERT_EQ(XGetWindowProperty(out.get(), handle(w), XInternAtom(out.get(), "_NET_WM_NAME", False), 0, 1024, False,
                                 AnyPropertyType, &type, &format, &count, &after, &data),
              Success);
    EXPECT_EQ(type, utf8_string) << title << ": type atom " << type;
    EXPECT_EQ(format, 8) << title;
    EXPECT_EQ(after, 0u) << title;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), count), title);
    if (data)
      XFree(data);
  }
}

// A place given by the user is one a window manager must keep, which it
// knows only from USPosition in the size hints (openbox keeps a program's
// place either way, so only the hints tell). The hints follow a move asked
// for later, and a window placed by the manager claims no place.
TEST(WindowX11, UserPositionIsInTheSizeHints) {
  Display display;
  Outside out;
  auto hints = [&](const Window &w, XSizeHints &h) {
    XSync(display.get_private().display, False);
    long supplied = 0;
    h = XSizeHints();
    return XGetWMNormalHints(out.get(), handle(w), &h, &supplied) != 0;
  };
  WindowOptions o;
  o.user_position = true;
  o.x = 100;
  o.y = 80;
  Window placed(display, o);
  XSizeHints h;
  ASSERT_TRUE(hints(placed, h));
  EXPECT_TRUE(h.flags & USPosition);
  EXPECT_EQ(h.x, 100);
  EXPECT_EQ(h.y, 80);

  o.x = 230;
  o.y = 17;
  placed.reconfigure(o);
  ASSERT_TRUE(hints(placed, h));
  EXPECT_TRUE(h.flags & USPosition);
  EXPECT_EQ(h.x, 230);
  EXPECT_EQ(h.y, 17);

  o.user_position = false;
  placed.reconfigure(o);
  ASSERT_TRUE(hints(placed, h));
  EXPECT_FALSE(h.flags & (USPosition | PPosition));

  Window unplaced(display, WindowOptions());
  ASSERT_TRUE(hints(unplaced, h));
  EXPECT_FALSE(h.flags & (USPosition | PPosition));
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

  // A hidden window's changes are no moves or resizes of a window anyone
  // sees; what it has once shown is compared with them.
  w.hide();
  XResizeWindow(out.get(), handle(w), 200, 100);
  XSync(out.get(), False);
  pump_for(display, 100);
  EXPECT_EQ(r.resizes, 1);
  EXPECT_EQ(w.get_width(), 500u);
  w.show();
  ASSERT_TRUE(pump_until(display, [&] { return viewable(out, handle(w)); }));
  XResizeWindow(out.get(), handle(w), 500, 400);
  XSync(out.get(), False);
  ASSERT_TRUE(pump_until(display, [&] { return r.resizes > 1; }));
  EXPECT_EQ(r.width, 500u);
  EXPECT_EQ(r.height, 400u);
  EXPECT_EQ(w.get_width(), 500u);

  // A size change of our own is signalled the same way.
  WindowOptions o = w.get_options();
  o.width = 320;
  o.height = 240;
  o.resizable = true;
  w.reconfigure(o);
  ASSERT_TRUE(pump_until(display, [&] { return r.resizes > 2; }));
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

  out.close_request(handle(w));
  ASSERT_TRUE(pump_until(display, [&] { return r.closes > 0; }));
  pump_for(display, 100);
  EXPECT_EQ(r.closes, 1);
  EXPECT_EQ(r.others_than_close(), 0);
  EXPECT_TRUE(viewable(out, handle(w)));
}

// Another client destroying the window (a task bar's or a script's "close
// window") leaves nothing to show: the window asks its owner to close, once,
// and its own end then makes no request on the gone handle.
TEST(WindowX11, DestroyedByAnotherClientSignalsCloseOnce) {
  Display display;
  Outside out;
  auto w = std::make_unique<Window>(display, WindowOptions());
  w->show();
  ASSERT_TRUE(pump_until(display, [&] { return viewable(out, handle(*w)); }));
  pump_for(display, 100);
  Recorder r(*w);

  XDestroyWindow(out.get(), handle(*w));
  XSync(out.get(), False);
  ASSERT_TRUE(pump_until(display, [&] { return r.closes > 0; }));
  pump_for(display, 100);
  EXPECT_EQ(r.closes, 1);
  EXPECT_EQ(r.others_than_close(), 0);

  Kvt::Graphics::XErrorTrap trap(display.get_private().display);
  w.reset();
  EXPECT_EQ(trap.check(), 0) << trap.text();
}

// A window says which process on which machine owns it, so that a window
// manager can end a program that stopped answering: _NET_WM_PID holds the
// process id and WM_CLIENT_MACHINE the host's name, as uname reports it.
TEST(WindowX11, NamesItsProcessAndMachine) {
  Display display;
  Outside out;
  Window w(display, WindowOptions());
  XSync(display.get_private().display, False);

  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  ASSERT_EQ(XGetWindowProperty(out.get(), handle(w), XInternAtom(out.get(), "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data),
            Success);
  ASSERT_NE(data, nullptr) << "no _NET_WM_PID";
  EXPECT_EQ(type, XA_CARDINAL);
  EXPECT_EQ(format, 32);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(*reinterpret_cast<const long *>(data), long(getpid()));
  XFree(data);

  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  XTextProperty machine = {};
  ASSERT_TRUE(XGetWMClientMachine(out.get(), handle(w), &machine)) << "no WM_CLIENT_MACHINE";
  EXPECT_EQ(machine.encoding, XA_STRING);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(machine.value), machine.nitems), names.nodename);
  XFree(machine.value);
}

// Window managers and task bars name and group windows by WM_CLASS: the
// instance is the program's name (or $RESOURCE_NAME), the class the same
// with a capital first letter.
TEST(WindowX11, ClassHintNamesTheProgram) {
  Display display;
  Outside out;
  auto class_of = [&](const Window &w) {
    XSync(display.get_private().display, False);
    XClassHint hint = {};
    std::pair<std::string, std::string> names;
    if (XGetClassHint(out.get(), handle(w), &hint)) {
      names = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    return names;
  };
  // Without an application the executable's name.
  const std::string program = program_invocation_short_name;
  ASSERT_FALSE(program.empty());
  std::string klass = program;
  klass[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(klass[0])));
  const char *old = std::getenv("RESOURCE_NAME");
  std::string saved = old ? old : "";
  unsetenv("RESOURCE_NAME");
  {
    Window w(display, WindowOptions());
    EXPECT_EQ(class_of(w), std::make_pair(program, klass));
  }
  setenv("RESOURCE_NAME", "kvtshow", 1);
  {
    Window w(display, WindowOptions());
    EXPECT_EQ(class_of(w), std::make_pair(std::string("kvtshow"), std::string("Kvtshow")));
  }
  if (old)
    setenv("RESOURCE_NAME", saved.c_str(), 1);
  else
    unsetenv("RESOURCE_NAME");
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

// Whether the display's own connection has the three touch events selected
// on the window (a selection is each client's own).
bool touch_selected(const Display &display, const Window &w) {
  int count = 0;
  XIEventMask *masks = XIGetSelectedEvents(display.get_private().display, handle(w), &count);
  bool selected = false;
  for (int i = 0; masks && i < count; ++i)
    if (masks[i].deviceid == XIAllMasterDevices && masks[i].mask_len >= XIMaskLen(XI_TouchEnd))
      selected = XIMaskIsSet(masks[i].mask, XI_TouchBegin) && XIMaskIsSet(masks[i].mask, XI_TouchUpdate) &&
                 XIMaskIsSet(masks[i].mask, XI_TouchEnd);
  if (masks)
    XFree(masks);
  return selected;
}

TEST(WindowX11, TouchInputSelectsTheTouchEvents) {
  Display display;
  ASSERT_TRUE(display.get_private().has_touch())
      << "XInput " << display.get_private().xi_major << "." << display.get_private().xi_minor;
  Window w(display, WindowOptions());
  EXPECT_FALSE(w.get_touch_input());
  EXPECT_FALSE(touch_selected(display, w));
  w.set_touch_input(true);
  EXPECT_TRUE(w.get_touch_input());
  EXPECT_TRUE(touch_selected(display, w));
  w.set_touch_input(false);
  EXPECT_FALSE(w.get_touch_input());
  EXPECT_FALSE(touch_selected(display, w));
}

TEST(WindowX11, TouchesTakenByAnotherClientAreAnError) {
  Display display;
  Outside out;
  Window w(display, WindowOptions());
  int major = 2, minor = 2;
  ASSERT_EQ(XIQueryVersion(out.get(), &major, &minor), Success);
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_TouchBegin);
  XISetMask(bits, XI_TouchUpdate);
  XISetMask(bits, XI_TouchEnd);
  XIEventMask mask = {XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
  XISelectEvents(out.get(), handle(w), &mask, 1);
  XSync(out.get(), False);
  try {
    w.set_touch_input(true);
    FAIL() << "no exception";
  } catch (const Kvt::system_error &e) {
    EXPECT_EQ(std::string(e.what()).rfind("XISelectEvents: BadAccess", 0), 0u) << e.what();
  }
  EXPECT_FALSE(w.get_touch_input());
}

TEST(WindowX11, WithoutXInput22ThereIsNoTouch) {
  struct Case {
    const char *name;
    int opcode_kept, major, minor;
  } cases[] = {{"no XInput", 0, 0, 0}, {"XInput 2.1", 1, 2, 1}, {"XInput 1.5", 1, 1, 5}};
  for (const Case &c : cases) {
    Display display;
    Kvt::Graphics::Display::Private &p = display.get_private();
    // The server has XInput 2.2: the display is made to believe otherwise.
    if (!c.opcode_kept)
      p.xi_opcode = 0;
    p.xi_major = c.major;
    p.xi_minor = c.minor;
    Window w(display, WindowOptions());
    for (bool flag : {true, false}) {
      try {
        w.set_touch_input(flag);
        ADD_FAILURE() << c.name << ": no exception for " << flag;
      } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "no touch support") << c.name;
      }
      EXPECT_FALSE(w.get_touch_input()) << c.name;
    }
  }
}

TEST(WindowX11, TouchesArriveThroughTheInputSignal) {
  Display display;
  Window w(display, WindowOptions()), other(display, WindowOptions());
  w.set_touch_input(true);
  struct Touch {
    int evtype, id;
    double x, y;
  };
  std::vector<Touch> touches;
  int others = 0;
  w.signal_input_event.connect([&](const Window::Event &e) {
    ASSERT_EQ(e.type, GenericEvent);
    const XIDeviceEvent *d = static_cast<const XIDeviceEvent *>(e.native->xcookie.data);
    touches.push_back({e.native->xcookie.evtype, d->detail, d->event_x, d->event_y});
  });
  other.signal_input_event.connect([&](const Window::Event &) { ++others; });

  // Xvfb has no touch device, so the events are put into the display's
  // queue as the server would have sent them; the connection keeps a copy
  // of their data until it is claimed, and frees it after.
  ::Display *d = display.get_private().display;
  int opcode = display.get_private().xi_opcode;
  unsigned serial = 0;
  std::vector<XIDeviceEvent> originals(6);
  auto put_back = [&](int evtype, ::Window target, int id, double x, double y) {
    XIDeviceEvent *data = &originals.at(serial);
    std::memset(data, 0, sizeof(*data));
    data->type = GenericEvent;
    data->extension = opcode;
    data->evtype = evtype;
    data->display = d;
    data->event = target;
    data->detail = id;
    data->event_x = x;
    data->event_y = y;
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    e.xcookie.type = GenericEvent;
    e.xcookie.display = d;
    e.xcookie.extension = opcode;
    e.xcookie.evtype = evtype;
    e.xcookie.cookie = ++serial;
    e.xcookie.data = data;
    XPutBackEvent(d, &e);
  };
  // Each goes to the front of the queue: the last put is the first read.
  put_back(XI_TouchEnd, handle(w), 7, 30, 40);
  put_back(XI_Motion, handle(w), 0, 1, 1);
  put_back(XI_TouchUpdate, handle(other), 9, 1, 1);
  put_back(XI_TouchUpdate, handle(w), 7, 20.5, 30.25);
  put_back(XI_TouchBegin, handle(w), 7, 10, 20);
  display.tick();

  ASSERT_EQ(touches.size(), 3u);
  const Touch expected[] = {{XI_TouchBegin, 7, 10, 20}, {XI_TouchUpdate, 7, 20.5, 30.25}, {XI_TouchEnd, 7, 30, 40}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(touches[i].evtype, expected[i].evtype) << i;
    EXPECT_EQ(touches[i].id, expected[i].id) << i;
    EXPECT_EQ(touches[i].x, expected[i].x) << i;
    EXPECT_EQ(touches[i].y, expected[i].y) << i;
  }
  // The other window asked for no touches, and pointer motion is no touch.
  EXPECT_EQ(others, 0);

  // Once the window no longer asks for touches, one still queued is dropped.
  w.set_touch_input(false);
  put_back(XI_TouchBegin, handle(w), 8, 1, 1);
  display.tick();
  EXPECT_EQ(touches.size(), 3u);
}

} // namespace window_test
