#ifndef KVT_GRAPHICS_X11_ERRORTRAP_H
#define KVT_GRAPHICS_X11_ERRORTRAP_H

#include <X11/Xlib.h>

#include <string>

namespace Kvt {
namespace Graphics {

// Collects the X errors of the requests made on one connection during its
// lifetime, so that a failed request can be reported as an exception. The
// process-wide handler that it installs records errors instead of ending
// the process; errors outside any trap are dropped.
// XOpenDisplay that tries again for a moment: a server whose last client has
// just left resets itself and refuses connections meanwhile.
::Display *open_display(const char *name);

class XErrorTrap {
public:
  explicit XErrorTrap(::Display *display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap &) = delete;
  XErrorTrap &operator=(const XErrorTrap &) = delete;

  // Waits for the server to process every request so far, then returns the
  // code of the first error since the trap was set (0: none).
  int check();
  // The server's text for that error.
  std::string text() const;

  // Installs the recording handler (done by every trap; call it once early).
  static void install_handler();

private:
  ::Display *display;
  int code = 0;
  XErrorTrap *outer;

  static int handler(::Display *display, XErrorEvent *event);
};

} // namespace Graphics
} // namespace Kvt

#endif
