#ifndef KVT_TESTS_GRAPHICS_X11_HELPERS_H
#define KVT_TESTS_GRAPHICS_X11_HELPERS_H

// Helpers of the tests that need an X server: waiting with a deadline, a
// second connection acting as "the outside world", and a private server (with
// or without a window manager) for each test program or test.

#include "graphics/display.h"
#include "graphics/x11/errortrap.h"

#include "../common/desktop.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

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

  // A top-level window with that title, 0 when there is none. Under a
  // window manager it sits inside the manager's frame.
  ::Window find_window(const std::string &wanted) const { return find_below(DefaultRootWindow(display), wanted, 3); }

  // The child of the root that holds w: w itself, or the frame that a window
  // manager put it into.
  ::Window toplevel(::Window w) const {
    for (;;) {
      ::Window root, parent, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display, w, &root, &parent, &children, &count))
        return 0;
      if (children)
        XFree(children);
      if (parent == root)
        return w;
      w = parent;
    }
  }

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry &o) const {
      return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const Geometry &o) const { return !(*this == o); }
    friend std::ostream &operator<<(std::ostream &s, const Geometry &g) {
      return s << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
    }
  };

  // Where a window is on the screen (its top-left corner in root
  // coordinates) and its size, as the server says now.
  Geometry geometry(::Window w) const {
    Geometry g;
    XWindowAttributes a;
    ::Window child;
    if (XGetWindowAttributes(display, w, &a) &&
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &g.x, &g.y, &child)) {
      g.width = a.width;
      g.height = a.height;
    }
    return g;
  }

  bool viewable(::Window w) const {
    XWindowAttributes a;
    return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
  }

  // The atoms of a property of type ATOM.
  std::vector<Atom> atoms(::Window w, const char *property) const {
    std::vector<Atom> result;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, w, XInternAtom(display, property, False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
      const Atom *a = reinterpret_cast<const Atom *>(data);
      result.assign(a, a + count);
    }
    if (data)
      XFree(data);
    return result;
  }

  // Whether the window's _NET_WM_STATE holds the state named.
  bool has_state(::Window w, const char *state) const {
    Atom wanted = XInternAtom(display, state, False);
    for (Atom a : atoms(w, "_NET_WM_STATE"))
      if (a == wanted)
        return true;
    return false;
  }

  // The 32-bit values of a property of type CARDINAL.
  std::vector<long> cardinals(::Window w, const char *property) const {
    std::vector<long> result;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, w, XInternAtom(display, property, False), 0, 64, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
      const long *v = reinterpret_cast<const long *>(data);
      result.assign(v, v + count);
    }
    if (data)
      XFree(data);
    return result;
  }

  // A request to the window manager about w, sent to the root window as
  // pagers and task bars send them.
  void ask_window_manager(::Window w, const char *message, long l0 = 0, long l1 = 0, long l2 = 0, long l3 = 0,
                          long l4 = 0) const {
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, message, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display, False);
  }

  // What the window manager sends when a window's close button is pressed:
  // WM_DELETE_WINDOW of WM_PROTOCOLS.
  void close_request(::Window w) const {
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, w, False, NoEventMask, &e);
    XSync(display, False);
  }

  // A press of the key sent to w, whether or not it has the focus.
  void key_press(::Window w, KeySym key) const {
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    e.xkey.type = KeyPress;
    e.xkey.display = display;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(display);
    e.xkey.keycode = XKeysymToKeycode(display, key);
    e.xkey.same_screen = True;
    XSendEvent(display, w, False, KeyPressMask, &e);
    XSync(display, False);
  }

  // The window that has the keyboard focus.
  ::Window focus() const {
    ::Window w = 0;
    int revert;
    XGetInputFocus(display, &w, &revert);
    return w;
  }

private:
  ::Display *display;

  ::Window find_below(::Window w, const std::string &wanted, int depth) const {
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(display, w, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i)
        if (title(children[i]) == wanted)
          found = children[i];
      for (unsigned i = 0; i < count && !found && depth > 1; ++i)
        found = find_below(children[i], wanted, depth - 1);
      XFree(children);
    }
    return found;
  }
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

// Gives each test a desktop of its own: a server with a window manager, so
// that no earlier test's windows, focus or stacking can reach it.
class DesktopTest : public ::testing::Test {
protected:
  void SetUp() override {
    desktop.reset(new Desktop);
    ASSERT_TRUE(desktop->running()) << "no X server with a window manager";
  }
  void TearDown() override { desktop.reset(); }

  std::unique_ptr<Desktop> desktop;
};

} // namespace KvtTest

#endif
