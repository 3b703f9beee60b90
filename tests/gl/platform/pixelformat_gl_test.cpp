// Pixel formats against a real context: the extensions they need, the float
// depth format, and that GL takes each format as we name it.

#include "gl/platform/pixelformat.h"
#include "core/lexicalconverter.h"
#include "gl/platform/except.h"

#include "glcontext_environment.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <string>

using namespace Kvt::GL;
namespace Gfx = Kvt::Graphics;

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::GLContextEnvironment);

// Every sized format the engine names, so each is checked both for availability and for GL
// allocating it under its own name.
const PixelFormat sized_formats[] = {R8,      R16F,    R32F,       RG8,       RG16F,           RG32F,        RGB8,
                                     RGB16F,  RGB32F,  RGBA8,      RGBA16F,   RGBA32F,         LUMINANCE8,   LUMINANCE8_ALPHA8,
                                     SRGB8,   SRGB8_ALPHA8, SLUMINANCE8, SLUMINANCE8_ALPHA8, DEPTH_COMPONENT16,
                                     DEPTH_COMPONENT24, DEPTH_COMPONENT32, DEPTH_COMPONENT32F};

std::string name(PixelFormat fmt) { return Kvt::lexical_cast<std::string>(fmt); }

// Allocates a 1x1 texture of the storage format and returns GL's error.
GLenum allocate(PixelFormat storage) {
  // Drains errors left by earlier calls, so the error read after glTexImage2D belongs to that call
  // alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  PixelFormat base = get_base_pixelformat(storage);
  // Pixel data is handed over in a plain format of the same components.
  GLenum upload = base == DEPTH_COMPONENT ? GL_DEPTH_COMPONENT : static_cast<GLenum>(base);
  glTexImage2D(GL_TEXTURE_2D, 0, storage, 1, 1, 0, upload, GL_UNSIGNED_BYTE, nullptr);
  GLenum error = glGetError();
  GLint internal = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &tex);
  // When GL accepted the call, it must also report the exact internal format that was requested; a
  // substituted format is a failure even without a GL error.
  if (error == GL_NO_ERROR && static_cast<GLenum>(internal) != storage)
    ADD_FAILURE() << name(storage) << " stored as " << std::hex << internal;
  return error;
}

} // namespace

// The default environment context must offer every unsized and sized format, so
// require_pixelformat throws for none of them.
TEST(PixelFormatGL, EveryFormatIsAvailableOnThisContext) {
  const PixelFormat unsized[] = {STENCIL_INDEX, DEPTH_COMPONENT, RED,  RGB,          RGBA,      LUMINANCE,       LUMINANCE_ALPHA,
                                 BGR,           BGRA,            RG,   SRGB,         SRGB_ALPHA, SLUMINANCE_ALPHA, SLUMINANCE};
  for (PixelFormat fmt : unsized)
    EXPECT_NO_THROW(require_pixelformat(fmt)) << name(fmt);
  for (PixelFormat fmt : sized_formats)
    EXPECT_NO_THROW(require_pixelformat(fmt)) << name(fmt);
}

// On this context, unlike with GL_ARB_depth_buffer_float switched off, the 32-bit depth default
// and size 4 both resolve to the float depth format.
TEST(PixelFormatGL, DepthOf32BitsIsFloat) {
  for (PixelFormat fmt : {DEPTH_COMPONENT, DEPTH_COMPONENT16, DEPTH_COMPONENT24, DEPTH_COMPONENT32, DEPTH_COMPONENT32F}) {
    EXPECT_EQ(get_sized_pixelformat(fmt), DEPTH_COMPONENT32F) << name(fmt);
    EXPECT_EQ(get_sized_pixelformat(fmt, 4), DEPTH_COMPONENT32F) << name(fmt);
  }
}

TEST(PixelFormatGL, GLAcceptsEverySizedFormat) {
  for (PixelFormat fmt : sized_formats)
    EXPECT_EQ(allocate(fmt), static_cast<GLenum>(GL_NO_ERROR)) << name(fmt);
}

// A padded image goes up with four components into three-component storage:
// GL drops the padding, and reads back opaque.
TEST(PixelFormatGL, PaddedImagesLoseTheirPadding) {
  struct Case {
    Gfx::PixelFormat layout;
    bool srgb;
  } cases[] = {{Gfx::RGBX, false}, {Gfx::RGBX, true}, {Gfx::BGRX, false}};
  for (const Case &c : cases) {
    std::string context = std::to_string(c.layout) + (c.srgb ? " srgb" : "");
    PixelFormat upload = pixelformat_from_graphics(c.layout);
    PixelFormat storage = pixelformat_from_graphics(c.layout, c.srgb);
    // Both formats are required before uploading, so a context lacking them fails here with an
    // exception rather than with a GL error.
    require_pixelformat(upload);
    require_pixelformat(storage);
    const unsigned char pixels[8] = {10, 20, 30, 77, 40, 50, 60, 88};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Byte alignment for both unpack and pack matches the tight 2x1 layout of pixels and back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, storage, 2, 1, 0, upload, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << context;
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    // Storage must be the unsized three-component form, GL_RGB or GL_SRGB, which shows that the
    // padding byte was dropped.
    EXPECT_EQ(static_cast<GLenum>(internal), static_cast<GLenum>(c.srgb ? GL_SRGB : GL_RGB)) << context;
    unsigned char back[8] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    bool bgr = c.layout == Gfx::BGRX;
    for (unsigned p = 0; p < 2; ++p) {
      const unsigned char *in = pixels + 4 * p;
      // The expected readback swaps the first and third bytes for BGRX and replaces the padding
      // with 255. For example, BGRX pixel 0 {10, 20, 30, 77} reads back {30, 20, 10, 255}, and
      // each component may differ by 1.
      unsigned char want[4] = {bgr ? in[2] : in[0], in[1], bgr ? in[0] : in[2], 255};
      for (unsigned i = 0; i < 4; ++i)
        EXPECT_NEAR(back[4 * p + i], want[i], 1) << context << " pixel " << p << " component " << i;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &tex);
  }
}
