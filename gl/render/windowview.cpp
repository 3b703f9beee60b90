/*
 * Shows a View on a window. The constructor sizes the target's viewport to the window and
 * subscribes to its resize signal, so the viewport and the cameras' aspect ratios follow the
 * window. render draws and swaps in one call; draw and present split that, with draw blocking
 * until GL has completed the frame.
 */
#include "gl/render/windowview.h"

#include "gl/objects/framebuffer.h"
#include "gl/render/camera.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <GL/gl.h>

namespace Kvt {
namespace GL {

WindowView::WindowView(Graphics::Window &w, Graphics::GLContext &c) : window(w), context(c) {
  window.signal_resize.connect(sigc::mem_fun(*this, &WindowView::window_resized));
  // The viewport starts at the window's current size; later sizes arrive through window_resized.
  target.set_viewport(0, 0, window.get_width(), window.get_height());
}

unsigned WindowView::get_width() const { return window.get_width(); }

unsigned WindowView::get_height() const { return window.get_height(); }

void WindowView::render() {
  View::render();
  context.swap_buffers();
}

void WindowView::draw() {
  View::render();
  // Drawing queued for the swap would be done after whatever waits before
  // it.
  glFinish();
}

void WindowView::present() { context.swap_buffers(); }

void WindowView::window_resized(unsigned width, unsigned height) {
  target.set_viewport(0, 0, width, height);
  if (camera)
    fit_aspect_ratio(*camera, width, height);
  // Synced cameras are fitted like the view's own camera, so they keep the window's aspect ratio
  // too.
  for (Camera *c : synced_cameras)
    fit_aspect_ratio(*c, width, height);
}

} // namespace GL
} // namespace Kvt
