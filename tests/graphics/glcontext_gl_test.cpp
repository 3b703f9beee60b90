/*
 * Runs GLContext against a live X server that is set up as a global test environment. The Shown
 * fixture gives each test a window that is mapped and has been exposed. Each test creates contexts
 * on that window and checks them with GL queries. It also reads the window back through a second X
 * connection. expect_red_frame is the shared end-to-end check: it clears the window to red, reads
 * the back buffer, swaps, and then checks what another client sees.
 */
#include <gtest/gtest.h>

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"
#include "graphics/x11/displayprivate.h"
#include "graphics/x11/windowprivate.h"

#include "x11_helpers.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <cstring>

// Our Display and Window hide Xlib's within this namespace.
namespace glcontext_test {

using Kvt::Graphics::Display;
using Kvt::Graphics::GLContext;
using Kvt::Graphics::GLOptions;
using Kvt::Graphics::Window;
using Kvt::Graphics::WindowOptions;
using Kvt::Graphics::unsupported_gl_mode;

namespace {

::testing::Environment *const server =
    ::testing::AddGlobalTestEnvironment(new KvtTest::PrivateServerEnvironment);

// SetUp shows the window and pumps events until the first expose, so every test draws into a
// mapped window. If pump_until reports failure, the ASSERT aborts the test.
struct Shown : ::testing::Test {
  Display display;
  Window window{display, WindowOptions()};
  int exposes = 0;
  void SetUp() override {
    window.show();
    window.signal_expose.connect([&](unsigned, unsigned, unsigned, unsigned, const Window::Event &) { ++exposes; });
    ASSERT_TRUE(KvtTest::pump_until(display, [&] { return exposes > 0; }));
  }
};

// Clears to red, checks the back buffer, presents it and checks the window.
void expect_red_frame(GLContext &context, const char *name) {
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {};
  glReadBuffer(GL_BACK);
  // Reads the one pixel at (10, 10) from the back buffer before the swap. A failure here therefore
  // points at drawing, not at presenting.
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255) << name;
  EXPECT_EQ(pixel[1], 0) << name;
  EXPECT_EQ(pixel[2], 0) << name;
  context.swap_buffers();
  // Finishes all GL work so that XGetImage below reads the window after the swapped frame has
  // reached it.
  glFinish();
  // What the window now shows, as another client sees it.
  KvtTest::Outside out;
  ::Window handle = context.get_window().get_private().handle;
  XImage *image = XGetImage(out.get(), handle, 10, 10, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr) << name;
  unsigned long shown = XGetPixel(image, 0, 0);
  // Compares through the image's own masks so the check holds for any visual's bit layout: red
  // must be fully on, green and blue fully off.
  EXPECT_EQ(shown & image->red_mask, image->red_mask) << name << " after the swap";
  EXPECT_EQ(shown & (image->green_mask | image->blue_mask), 0u) << name << " after the swap";
  XDestroyImage(image);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
}

// Packs the current context's version as major * 10 + minor, so 3.2 gives 32 and 4.5 gives 45, to
// compare with a requested version. This assumes a minor version below 10.
int gl_version() {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return major * 10 + minor;
}

} // namespace

TEST_F(Shown, DefaultContextIsCurrentAndDraws) {
  GLContext context(window, GLOptions());
  EXPECT_NE(glXGetCurrentContext(), nullptr);
  // The constructor leaves the new context current on this window's X drawable.
  EXPECT_EQ(glXGetCurrentDrawable(), window.get_private().handle);
  ASSERT_NE(glGetString(GL_VERSION), nullptr);
  GLint depth = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  EXPECT_GT(depth, 0);
  GLboolean doublebuffer = GL_FALSE;
  glGetBooleanv(GL_DOUBLEBUFFER, &doublebuffer);
  EXPECT_TRUE(doublebuffer);
  expect_red_frame(context, "default");

  // Resizing the window leaves the context alone.
  GLXContext current = glXGetCurrentContext();
  KvtTest::Outside out;
  // Resizes through a separate connection and pumps until the Window reports the new width. The
  // same GLXContext must still be current afterwards.
  XResizeWindow(out.get(), window.get_private().handle, 300, 200);
  XSync(out.get(), False);
  ASSERT_TRUE(KvtTest::pump_until(display, [&] { return window.get_width() == 300; }));
  EXPECT_EQ(glXGetCurrentContext(), current);
}

TEST_F(Shown, VersionedContexts) {
  struct Case {
    const char *name;
    bool forward;
    unsigned major, minor;
  } cases[] = {{"3.2 forward compatible", true, 3, 2}, {"3.2 with the legacy features", false, 3, 2},
               {"2.1", false, 2, 1}};
  for (const Case &c : cases) {
    GLOptions o;
    o.forward_compatible = c.forward;
    o.gl_version_major = c.major;
    o.gl_version_minor = c.minor;
    GLContext context(window, o);
    // The driver may give a newer version than asked for, so only a lower bound is checked. The
    // 2.1 case skips the flag and profile queries below.
    EXPECT_GE(gl_version(), static_cast<int>(c.major * 10 + c.minor)) << c.name;
    if (c.major >= 3) {
      GLint flags = 0, profile = 0;
      glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
      glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
      EXPECT_EQ((flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) != 0, c.forward) << c.name;
      // A forward compatible request must yield the flag and the core profile bit; any other
      // request must yield the compatibility profile bit.
      EXPECT_EQ(profile, c.forward ? GL_CONTEXT_CORE_PROFILE_BIT : GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << c.name;
    }
    expect_red_frame(context, c.name);
  }
}

TEST_F(Shown, ImpossibleVersionIsUnsupported) {
  GLOptions o;
  o.gl_version_major = 9;
  o.gl_version_minor = 9;
  try {
    GLContext context(window, o);
    // Reaching here means construction succeeded, which fails the test. The catch checks that the
    // message lists every requested option.
    FAIL() << "no exception";
  } catch (const unsupported_gl_mode &e) {
    EXPECT_STREQ(e.what(), "{ .alpha=false, .stencil=false, .doublebuffer=true, .multisample=0, "
                           ".forward_compatible=false, .gl_version=9.9 }");
  }
  // The window can still get a context afterwards.
  GLOptions rich;
  rich.alpha = true;
  rich.stencil = true;
  GLContext context(window, rich);
  GLint stencil = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  EXPECT_GT(stencil, 0);
}

TEST_F(Shown, SwapInterval) {
  GLContext context(window, GLOptions());
  ::Display *dpy = display.get_private().display;
  const char *ext = glXQueryExtensionsString(dpy, display.get_private().screen);
  // Any GLX extension whose name contains _swap_control counts as support. Without it, an interval
  // of 1 must throw a runtime_error naming glXSwapIntervalEXT, while the interval of 0 set just
  // before must not throw.
  bool control = std::strstr(ext, "_swap_control") != nullptr;
  context.set_swap_interval(0);
  if (control) {
    context.set_swap_interval(1);
  } else {
    try {
      context.set_swap_interval(1);
      FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "glXSwapIntervalEXT not found");
    }
  }
}

} // namespace glcontext_test
