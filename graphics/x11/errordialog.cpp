/*
 * Shows an uncaught exception's text in a small fixed-size X window with an OK button, on a
 * connection of its own, after the process's switched video modes are set back.
 * report_uncaught_exception opens that connection and registers a flag that the IO error exit
 * handler sets when the connection breaks. It builds a DialogWindow, whose create lays out and
 * maps the window, and whose run handles events until the dialog is closed or the flag is set. The
 * window, GC and font are freed when the dialog leaves its block, before the connection closes.
 */
#include "graphics/errordialog.h"

#include "graphics/x11/displayprivate.h"
#include "graphics/x11/errortrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <vector>

namespace Kvt {
namespace Graphics {

namespace {

const char TITLE[] = "Uncaught exception";
const int MARGIN = 12;
const int BUTTON_WIDTH = 80;
const int BUTTON_HEIGHT = 26;

// IO error exit handler: records in the bool registered with it that the connection broke, so run
// stops and the result counts the dialog as shown.
void note_broken(::Display *, void *broken) { *static_cast<bool *>(broken) = true; }

// Always yields at least one line: empty text gives one empty line, and "a\nb\n" gives "a", "b"
// and a trailing empty line.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      return lines;
    start = end + 1;
  }
}

// The dialog's own connection and window; everything is released on return,
// so the dialog can be shown more than once.
class DialogWindow {
public:
  DialogWindow(::Display *d, const std::string &text) : display(d), lines(split_lines(text)) {
    // May fail; create then returns false, so draw never runs without a font.
    font = XLoadQueryFont(display, "fixed");
  }
  ~DialogWindow() {
    if (gc)
      XFreeGC(display, gc);
    if (window)
      XDestroyWindow(display, window);
    if (font)
      XFreeFont(display, font);
  }

  bool create(const std::string &text) {
    if (!font)
      return false;
    int screen = DefaultScreen(display);
    int line_height = font->ascent + font->descent;
    int text_width = 0;
    for (const std::string &l : lines)
      text_width = std::max(text_width, XTextWidth(font, l.data(), static_cast<int>(l.size())));
    // At least 240 pixels, and at most the screen width less 40 unless that is under 240: text 500
    // wide gives 524, which a 1024-wide screen leaves as it is.
    width = std::min(std::max(text_width + 2 * MARGIN, 240), std::max(DisplayWidth(display, screen) - 40, 240));
    // Three margins (above the text, between text and button, below the button): 4 lines of 13
    // pixels give 36 + 52 + 26 = 114.
    height = MARGIN * 3 + line_height * static_cast<int>(lines.size()) + BUTTON_HEIGHT;
    button_x = (width - BUTTON_WIDTH) / 2;
    button_y = height - MARGIN - BUTTON_HEIGHT;

    // Collects the first error of every request from here to each check.
    XErrorTrap trap(display);
    XSetWindowAttributes attrs;
    attrs.background_pixel = WhitePixel(display, screen);
    attrs.border_pixel = BlackPixel(display, screen);
    attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    window = XCreateWindow(display, RootWindow(display, screen), (DisplayWidth(display, screen) - width) / 2,
                           (DisplayHeight(display, screen) - height) / 2, width, height, 1, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    if (trap.check() || !window)
      return false;

    XStoreName(display, window, TITLE);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(TITLE), sizeof(TITLE) - 1);
    // What the dialog says, readable by tools that cannot read pixels.
    XChangeProperty(display, window, XInternAtom(display, "_KVT_MESSAGE", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    Atom dialog_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&dialog_type), 1);
    wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    XSetWMProtocols(display, window, &wm_delete, 1);
    // Equal minimum and maximum sizes ask the window manager to keep the dialog at its laid-out
    // size.
    XSizeHints *hints = XAllocSizeHints();
    if (hints) {
      hints->flags = PMinSize | PMaxSize;
      hints->min_width = hints->max_width = width;
      hints->min_height = hints->max_height = height;
      XSetWMNormalHints(display, window, hints);
      XFree(hints);
    }
    XGCValues values;
    values.font = font->fid;
    values.foreground = BlackPixel(display, screen);
    gc = XCreateGC(display, window, GCFont | GCForeground, &values);
    XMapRaised(display, window);
    // Syncs, so a failure in any property, GC or map request above also returns false.
    return !trap.check();
  }

  // Runs until the dialog is closed or the connection breaks.
  void run(const bool &broken) {
    bool done = false;
    while (!done && !broken) {
      // Events Xlib has already read sit in its buffer, where poll can't see them, so the queue is
      // checked first.
      if (!XPending(display)) {
        // The connection is watched, not blocked on, so a server that goes
        // away ends the dialog instead of leaving it waiting forever.
        pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        int r = poll(&fd, 1, 200);
        if (r > 0 && (fd.revents & (POLLHUP | POLLERR)))
          return;
        // A timeout or an error from poll goes round again, which rechecks the broken flag at
        // least every 200 ms.
        if (r <= 0 || broken)
          continue;
      }
      XEvent event;
      XNextEvent(display, &event);
      switch (event.type) {
      case Expose:
        // Only the last Expose of a series redraws, so a burst of exposures draws once.
        if (event.xexpose.count == 0)
          draw();
        break;
      case MapNotify: {
        // No window manager may give the focus; take it for Enter and Escape.
        XErrorTrap trap(display);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        trap.check();
        break;
      }
      case KeyPress: {
        // Index 0 is the unshifted keysym, so modifiers don't change which key closes the dialog.
        KeySym sym = XLookupKeysym(&event.xkey, 0);
        done = sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape;
        break;
      }
      case ButtonRelease:
        // Only a left-button release inside the button's rectangle closes the dialog.
        done = event.xbutton.button == Button1 && event.xbutton.x >= button_x &&
               event.xbutton.x < button_x + BUTTON_WIDTH && event.xbutton.y >= button_y &&
               event.xbutton.y < button_y + BUTTON_HEIGHT;
        break;
      case ClientMessage:
        done = event.xclient.message_type == wm_protocols &&
               static_cast<Atom>(event.xclient.data.l[0]) == wm_delete;
        break;
      case DestroyNotify:
        if (event.xdestroywindow.window == window) {
          // Cleared so the destructor doesn't destroy a window that is already gone.
          window = 0;
          done = true;
        }
        break;
      default:
        break;
      }
    }
  }

private:
  ::Display *display;
  std::vector<std::string> lines;
  XFontStruct *font = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
  Atom wm_delete = 0, wm_protocols = 0;
  int width = 0, height = 0, button_x = 0, button_y = 0;

  void draw() {
    // Baseline of the first line; each next line is one font height lower.
    int y = MARGIN + font->ascent;
    for (const std::string &l : lines) {
      XDrawString(display, window, gc, MARGIN, y, l.data(), static_cast<int>(l.size()));
      y += font->ascent + font->descent;
    }
    XDrawRectangle(display, window, gc, button_x, button_y, BUTTON_WIDTH - 1, BUTTON_HEIGHT - 1);
    static const char ok[] = "OK";
    int w = XTextWidth(font, ok, 2);
    XDrawString(display, window, gc, button_x + (BUTTON_WIDTH - w) / 2,
                button_y + (BUTTON_HEIGHT + font->ascent - font->descent) / 2, ok, 2);
    XFlush(display);
  }
};

} // namespace

bool ErrorDialog::report_uncaught_exception(const std::exception &error) {
  std::string text = make_text(error);
  // The user reads the report on the desktop, not in a game's video mode.
  restore_switched_modes();
  // Installed before opening, so X errors are recorded rather than ending the process.
  XErrorTrap::install_handler();
  ::Display *display = open_display(nullptr);
  if (!display)
    return false;
  bool broken = false;
  XSetIOErrorExitHandler(display, note_broken, &broken);
  bool shown;
  {
    DialogWindow dialog(display, text);
    shown = dialog.create(text);
    if (shown)
      dialog.run(broken);
    // A connection lost while the dialog ran still counts as shown.
    if (broken)
      shown = true;
  }
  // Closed only after the dialog's block has ended, because its destructor still frees the window,
  // GC and font on this connection.
  XCloseDisplay(display);
  return shown;
}

} // namespace Graphics
} // namespace Kvt
