// The view on a real window: another client resizes the window and the
// viewport and the cameras follow once the display has delivered the event;
// rendering clears and swaps, which the window then shows to other clients.

#include <gtest/gtest.h>

#include "gl/render/windowview.h"

#include "gl/objects/framebuffer.h"
#include "gl/render/camera.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"
#include "graphics/x11/windowprivate.h"

#include "../../graphics/x11_helpers.h"
#include "../common/glrecorder.h"

#include <GL/gl.h>

#include <cmath>
#include <memory>

namespace windowview_test {

using Kvt::GL::Camera;
using Kvt::GL::Framebuffer;
using Kvt::GL::Matrix;
using Kvt::GL::WindowView;
using Kvt::Graphics::Display;
using Kvt::Graphics::GLContext;
using Kvt::Graphics::GLOptions;
using Kvt::Graphics::Window;

namespace {

// A server of its own: a window of another test could cover this one and
// change what it shows, and this one grows large enough to cover theirs.
::testing::Environment *const server =
    ::testing::AddGlobalTestEnvironment(new KvtTest::PrivateServerEnvironment);

struct Shown : ::testing::Test {
  std::unique_ptr<Display> display;
  std::unique_ptr<Window> window;
  std::unique_ptr<GLContext> context;
  // A member: the window stays connected to its counter after SetUp.
  int exposes = 0;

  void SetUp() override {
    display = std::make_unique<Display>();
    window = std::make_unique<Window>(*display, 64, 48, false);
    window->signal_expose.connect([this](unsigned, unsigned, unsigned, unsigned, const Window::Event &) { ++exposes; });
    window->show();
    ASSERT_TRUE(KvtTest::pump_until(*display, [&] { return exposes > 0; }, 10000)) << "the window never showed";
    context = std::make_unique<GLContext>(*window, GLOptions());
    ASSERT_TRUE(KvtTest::catch_gl_errors()) << "no debug output to report GL errors";
  }
  void TearDown() override {
    context.reset();
    window.reset();
    display.reset();
  }

  // Resizes the window as another client would and waits for the display
  // to deliver it.
  void resize(unsigned w, unsigned h) {
    KvtTest::Outside out;
    XResizeWindow(out.get(), window->get_private().handle, w, h);
    XSync(out.get(), False);
    ASSERT_TRUE(KvtTest::pump_until(
        *display, [&] { return window->get_width() == w && window->get_height() == h; }, 10000))
        << "no resize to " << w << "x" << h;
  }

  // The colour the window shows at a point, as another client sees it.
  unsigned long shown(int x, int y) {
    glFinish();
    KvtTest::Outside out;
    XImage *image = XGetImage(out.get(), window->get_private().handle, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
      return ~0ul;
    unsigned long p = XGetPixel(image, 0, 0);
    unsigned long rgb = ((p & image->red_mask) ? 0xFF0000ul : 0) | ((p & image->green_mask) ? 0x00FF00ul : 0) |
                        ((p & image->blue_mask) ? 0x0000FFul : 0);
    XDestroyImage(image);
    return rgb;
  }
};

void expect_viewport(int x, int y, int w, int h, const char *what) {
  const Framebuffer::Viewport &v = Framebuffer::system().get_viewport();
  EXPECT_EQ(v.left, x) << what;
  EXPECT_EQ(v.bottom, y) << what;
  EXPECT_EQ(v.width, static_cast<unsigned>(w)) << what;
  EXPECT_EQ(v.height, static_cast<unsigned>(h)) << what;
  GLint gl[4] = {-1, -1, -1, -1};
  glGetIntegerv(GL_VIEWPORT, gl);
  EXPECT_EQ(gl[0], x) << what << ": GL";
  EXPECT_EQ(gl[1], y) << what << ": GL";
  EXPECT_EQ(gl[2], w) << what << ": GL";
  EXPECT_EQ(gl[3], h) << what << ": GL";
}

TEST_F(Shown, FollowsTheWindowsSize) {
  WindowView view(*window, *context);
  EXPECT_EQ(&view.get_window(), window.get());
  EXPECT_EQ(&view.get_context(), context.get());
  EXPECT_EQ(&view.get_target(), &Framebuffer::system());
  EXPECT_EQ(view.get_width(), 64u);
  EXPECT_EQ(view.get_height(), 48u);
  expect_viewport(0, 0, 64, 48, "at construction");

  Camera camera, synced, other;
  view.set_camera(&camera);
  view.synchronize_camera(synced);
  EXPECT_EQ(camera.get_aspect_ratio(), 64.0f / 48.0f);

  resize(1280, 720);
  EXPECT_EQ(view.get_width(), 1280u);
  EXPECT_EQ(view.get_height(), 720u);
  expect_viewport(0, 0, 1280, 720, "after the resize");
  EXPECT_EQ(camera.get_aspect_ratio(), 1280.0f / 720.0f);
  EXPECT_EQ(synced.get_aspect_ratio(), 1280.0f / 720.0f);
  EXPECT_EQ(other.get_aspect_ratio(), 4.0f / 3.0f) << "not the view's";

  // The projection follows too: the image's right edge at the near plane
  // now lies 16:9 off the axis.
  const float h = std::tan(camera.get_field_of_view() / 2) * camera.get_near_clip();
  const Camera::Vector3 edge = camera.project(Camera::Vector3(h * 1280.0f / 720.0f, h, -camera.get_near_clip()));
  EXPECT_NEAR(edge[0], 1.0f, 1e-5f);
  EXPECT_NEAR(edge[1], 1.0f, 1e-5f);

  // A minimised window reports a height of 0: the viewport follows, the
  // cameras keep their shape and stay finite.
  const Matrix before = camera.get_projection_matrix();
  view.window_resized(640, 0);
  expect_viewport(0, 0, 640, 0, "height 0");
  EXPECT_EQ(camera.get_aspect_ratio(), 1280.0f / 720.0f);
  EXPECT_EQ(synced.get_aspect_ratio(), 1280.0f / 720.0f);
  EXPECT_EQ(camera.get_projection_matrix(), before);
  view.window_resized(0, 0);
  EXPECT_EQ(camera.get_projection_matrix(), before);
  view.window_resized(200, 100);
  expect_viewport(0, 0, 200, 100, "restored");
  EXPECT_EQ(camera.get_aspect_ratio(), 2.0f);
  EXPECT_EQ(synced.get_aspect_ratio(), 2.0f);
}

TEST_F(Shown, RenderClearsAndSwaps) {
  WindowView view(*window, *context);
  glClearColor(1, 0, 0, 1);
  view.render();
  EXPECT_EQ(shown(10, 10), 0xFF0000ul) << "red shown after the swap";

  // Without the swap the window keeps showing the last frame.
  glClearColor(0, 0, 1, 1);
  view.View::render();
  EXPECT_EQ(shown(10, 10), 0xFF0000ul) << "still red before the swap";
  view.render();
  EXPECT_EQ(shown(10, 10), 0x0000FFul) << "blue after the swap";
}

TEST_F(Shown, DestroyedViewNoLongerFollows) {
  Camera camera;
  {
    WindowView view(*window, *context);
    view.set_camera(&camera);
  }
  // The resize signal must not reach the view that is gone (AddressSanitizer
  // would see the freed view otherwise).
  resize(300, 100);
  EXPECT_EQ(camera.get_aspect_ratio(), 64.0f / 48.0f);
}

} // namespace
} // namespace windowview_test
