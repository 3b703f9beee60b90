#ifndef KVT_GRAPHICS_X11_WINDOWPRIVATE_H
#define KVT_GRAPHICS_X11_WINDOWPRIVATE_H

#include "graphics/window.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace Kvt {
namespace Graphics {

struct Window::Private {
  ::Display *display = nullptr;
  ::Window handle = 0;
  // The frame buffer configuration the window's visual comes from; null
  // when the server has no GLX.
  GLXFBConfig fbconfig = nullptr;
  Colormap colormap = 0;
  XIC input_context = nullptr;
  Cursor blank_cursor = 0;
  bool cursor_in_client = false;
  bool cursor_visible = true;
  // Where the server last said the window was; a configure event that
  // changes these is a move or a resize, whoever asked for it.
  int known_x = 0, known_y = 0;
  unsigned known_width = 0, known_height = 0;
  // Set when the server reports the window destroyed by someone else: the
  // handle then names nothing, and is never destroyed again.
  bool lost = false;
};

} // namespace Graphics
} // namespace Kvt

#endif
