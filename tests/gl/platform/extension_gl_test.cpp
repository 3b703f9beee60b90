// Detection and entry points on a real context. Every case opens its own
// display, window and context in a child process, since the answers are fixed
// once per process.

#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include "isolated.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace GLP = Kvt::GL;

// Runs report in a forked child after exporting env and opening a 64×64 window and a GL context
// built with options, so every variable is set before that process's first GL query. The child's
// text, or run_isolated's failure text, comes back.
std::string in_context(std::vector<std::pair<const char *, const char *>> env, const std::function<std::string()> &report,
                       Kvt::Graphics::GLOptions options = Kvt::Graphics::GLOptions()) {
  return KvtTest::run_isolated([&]() -> std::string {
    for (auto &[name, value] : env)
      setenv(name, value, 1);
    Kvt::Graphics::Display display;
    Kvt::Graphics::Window window(display, 64, 64, false);
    Kvt::Graphics::GLContext context(window, options);
    return report();
  });
}

// Joins major and minor as plain integers, so a GLSL version with minor 30 reads "1.30".
std::string version_text(const GLP::Version &v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor);
}

// The context's own answer, asked without our detection.
std::string context_version() {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return std::to_string(major) + "." + std::to_string(minor);
}

// Every test calls this first and skips when DISPLAY is unset, since no window can be opened
// without it.
bool skip_without_display() {
  return !std::getenv("DISPLAY");
}

} // namespace

TEST(ContextDetection, VersionsAndExtensionsOfTheContext) {
  if (skip_without_display())
    GTEST_SKIP() << "no display";
  // Each mismatch appends a note ending in "; ", so one comparison with "ok" reports every failure
  // in the child at once.
  std::string out = in_context({}, [] {
    std::string result;
    if (version_text(GLP::get_gl_version()) != context_version())
      result += "GL version " + version_text(GLP::get_gl_version()) + " vs " + context_version() + "; ";
    std::string glsl = reinterpret_cast<const char *>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    // Only the first four characters are compared, so a driver string such as "4.60" followed by
    // more text matches version_text's "4.60".
    if (glsl.compare(0, 4, version_text(GLP::get_glsl_version())) != 0)
      result += "GLSL version " + version_text(GLP::get_glsl_version()) + " vs " + glsl + "; ";
    if (!GLP::is_compatibility_profile())
      result += "not a compatibility profile; ";
    // Every name the context lists is supported, and nothing else.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    // glGetStringi is fetched through the layer's own get_proc_address, so this loop exercises
    // that lookup too.
    auto get_stringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(GLP::get_proc_address("glGetStringi"));
    for (GLint i = 0; i < count; ++i) {
      const char *name = reinterpret_cast<const char *>(get_stringi(GL_EXTENSIONS, i));
      if (!GLP::is_supported(name))
        result += std::string(name) + " not supported; ";
    }
    // Fewer than 50 listed names counts as a failure; it is a floor for a real context, not an
    // exact count.
    if (count < 50)
      result += "only " + std::to_string(count) + " extensions; ";
    // GL_KVT_legacy_features must be refused by name although its Extension object is CORE below:
    // is_supported answers for what the context lists.
    if (GLP::is_supported("GL_KVT_legacy_features") || GLP::is_supported("GL_NO_such_extension"))
      result += "an unlisted name is supported; ";
    // Each object must both convert to true and report CORE on this compatibility context,
    // including the KVT_ ones no context lists.
    for (const GLP::Extension *ext : {&GLP::ARB_direct_state_access, &GLP::ARB_shader_objects,
                                      &GLP::EXT_framebuffer_object, &GLP::KVT_legacy_features,
                                      &GLP::ARB_vertex_array_object, &GLP::KVT_primitive_restart})
      if (!*ext || ext->get_support() != GLP::CORE)
        result += std::string(ext->get_name()) + " not CORE; ";
    return result.empty() ? "ok" : result;
  });
  EXPECT_EQ(out, "ok");
}

TEST(ContextDetection, LoadedEntryPointsDrawAndRead) {
  if (skip_without_display())
    GTEST_SKIP() << "no display";
  std::string out = in_context({}, [] {
    using namespace Kvt::GL;
    std::string result;
    // Require throws unsupported_extension when its extension is missing, as DisabledExtensions
    // shows, so the framebuffer pointers are called only when it is present.
    Require fbo(EXT_framebuffer_object);
    // Clear an off-screen colour buffer through the loaded framebuffer
    // functions and read it back.
    GLuint framebuffer = 0, renderbuffer = 0;
    Kvt::GL::glGenFramebuffers(1, &framebuffer);
    Kvt::GL::glGenRenderbuffers(1, &renderbuffer);
    Kvt::GL::glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    Kvt::GL::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
    Kvt::GL::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    Kvt::GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    if (Kvt::GL::glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      result += "framebuffer incomplete; ";
    glViewport(0, 0, 16, 16);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // A scissored second clear, so the read-back tells places apart.
    glEnable(GL_SCISSOR_TEST);
    // The scissor box covers 8 to 15 on both axes, so the read at (12,12) falls inside it and
    // (2,2) outside.
    glScissor(8, 8, 8, 8);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    unsigned char low[4] = {}, high[4] = {};
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, low);
    glReadPixels(12, 12, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, high);
    // 0.2, 0.4 and 0.6 scaled to 255 give 51, 102 and 153; a difference of one allows for
    // rounding.
    if (std::abs(low[0] - 51) > 1 || std::abs(low[1] - 102) > 1 || std::abs(low[2] - 153) > 1 || low[3] != 255)
      result += "wrong cleared colour; ";
    if (high[0] != 255 || high[1] != 0 || high[2] != 0)
      result += "wrong scissored colour; ";

    // A buffer written and read back through direct state access.
    Require dsa(ARB_direct_state_access);
    Require vbo(ARB_vertex_buffer_object);
    GLuint buffer = 0;
    Kvt::GL::glCreateBuffers(1, &buffer);
    const int data[4] = {7, -3, 1 << 20, 42};
    Kvt::GL::glNamedBufferData(buffer, sizeof(data), data, GL_STATIC_DRAW);
    int back[4] = {};
    // Offset 4 and size 8 bytes select the second and third ints, −3 and 1 << 20, given 4-byte
    // int.
    Kvt::GL::glGetNamedBufferSubData(buffer, 4, 8, back);
    if (back[0] != -3 || back[1] != (1 << 20))
      result += "buffer contents differ; ";
    Kvt::GL::glDeleteBuffers(1, &buffer);

    // The legacy pointers reach the fixed-function state.
    Require legacy(KVT_legacy_features);
    // This is the loaded pointer; reading the mode back through plain glGetIntegerv shows the call
    // reached the context.
    Kvt::GL::glMatrixMode(GL_PROJECTION);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    if (mode != GL_PROJECTION)
      result += "matrix mode not set; ";
    Kvt::GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Kvt::GL::glDeleteFramebuffers(1, &framebuffer);
    Kvt::GL::glDeleteRenderbuffers(1, &renderbuffer);
    // GL keeps an error flag until it is read, so this one check catches an error from any earlier
    // step.
    if (glGetError() != GL_NO_ERROR)
      result += "GL error; ";
    return result.empty() ? "ok" : result;
  });
  EXPECT_EQ(out, "ok");
}

TEST(ContextDetection, DisabledExtensions) {
  if (skip_without_display())
    GTEST_SKIP() << "no display";
  // The list is tab-separated, and ARB_texture_rg stays off it to show that only the named
  // extensions are switched off.
  std::string out = in_context({{"KVTGL_DISABLE_EXTENSIONS", "GL_ARB_vertex_array_object\tGL_ARB_texture_storage"}}, [] {
    using namespace Kvt::GL;
    std::string result = std::string(ARB_vertex_array_object ? "yes" : "no") + " " +
                         (ARB_texture_storage ? "yes" : "no") + " " +
                         (is_supported("GL_ARB_texture_storage") ? "yes" : "no");
    // Runs twice: a static local whose initialiser throws is not marked initialised, so the second
    // pass builds the Require again and throws again, giving the name twice.
    for (int i = 0; i < 2; ++i) {
      try {
        static Require storage(ARB_texture_storage);
        result += " required";
      } catch (const unsupported_extension &e) {
        result += std::string(" ") + e.what();
      }
    }
    result += std::string(" ") + (ARB_texture_rg ? "yes" : "no");
    return result;
  });
  EXPECT_EQ(out, "no no no GL_ARB_texture_storage GL_ARB_texture_storage yes");
}

TEST(ContextDetection, ForcedVersions) {
  if (skip_without_display())
    GTEST_SKIP() << "no display";
  // Forcing 3.0 is expected to drop KVT_primitive_restart while KVT_legacy_features stays.
  std::string out = in_context({{"KVTGL_FORCE_VERSION", "3.0"}, {"KVTGL_FORCE_GLSL_VERSION", "1.30"}}, [] {
    using namespace Kvt::GL;
    return version_text(get_gl_version()) + " " + version_text(get_glsl_version()) + " " +
           (KVT_primitive_restart ? "restart" : "no-restart") + " " +
           (ARB_uniform_buffer_object ? "ubo" : "no-ubo") + " " + (KVT_legacy_features ? "legacy" : "no-legacy");
  });
  // Uniform buffers are listed by the context, which outranks the lowered version.
  EXPECT_EQ(out, "3.0 1.30 no-restart ubo legacy");
  // A forced version above the context's own is expected to be ignored.
  std::string higher = in_context({{"KVTGL_FORCE_VERSION", "9.9"}}, [] {
    return version_text(Kvt::GL::get_gl_version()) == context_version() ? std::string("unchanged")
                                                                          : version_text(Kvt::GL::get_gl_version());
  });
  EXPECT_EQ(higher, "unchanged");
}

TEST(ContextDetection, CoreProfile) {
  if (skip_without_display())
    GTEST_SKIP() << "no display";
  // On a forward-compatible 3.3 context the legacy extensions and their pointers are expected
  // absent, while ARB_vertex_array_object remains.
  Kvt::Graphics::GLOptions options;
  options.gl_version_major = 3;
  options.gl_version_minor = 3;
  options.forward_compatible = true;
  std::string out = in_context({}, [] {
    using namespace Kvt::GL;
    std::string result = is_compatibility_profile() ? "compatibility" : "core";
    result += std::string(" ") + (KVT_legacy_features ? "legacy" : "no-legacy") + " " +
              (KVT_clipping ? "clipping" : "no-clipping") + " " +
              (Kvt::GL::glMatrixMode ? "loaded" : "null") + " " + (ARB_vertex_array_object ? "vao" : "no-vao");
    return result;
  }, options);
  EXPECT_EQ(out, "core no-legacy no-clipping null vao");
}
