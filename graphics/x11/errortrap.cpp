#include "graphics/x11/errortrap.h"

#include <time.h>

namespace Kvt {
namespace Graphics {

namespace {
XErrorTrap *innermost = nullptr;
bool installed = false;
} // namespace

::Display *open_display(const char *name) {
  long delay_ms = 20;
  for (int attempt = 0;; ++attempt) {
    if (::Display *d = XOpenDisplay(name))
      return d;
    // A name that leads nowhere fails at once every time; give up after about
    // a second in all.
    if (attempt == 6)
      return nullptr;
    timespec t = {0, delay_ms * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
    delay_ms *= 2;
    if (delay_ms > 300)
      delay_ms = 300;
  }
}

void XErrorTrap::install_handler() {
  if (!installed) {
    XSetErrorHandler(&XErrorTrap::handler);
    installed = true;
  }
}

XErrorTrap::XErrorTrap(::Display *d) : display(d), outer(innermost) {
  install_handler();
  // Errors of earlier requests belong to whoever made them.
  XSync(display, False);
  innermost = this;
}

XErrorTrap::~XErrorTrap() {
  XSync(display, False);
  innermost = outer;
}

int XErrorTrap::check() {
  XSync(display, False);
  return code;
}

std::string XErrorTrap::text() const {
  char buffer[256] = "";
  XGetErrorText(display, code, buffer, sizeof(buffer));
  return buffer;
}

int XErrorTrap::handler(::Display *d, XErrorEvent *event) {
  for (XErrorTrap *t = innermost; t; t = t->outer)
    if (t->display == d) {
      if (!t->code)
        t->code = event->error_code;
      break;
    }
  return 0;
}

} // namespace Graphics
} // namespace Kvt
