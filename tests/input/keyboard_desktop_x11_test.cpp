#include <gtest/gtest.h>

#include "graphics/display.h"
#include "graphics/window.h"
#include "graphics/x11/windowprivate.h"
#include "input/keyboard.h"

#include "../graphics/x11_helpers.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

// The keyboard on a desktop: a window manager (openbox, on a server of the
// test's own) decides which window has the focus, and keys reach only that
// one. Our Display and Window hide Xlib's within this namespace.
namespace keyboard_desktop_test {

using Kvt::Graphics::Display;
using Kvt::Graphics::Window;
using Kvt::Graphics::WindowOptions;
using KvtTest::DesktopTest;
using KvtTest::Outside;
using KvtTest::pump_for;
using KvtTest::pump_until;
using namespace Kvt::Input;

namespace {

::Window handle(const Window &w) { return w.get_private().handle; }

// A window of ours with its keyboard, and what the keyboard reports.
struct Typist {
  Window window;
  Keyboard keyboard{window};
  std::vector<unsigned> presses, characters;
  int got = 0, lost = 0;

  explicit Typist(Display &display) : window(display, WindowOptions()) {
    keyboard.signal_button_press.connect([this](unsigned k) { presses.push_back(k); return false; });
    keyboard.signal_character.connect([this](unsigned c) { characters.push_back(c); return false; });
    window.signal_got_focus.connect([this] { ++got; });
    window.signal_lost_focus.connect([this] { ++lost; });
  }
};

} // namespace

TEST_F(DesktopTest, FocusGivenByTheWindowManagerDecidesWhereKeysGo) {
  Display display;
  Outside out;
  int event, error, major, minor;
  ASSERT_TRUE(XTestQueryExtension(out.get(), &event, &error, &major, &minor));
  int display_got = 0, display_lost = 0;
  display.signal_got_focus.connect([&] { ++display_got; });
  display.signal_lost_focus.connect([&] { ++display_lost; });
  Typist a(display), b(display);

  // Someone else's window, framed by the same window manager; it tells when
  // a key has reached it.
  ::Display *o = out.get();
  ::Window other = XCreateSimpleWindow(o, DefaultRootWindow(o), 0, 0, 300, 200, 0, 0, 0);
  XSelectInput(o, other, KeyPressMask);
  XMapWindow(o, other);
  a.window.show();
  b.window.show();
  XSync(o, False);
  ASSERT_TRUE(pump_until(display, [&] {
    return out.toplevel(handle(a.window)) != handle(a.window) && out.toplevel(handle(b.window)) != handle(b.window) &&
           out.toplevel(other) != other && out.viewable(handle(a.window)) && out.viewable(handle(b.window)) &&
           out.viewable(other);
  }));

  // As a task bar asks the window manager to activate a window.
  auto activate = [&](::Window w) { out.ask_window_manager(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0); };
  auto type = [&](KeySym sym) {
    KeyCode code = XKeysymToKeycode(o, sym);
    XTestFakeKeyEvent(o, code, True, CurrentTime);
    XTestFakeKeyEvent(o, code, False, CurrentTime);
    XSync(o, False);
  };

  activate(other);
  ASSERT_TRUE(pump_until(display, [&] { return out.focus() == other && display.get_focus_window() == nullptr; }));
  pump_for(display, 100);
  display_got = display_lost = 0;

  activate(handle(a.window));
  ASSERT_TRUE(pump_until(display, [&] { return display.get_focus_window() == &a.window; }));
  EXPECT_EQ(display_got, 1);
  type(XK_k);
  ASSERT_TRUE(pump_until(display, [&] { return !a.characters.empty(); }));
  EXPECT_EQ(a.presses, std::vector<unsigned>{KEY_K});
  EXPECT_EQ(a.characters, std::vector<unsigned>{'k'});
  EXPECT_TRUE(b.presses.empty());

  // From one of the display's windows to the other: the display keeps its
  // focus, the windows tell.
  int a_lost = a.lost;
  activate(handle(b.window));
  ASSERT_TRUE(pump_until(display, [&] { return display.get_focus_window() == &b.window; }));
  EXPECT_EQ(a.lost, a_lost + 1);
  type(XK_j);
  ASSERT_TRUE(pump_until(display, [&] { return !b.characters.empty(); }));
  EXPECT_EQ(b.presses, std::vector<unsigned>{KEY_J});
  EXPECT_EQ(a.presses, std::vector<unsigned>{KEY_K});
  EXPECT_EQ(display_got, 1);
  EXPECT_EQ(display_lost, 0);

  // To someone else's window: the display has lost the focus, and a key
  // typed there reaches neither of ours.
  activate(other);
  ASSERT_TRUE(pump_until(display, [&] { return display.get_focus_window() == nullptr; }));
  EXPECT_EQ(display_lost, 1);
  type(XK_x);
  XEvent e;
  ASSERT_TRUE(pump_until(display, [&] { return XCheckTypedWindowEvent(o, other, KeyPress, &e); }));
  pump_for(display, 200);
  EXPECT_EQ(a.presses, std::vector<unsigned>{KEY_K});
  EXPECT_EQ(b.presses, std::vector<unsigned>{KEY_J});
  EXPECT_EQ(display_lost, 1);
  EXPECT_EQ(display_got, 1);
  XDestroyWindow(o, other);
}

} // namespace keyboard_desktop_test
