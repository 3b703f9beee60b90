// Luminance storage on a core-profile context, which has no luminance formats
// of its own: emulated storage sampled back through a shader and compared
// with the sRGB transfer function worked out here, and the sRGB form with
// alpha, which a core profile can't hold, refused with what is missing.

#include "texture_helpers.h"

#include "gl/platform/version.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <cmath>

namespace {

using namespace texture_cases;

// A core context of GL 3.2 or later, as the show's platform layer makes one
// on request; every GL error that debug output reports fails the test.
class CoreEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("KVTGL_DISABLE_EXTENSIONS", "", 1);
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GL tests need a display (run under xvfb-run)";
    Kvt::Graphics::GLOptions core;
    core.gl_version_major = 3;
    core.gl_version_minor = 2;
    core.forward_compatible = true;
    display.reset(new Kvt::Graphics::Display);
    window.reset(new Kvt::Graphics::Window(*display, 64, 64, false));
    context.reset(new Kvt::Graphics::GLContext(*window, core));
    ASSERT_TRUE(KvtTest::catch_gl_errors()) << "the context has no debug output to report errors";
    prime_driver();
  }
  // Mesa keeps two small blocks from a process's first draw to the end;
  // that draw is made here with leak checking off, as the other GL tests
  // do, with the vertex array object a core profile draws from.
  static void prime_driver() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    Require arrays(ARB_vertex_array_object);
    GLuint vao = 0;
    Kvt::GL::glGenVertexArrays(1, &vao);
    Kvt::GL::glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
    Kvt::GL::glBindVertexArray(0);
    Kvt::GL::glDeleteVertexArrays(1, &vao);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }

  void TearDown() override {
    context.reset();
    window.reset();
    display.reset();
  }

private:
  std::unique_ptr<Kvt::Graphics::Display> display;
  std::unique_ptr<Kvt::Graphics::Window> window;
  std::unique_ptr<Kvt::Graphics::GLContext> context;
};

::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

// The sRGB decoding of an 8-bit value, as an 8-bit value.
int srgb_to_linear(int v) {
  const double c = v / 255.0;
  const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  return int(std::lround(l * 255.0));
}

// Samples texel centres of a 2D texture into an RGBA8 render target and reads
// them back; a core profile needs a vertex array object bound to draw.
class CoreSampler {
public:
  CoreSampler() {
    Require shaders(ARB_shader_objects);
    Require arrays(ARB_vertex_array_object);
    Require fbo(EXT_framebuffer_object);
    const char *vs = "#version 150 core\n"
                     "void main() {\n"
                     "  gl_Position = vec4(float(gl_VertexID & 1) * 2.0 - 1.0, float(gl_VertexID >> 1) * 2.0 - 1.0, 0, 1);\n"
                     "}\n";
    const char *fs = "#version 150 core\n"
                     "uniform sampler2D tex;\nuniform vec2 uv;\nout vec4 colour;\n"
                     "void main() {\n"
                     "  colour = textureLod(tex, uv, 0.0);\n"
                     "}\n";
    program = link_program(vs, fs, "core sampler");
    Kvt::GL::glGenVertexArrays(1, &vao);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    Kvt::GL::glGenFramebuffers(1, &fbo_name);
    Kvt::GL::glBindFramebuffer(GL_FRAMEBUFFER, fbo_name);
    Kvt::GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    EXPECT_EQ(Kvt::GL::glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    Kvt::GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  ~CoreSampler() {
    Kvt::GL::glDeleteFramebuffers(1, &fbo_name);
    glDeleteTextures(1, &target);
    Kvt::GL::glDeleteVertexArrays(1, &vao);
    Kvt::GL::glDeleteProgram(program);
  }

  Rgba sample(const Texture &tex, float u, float v) {
    tex.bind_to(0, false);
    Kvt::GL::glBindFramebuffer(GL_FRAMEBUFFER, fbo_name);
    glViewport(0, 0, 1, 1);
    Kvt::GL::glBindVertexArray(vao);
    Kvt::GL::glUseProgram(program);
    Kvt::GL::glUniform1i(Kvt::GL::glGetUniformLocation(program, "tex"), 0);
    Kvt::GL::glUniform2f(Kvt::GL::glGetUniformLocation(program, "uv"), u, v);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    Kvt::GL::glUseProgram(0);
    Kvt::GL::glBindVertexArray(0);
    unsigned char px[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    Kvt::GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Texture::unbind_from(0);
    return {px[0], px[1], px[2], px[3]};
  }

private:
  GLuint program = 0, vao = 0, target = 0, fbo_name = 0;
};

TEST(CoreProfileTextures, LuminanceIsEmulatedAndSrgbWithAlphaRefused) {
  ASSERT_FALSE(is_compatibility_profile()) << "the context isn't a core profile";
  ASSERT_TRUE(ARB_texture_rg && ARB_texture_swizzle);
  CoreSampler sampler;
  PixelStore packed;
  packed.set_alignment(1);
  BindRestore<PixelStore> guard(packed);

  // Grey and alpha pairs, and the grey values alone.
  const unsigned char pairs[] = {200, 90, 30, 250, 128, 0, 255, 255};
  const unsigned char greys[] = {200, 30, 128, 255};

  Texture2D la;
  la.set_filter(NEAREST);
  la.storage(LUMINANCE_ALPHA, 4, 1, 1);
  EXPECT_EQ(la.get_swizzle(), Texture::RG_TO_LUMINANCE_ALPHA);
  la.image(0, LUMINANCE_ALPHA, UNSIGNED_BYTE, pairs);
  Texture2D lum;
  lum.set_filter(NEAREST);
  lum.storage(LUMINANCE, 4, 1, 1);
  lum.image(0, LUMINANCE, UNSIGNED_BYTE, greys);
  for (unsigned x = 0; x < 4; ++x) {
    const float u = (x + 0.5f) / 4;
    const int g = pairs[2 * x], a = pairs[2 * x + 1];
    EXPECT_TRUE(near(sampler.sample(la, u, 0.5f), {g, g, g, a})) << "luminance-alpha texel " << x;
    EXPECT_TRUE(near(sampler.sample(lum, u, 0.5f), {greys[x], greys[x], greys[x], 255})) << "luminance texel " << x;
  }

  // sRGB luminance decodes where the context has sRGB red storage.
  if (is_supported("GL_EXT_texture_sRGB_R8")) {
    Texture2D srgb;
    srgb.set_filter(NEAREST);
    srgb.storage(SLUMINANCE8, 4, 1, 1);
    srgb.image(0, LUMINANCE, UNSIGNED_BYTE, greys);
    for (unsigned x = 0; x < 4; ++x) {
      const int l = srgb_to_linear(greys[x]);
      EXPECT_TRUE(near(sampler.sample(srgb, (x + 0.5f) / 4, 0.5f), {l, l, l, 255})) << "sRGB luminance texel " << x;
    }
  }

  // With alpha there is no storage for it: refused at the storage, with the
  // extension that would hold it and why.
  for (PixelFormat fmt : {SLUMINANCE_ALPHA, SLUMINANCE8_ALPHA8}) {
    Texture2D srgb_la;
    try {
      srgb_la.storage(fmt, 4, 1, 1);
      ADD_FAILURE() << "sRGB luminance-alpha storage was taken on a core profile";
    } catch (const unsupported_extension &e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("GL_ARB_compatibility (sRGB luminance with alpha", 0), 0u) << what;
    }
    EXPECT_EQ(srgb_la.get_width(), 0u) << "the refused storage was kept";
  }
}

} // namespace
