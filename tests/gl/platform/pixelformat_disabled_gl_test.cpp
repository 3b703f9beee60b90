// Pixel formats on a context whose float textures and float depth buffers are
// switched off through the environment.

#include "gl/platform/pixelformat.h"
#include "core/lexicalconverter.h"
#include "gl/platform/except.h"

#include "glcontext_environment.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kvt::GL;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::GLContextEnvironment(
    KvtTest::GLContextEnvironment::Settings{{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_texture_float\tGL_ARB_depth_buffer_float"}}));

std::string name(PixelFormat fmt) { return Kvt::lexical_cast<std::string>(fmt); }

} // namespace

// With both extensions switched off by the global environment, each float format must throw an
// unsupported_extension whose text is exactly the extension name, and every format with a null
// entry must pass.
TEST(PixelFormatDisabled, MissingExtensionIsNamedOnEveryCall) {
  struct Case {
    PixelFormat fmt;
    const char *missing; // null: available
  } cases[] = {
      {R16F, "GL_ARB_texture_float"},   {RG32F, "GL_ARB_texture_float"},   {RGB16F, "GL_ARB_texture_float"},
      {RGBA32F, "GL_ARB_texture_float"}, {DEPTH_COMPONENT32F, "GL_ARB_depth_buffer_float"},
      {R8, nullptr},  {RG, nullptr}, {RGB, nullptr}, {RGBA8, nullptr}, {LUMINANCE8, nullptr}, {SRGB8_ALPHA8, nullptr},
      {DEPTH_COMPONENT32, nullptr}, {DEPTH_COMPONENT, nullptr}, {STENCIL_INDEX, nullptr}, {BGRA, nullptr},
  };
  // Twice: a failed requirement is checked again rather than remembered.
  for (int round = 0; round < 2; ++round)
    for (const Case &c : cases) {
      // Labels each failure with the format and the round, since the second round must behave
      // exactly like the first.
      std::string context = name(c.fmt) + " round " + std::to_string(round);
      if (!c.missing) {
        EXPECT_NO_THROW(require_pixelformat(c.fmt)) << context;
        continue;
      }
      // A call that returns normally is itself a failure; any exception other than
      // unsupported_extension escapes and fails the test.
      try {
        require_pixelformat(c.fmt);
        ADD_FAILURE() << context << ": nothing thrown";
      } catch (const unsupported_extension &e) {
        EXPECT_EQ(std::string(e.what()), c.missing) << context;
      }
    }
}

// With GL_ARB_depth_buffer_float off, every depth format asked for its default size or for size 4
// must become the fixed-point DEPTH_COMPONENT32, not the float form.
TEST(PixelFormatDisabled, DepthOf32BitsIsFixedPoint) {
  for (PixelFormat fmt : {DEPTH_COMPONENT, DEPTH_COMPONENT16, DEPTH_COMPONENT24, DEPTH_COMPONENT32, DEPTH_COMPONENT32F}) {
    EXPECT_EQ(get_sized_pixelformat(fmt), DEPTH_COMPONENT32) << name(fmt);
    EXPECT_EQ(get_sized_pixelformat(fmt, 4), DEPTH_COMPONENT32) << name(fmt);
  }
}
