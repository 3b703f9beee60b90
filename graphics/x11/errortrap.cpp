#include "graphics/x11/errortrap.h"

namespace Kvt {
namespace Graphics {

namespace {
XErrorTrap *innermost = nullptr;
bool installed = false;
} // namespace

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
