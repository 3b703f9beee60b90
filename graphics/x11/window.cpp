#include "graphics/x11/windowprivate.h"

#include "core/application.h"
#include "core/except.h"
#include "graphics/display.h"
#include "graphics/x11/displayprivate.h"
#include "graphics/x11/errortrap.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace Kvt {
namespace Graphics {

namespace {

WindowOptions sized_options(unsigned width, unsigned height, bool fullscreen) {
  WindowOptions o;
  o.width = width;
  o.height = height;
  o.fullscreen = fullscreen;
  return o;
}

// The richest frame buffer configuration first, so that the visual fixed at
// creation serves every context the window may get later.
GLXFBConfig choose_fbconfig(::Display *display, int screen) {
  int glx_error, glx_event;
  if (!glXQueryExtension(display, &glx_error, &glx_event))
    return nullptr;
  static const int attempts[][21] = {
      {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
       GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8,
       GLX_DOUBLEBUFFER, True, None},
      {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 1,
       GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, GLX_DEPTH_SIZE, 1, GLX_DOUBLEBUFFER, True, None},
      {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None},
  };
  for (const int *attrs : attempts) {
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(display, screen, attrs, &count);
    if (configs) {
      GLXFBConfig chosen = count > 0 ? configs[0] : nullptr;
      XFree(configs);
      if (chosen)
        return chosen;
    }
  }
  return nullptr;
}

// The instance and class names window managers and task bars group and name
// windows by: the resource name is $RESOURCE_NAME when set, else the
// application's name, else the executable's; the class is that name with its
// first letter in upper case.
void set_class_hint(::Display *dpy, ::Window w) {
  std::string name;
  if (const char *env = std::getenv("RESOURCE_NAME"))
    name = env;
  if (name.empty())
    name = Application::get_name();
  if (name.empty())
    name = program_invocation_short_name;
  std::string klass = name;
  if (!klass.empty())
    klass[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(klass[0])));
  XClassHint hint;
  hint.res_name = &name[0];
  hint.res_class = &klass[0];
  XSetClassHint(dpy, w, &hint);
}

// The process and the machine it runs on, as desktop programs give them: a
// window manager that finds the window not answering its pings offers to
// end the program by its process id, which is meaningful only on the machine
// named beside it.
void set_process_properties(::Display *dpy, Atom net_wm_pid, ::Window w) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
    XTextProperty text;
    char *list[] = {host};
    if (XStringListToTextProperty(list, 1, &text)) {
      XSetWMClientMachine(dpy, w, &text);
      XFree(text.value);
    }
  }
  const long pid = static_cast<long>(getpid());
  XChangeProperty(dpy, w, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&pid), 1);
}

} // namespace

Window::Window(Display &d, const WindowOptions &o) : display(d), options(o), priv(new Private) {
  create_native();
  display.add_window(*this);
  const std::string &name = Application::get_name();
  if (!name.empty())
    set_title(name);
}

Window::Window(Display &d, unsigned width, unsigned height, bool fullscreen)
    : Window(d, sized_options(width, height, fullscreen)) {}

Window::~Window() {
  // Out of the display's table first, so no event can reach a window that is
  // being destroyed.
  display.remove_window(*this);
  destroy_native();
  if (options.fullscreen && visible) {
    try {
      display.restore_mode();
    } catch (const std::exception &) {
      // A destructor can't report it; the exit path sets the outputs back.
    }
  }
}

void Window::create_native() {
  Display::Private &dp = display.get_private();
  ::Display *dpy = dp.display;
  priv->display = dpy;
  priv->fbconfig = choose_fbconfig(dpy, dp.screen);
  Visual *visual = DefaultVisual(dpy, dp.screen);
  int depth = DefaultDepth(dpy, dp.screen);
  if (priv->fbconfig)
    if (XVisualInfo *vi = glXGetVisualFromFBConfig(dpy, priv->fbconfig)) {
      visual = vi->visual;
      depth = vi->depth;
      XFree(vi);
    }

  XErrorTrap trap(dpy);
  priv->colormap = XCreateColormap(dpy, dp.root, visual, AllocNone);
  XSetWindowAttributes attrs;
  attrs.colormap = priv->colormap;
  attrs.border_pixel = 0;
  attrs.background_pixmap = None;
  attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask | LeaveWindowMask | FocusChangeMask | ExposureMask | StructureNotifyMask;
  int x = options.user_position ? options.x : 0;
  int y = options.user_position ? options.y : 0;
  priv->handle = XCreateWindow(dpy, dp.root, x, y, options.width, options.height, 0, depth, InputOutput, visual,
                               CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attrs);
  if (int code = trap.check()) {
    std::string text = trap.text();
    if (priv->handle)
      XDestroyWindow(dpy, priv->handle);
    XFreeColormap(dpy, priv->colormap);
    static_cast<void>(code);
    throw system_error("XCreateWindow", text);
  }
  options.x = priv->known_x = x;
  options.y = priv->known_y = y;
  priv->known_width = options.width;
  priv->known_height = options.height;

  XSetWMProtocols(dpy, priv->handle, &dp.wm_delete_window, 1);
  set_class_hint(dpy, priv->handle);
  set_process_properties(dpy, dp.net_wm_pid, priv->handle);
  if (dp.input_method)
    priv->input_context = XCreateIC(dp.input_method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                    XNClientWindow, priv->handle, XNFocusWindow, priv->handle, nullptr);
  set_title("Window");
  apply_native_options(false);
}

void Window::destroy_native() {
  if (priv->input_context)
    XDestroyIC(priv->input_context);
  if (priv->handle && !priv->lost)
    XDestroyWindow(priv->display, priv->handle);
  if (priv->blank_cursor)
    XFreeCursor(priv->display, priv->blank_cursor);
  if (priv->colormap)
    XFreeColormap(priv->display, priv->colormap);
  XFlush(priv->display);
  priv->handle = 0;
}

void Window::set_title(const std::string &title) {
  Display::Private &dp = display.get_private();
  XStoreName(priv->display, priv->handle, title.c_str());
  XChangeProperty(priv->display, priv->handle, dp.net_wm_name, dp.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(title.data()), static_cast<int>(title.size()));
  XFlush(priv->display);
}

void Window::show_cursor(bool show) {
  priv->cursor_visible = show;
  if (show) {
    XUndefineCursor(priv->display, priv->handle);
  } else {
    if (!priv->blank_cursor) {
      static const char empty[1] = {0};
      Pixmap p = XCreateBitmapFromData(priv->display, priv->handle, empty, 1, 1);
      XColor black = {};
      priv->blank_cursor = XCreatePixmapCursor(priv->display, p, p, &black, &black, 0, 0);
      XFreePixmap(priv->display, p);
    }
    XDefineCursor(priv->display, priv->handle, priv->blank_cursor);
  }
  XFlush(priv->display);
}

void Window::warp_pointer(int x, int y) {
  XWarpPointer(priv->display, None, priv->handle, 0, 0, 0, 0, x, y);
  XFlush(priv->display);
}

namespace {

// How long a window waits for the window manager to let go of it before it
// is shown again.
const int RELEASE_MS = 2000;

// Whether a window manager still manages the window: it keeps a WM_STATE
// other than Withdrawn on the windows it manages.
bool managed(::Display *dpy, ::Window w, Atom wm_state) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  bool held = false;
  if (XGetWindowProperty(dpy, w, wm_state, 0, 1, False, wm_state, &type, &format, &count, &after, &data) == Success &&
      data && format == 32 && count >= 1)
    held = *reinterpret_cast<const long *>(data) != WithdrawnState;
  if (data)
    XFree(data);
  return held;
}

} // namespace

void Window::show_native() {
  Display::Private &dp = display.get_private();
  ::Display *dpy = priv->display;
  if (dp.has_window_manager()) {
    // A window manager forgets the state of a window it lets go of, so a
    // window hidden a moment ago is shown only once it has been let go;
    // otherwise the state set here would be forgotten after it was set.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(RELEASE_MS);
    while (managed(dpy, priv->handle, dp.wm_state) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The state a window is mapped with is a property the window manager
    // reads when it takes the window on.
    if (options.fullscreen)
      XChangeProperty(dpy, priv->handle, dp.net_wm_state, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(&dp.net_wm_state_fullscreen), 1);
    else
      XDeleteProperty(dpy, priv->handle, dp.net_wm_state);
  }
  XMapRaised(dpy, priv->handle);
  XFlush(dpy);
}

void Window::hide_native() {
  // Withdrawn, not only unmapped: a window manager then lets go of the
  // window, also when it was minimised.
  XWithdrawWindow(priv->display, priv->handle, display.get_private().screen);
  XFlush(priv->display);
}

void Window::apply_native_options(bool toggled) {
  Display::Private &dp = display.get_private();
  ::Display *dpy = priv->display;
  bool wm = dp.has_window_manager();
  if (toggled && visible && !wm) {
    // Nothing manages the window: it is taken down and put up again as the
    // other kind of window.
    hide();
    apply_native_options(false);
    show();
    return;
  }

  // A shown window asks the window manager to change its state with a
  // message to the root window, after the size hints: the manager handles
  // our requests in the order we make them, and refuses fullscreen to a
  // window of fixed size, so the fixed size is lifted first. Leaving
  // fullscreen with the fixed size already back gives the restored window
  // its fixed-size frame.
  auto ask_fullscreen = [&](bool on) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = priv->handle;
    e.xclient.message_type = dp.net_wm_state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    e.xclient.data.l[1] = static_cast<long>(dp.net_wm_state_fullscreen);
    e.xclient.data.l[3] = 1; // from an application
    XSendEvent(dpy, dp.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  };

  XSizeHints *hints = XAllocSizeHints();
  if (hints) {
    // The place asked for and the place reported are both the client
    // area's corner, framed or not; otherwise every reconfigure with the
    // options read back would move the window by its frame.
    hints->flags = PWinGravity;
    hints->win_gravity = StaticGravity;
    if (!options.resizable && !options.fullscreen) {
      hints->flags |= PMinSize | PMaxSize;
      hints->min_width = hints->max_width = static_cast<int>(options.width);
      hints->min_height = hints->max_height = static_cast<int>(options.height);
    }
    if (options.user_position && !options.fullscreen) {
      hints->flags |= USPosition;
      hints->x = options.x;
      hints->y = options.y;
    }
    XSetWMNormalHints(dpy, priv->handle, hints);
    XFree(hints);
  }

  if (wm && visible && toggled)
    ask_fullscreen(options.fullscreen);

  if (options.fullscreen) {
    // A window manager sizes a fullscreen window to its output itself, also
    // after a mode switch. Without one nothing decorates the window: placing
    // it on the output's origin at the mode's size covers the output.
    if (!wm) {
      int x, y;
      dp.get_monitor_origin(options.fullscreen_monitor, x, y);
      XMoveResizeWindow(dpy, priv->handle, x, y, options.width, options.height);
      XRaiseWindow(dpy, priv->handle);
    }
  } else if (options.user_position) {
    XMoveResizeWindow(dpy, priv->handle, options.x, options.y, options.width, options.height);
  } else {
    XResizeWindow(dpy, priv->handle, options.width, options.height);
  }
  XFlush(dpy);
}

bool Window::touch_supported() const { return display.get_private().has_touch(); }

void Window::select_touch(bool touch) {
  // The three touch events are selected together, or the server refuses.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (touch) {
    XISetMask(bits, XI_TouchBegin);
    XISetMask(bits, XI_TouchUpdate);
    XISetMask(bits, XI_TouchEnd);
  }
  XIEventMask mask;
  mask.deviceid = XIAllMasterDevices;
  mask.mask_len = sizeof(bits);
  mask.mask = bits;
  XErrorTrap trap(priv->display);
  XISelectEvents(priv->display, priv->handle, &mask, 1);
  if (trap.check()) {
    // Only one client may take the touches of a window.
    touch_input = false;
    throw system_error("XISelectEvents", trap.text());
  }
}

bool Window::event(const Event &e) {
  const XEvent &ev = *e.native;
  switch (e.type) {
  case ConfigureNotify: {
    int x = ev.xconfigure.x, y = ev.xconfigure.y;
    if (!ev.xconfigure.send_event) {
      // A real event gives the position within the parent, which is a
      // window manager's frame when there is one.
      ::Window child;
      XTranslateCoordinates(priv->display, priv->handle, display.get_private().root, 0, 0, &x, &y, &child);
    }
    unsigned w = static_cast<unsigned>(ev.xconfigure.width), h = static_cast<unsigned>(ev.xconfigure.height);
    bool moved = x != priv->known_x || y != priv->known_y;
    bool resized = w != priv->known_width || h != priv->known_height;
    priv->known_x = x;
    priv->known_y = y;
    priv->known_width = w;
    priv->known_height = h;
    // A window manager letting go of a hidden window puts it back where and
    // as large as it was before it was framed; that is no move or resize of
    // the window the user sees (a fullscreen window would otherwise take
    // that size for its video mode). What the window has once shown again
    // is compared with this.
    if (!visible)
      return true;
    if (moved) {
      options.x = x;
      options.y = y;
      signal_move.emit(x, y);
    }
    if (resized) {
      options.width = w;
      options.height = h;
      signal_resize.emit(w, h);
    }
    return true;
  }
  case FocusIn:
  case FocusOut:
    // Grabs and pointer-root focus are no focus changes of the window.
    if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab || ev.xfocus.detail == NotifyPointer ||
        ev.xfocus.detail == NotifyInferior)
      return false;
    if (e.type == FocusIn) {
      if (priv->input_context)
        XSetICFocus(priv->input_context);
      signal_got_focus.emit();
    } else {
      if (priv->input_context)
        XUnsetICFocus(priv->input_context);
      signal_lost_focus.emit();
    }
    return true;
  case Expose:
    signal_expose.emit(static_cast<unsigned>(ev.xexpose.x), static_cast<unsigned>(ev.xexpose.y),
                       static_cast<unsigned>(ev.xexpose.width), static_cast<unsigned>(ev.xexpose.height), e);
    return true;
  case ClientMessage: {
    const Display::Private &dp = display.get_private();
    if (ev.xclient.message_type == dp.wm_protocols && static_cast<Atom>(ev.xclient.data.l[0]) == dp.wm_delete_window) {
      signal_close.emit();
      return true;
    }
    return false;
  }
  case DestroyNotify:
    // Only another client destroys the window while this object lives (our
    // own destruction leaves the display's table first): closing is all the
    // owner can still do.
    if (ev.xdestroywindow.window != priv->handle || priv->lost)
      return false;
    priv->lost = true;
    signal_close.emit();
    return true;
  case EnterNotify:
    priv->cursor_in_client = true;
    return !priv->cursor_visible;
  case LeaveNotify:
    priv->cursor_in_client = false;
    return false;
  case GenericEvent: {
    const XGenericEventCookie &cookie = ev.xcookie;
    // Touches still queued when the window stopped asking for them are
    // dropped with the rest.
    if (!touch_input || cookie.extension != display.get_private().xi_opcode || !cookie.data ||
        (cookie.evtype != XI_TouchBegin && cookie.evtype != XI_TouchUpdate && cookie.evtype != XI_TouchEnd))
      return false;
    signal_input_event.emit(e);
    return true;
  }
  case KeyPress:
  case KeyRelease:
  case ButtonPress:
  case ButtonRelease:
  case MotionNotify:
    signal_input_event.emit(e);
    return true;
  default:
    return false;
  }
}

void deliver_event(Graphics::Window &window, XEvent &event) {
  Graphics::Window::Event e;
  e.type = event.type;
  e.native = &event;
  if (event.type == KeyPress) {
    Graphics::Window::Private &p = window.get_private();
    char buffer[64];
    KeySym sym;
    if (p.input_context) {
      Status status;
      int n = Xutf8LookupString(p.input_context, &event.xkey, buffer, sizeof(buffer), &sym, &status);
      if (status == XLookupChars || status == XLookupBoth)
        e.text.assign(buffer, n);
    } else {
      // Without an input method the text is Latin-1; widen it to UTF-8.
      int n = XLookupString(&event.xkey, buffer, sizeof(buffer), &sym, nullptr);
      for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(buffer[i]);
        if (c < 0x80) {
          e.text += static_cast<char>(c);
        } else {
          e.text += static_cast<char>(0xC0 | (c >> 6));
          e.text += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
    }
  }
  window.event(e);
}

} // namespace Graphics
} // namespace Kvt
