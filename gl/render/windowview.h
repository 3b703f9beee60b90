#ifndef KVT_GL_RENDER_WINDOWVIEW_H
#define KVT_GL_RENDER_WINDOWVIEW_H

#include "gl/render/view.h"

namespace Kvt {
namespace Graphics {
class GLContext;
class Window;
} // namespace Graphics

namespace GL {

// The view on a window's own framebuffer: its viewport and the aspect ratio
// of its cameras follow the window's size, and rendering ends with a buffer
// swap. The window and the context must outlive the view.
class WindowView : public View {
public:
  WindowView(Graphics::Window &window, Graphics::GLContext &context);

  unsigned get_width() const override;
  unsigned get_height() const override;
  void render() override;
  // The two halves of render, for a caller that shows a frame at a time of
  // its own: draw renders into the back buffer and returns once the frame
  // is complete, present swaps it onto the window.
  void draw();
  void present();

  // The slot of the window's resize signal.
  void window_resized(unsigned width, unsigned height);

  Graphics::Window &get_window() const { return window; }
  Graphics::GLContext &get_context() const { return context; }

private:
  Graphics::Window &window;
  Graphics::GLContext &context;
};

} // namespace GL
} // namespace Kvt

#endif
