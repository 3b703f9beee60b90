#ifndef KVT_GRAPHICS_GLCONTEXT_H
#define KVT_GRAPHICS_GLCONTEXT_H

#include "core/noncopyable.h"

#include <sigc++/trackable.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace Kvt {
namespace Graphics {

class Display;
class Window;

// What a GL context must offer.
struct GLOptions {
  bool alpha = false;
  bool stencil = false;
  bool doublebuffer = true;
  unsigned multisample = 0; // only reported in messages
  bool forward_compatible = false;
  // Major 0: no particular version.
  unsigned gl_version_major = 0;
  unsigned gl_version_minor = 0;
};

// The system can't make a context with these options; the message lists them.
class unsupported_gl_mode : public std::runtime_error {
public:
  explicit unsupported_gl_mode(const GLOptions &options);
};

// The attribute list (0-terminated) of a context created for a version or
// forward compatibility; empty when the plain creation serves. A versioned
// context that isn't forward compatible asks for the compatibility profile
// from 3.2 on, since the engine uses legacy features.
std::vector<int> context_attributes(const GLOptions &options);

// The OpenGL context of a window, current on the creating thread from
// construction on. Destroy it before its window.
class GLContext : private NonCopyable, public sigc::trackable {
public:
  struct Private;

  GLContext(Window &window, const GLOptions &options);
  ~GLContext();

  // Frames per swap (0: no wait). Without any swap control an interval of 0
  // is what the system does anyway; another one throws std::runtime_error
  // "glXSwapIntervalEXT not found".
  void set_swap_interval(int interval);
  void swap_buffers();
  void window_resized(unsigned width, unsigned height);

  Display &get_display() const { return display; }
  Window &get_window() const { return window; }

private:
  Display &display;
  Window &window;
  std::unique_ptr<Private> priv;
};

} // namespace Graphics
} // namespace Kvt

#endif
