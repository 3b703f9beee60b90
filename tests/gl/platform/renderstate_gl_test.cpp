// Render-state objects on a real context: what GL holds after binds and
// unbinds. State changed behind an object's back shows which calls it skipped.

#include "gl/platform/blend.h"
#include "gl/platform/cullface.h"
#include "gl/platform/depthtest.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"
#include "gl/platform/pixelstore.h"
#include "gl/platform/scissortest.h"

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include "isolated.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Kvt::GL;

// Runs body inside KvtTest::run_isolated. It first exports each env pair with overwrite on, then
// creates the display, a 64 by 64 window and a GL context, so the context already sees those
// variables when it is made. The three objects are locals of the lambda and live exactly as long
// as the call to body, whose string becomes the result.
std::string in_context(std::vector<std::pair<const char *, const char *>> env, const std::function<std::string()> &body) {
  return KvtTest::run_isolated([&]() -> std::string {
    for (auto &[name, value] : env)
      setenv(name, value, 1);
    Kvt::Graphics::Display display;
    Kvt::Graphics::Window window(display, 64, 64, false);
    Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
    return body();
  });
}

// Appends "<what> is <value>, not <expected>; " when GL holds another value.
void check(std::string &out, const char *what, int value, int expected) {
  // Only a mismatch writes anything, so a body whose checks all pass leaves out empty. Example:
  // GL_BLEND read as 0 where 1 was wanted appends "GL_BLEND is 0, not 1; ".
  if (value != expected)
    out += std::string(what) + " is " + std::to_string(value) + ", not " + std::to_string(expected) + "; ";
}

// #name turns the GL constant into its own label for the message, get_i reads the integer state
// back, and the cast lets enum constants be compared with that int.
#define CHECK_I(out, name, expected) check(out, #name, get_i(name), static_cast<int>(expected))

} // namespace

// Checks pile up in r instead of failing at once. A single EXPECT_EQ at the end then shows every
// mismatch from the context run, and the body returns "ok" only when r stayed empty.
TEST(RenderStateGL, BlendDepthScissorCull) {
  // A real window needs a display server; without one the test is skipped, not failed.
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";
  std::string out = in_context({}, [] {
    std::string r;
    // Binding the shared alpha preset enables blending and sends its factors and equation, all
    // read back below.
    Blend::alpha().bind();
    CHECK_I(r, GL_BLEND, 1);
    CHECK_I(r, GL_BLEND_SRC_RGB, GL_SRC_ALPHA);
    CHECK_I(r, GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA);
    CHECK_I(r, GL_BLEND_EQUATION_RGB, GL_FUNC_ADD);
    // Bound again: nothing sent, so what was changed behind its back stays.
    glDisable(GL_BLEND);
    Blend::alpha().bind();
    CHECK_I(r, GL_BLEND, 0);
    // Switching to another object does send state: additive re-enables the blending that was
    // switched off behind alpha's back.
    Blend::additive().bind();
    CHECK_I(r, GL_BLEND, 1);
    CHECK_I(r, GL_BLEND_SRC_RGB, GL_ONE);
    CHECK_I(r, GL_BLEND_DST_RGB, GL_ONE);
    Blend min(MIN, ONE, ONE);
    min.bind();
    CHECK_I(r, GL_BLEND_EQUATION_RGB, GL_MIN);
    // With a blend current, unbind sends the disable.
    Blend::unbind();
    CHECK_I(r, GL_BLEND, 0);
    glEnable(GL_BLEND);
    Blend::unbind(); // nothing current: nothing sent
    CHECK_I(r, GL_BLEND, 1);
    // Brings GL back in line with the tracked state, nothing current and blending off, before the
    // scoped case.
    glDisable(GL_BLEND);
    {
      Blend scoped(SRC_COLOR, DST_COLOR);
      scoped.bind();
      CHECK_I(r, GL_BLEND_SRC_RGB, GL_SRC_COLOR);
    }
    // Destroying the current blend unbinds it.
    CHECK_I(r, GL_BLEND, 0);
    // current() must not keep pointing at the destroyed object.
    if (Blend::current())
      r += "a destroyed blend is current; ";

    // A temporary is destroyed at once, and unbinds with it.
    DepthTest(GREATER, false).bind();
    CHECK_I(r, GL_DEPTH_TEST, 0);
    // Unlike the temporary above, this object outlives the checks, so its state stays sent: test
    // on, GREATER, writes off.
    DepthTest greater(GREATER, false);
    greater.bind();
    CHECK_I(r, GL_DEPTH_TEST, 1);
    CHECK_I(r, GL_DEPTH_FUNC, GL_GREATER);
    CHECK_I(r, GL_DEPTH_WRITEMASK, 0);
    // lequal() turns depth writes back on as well as changing the compare function.
    DepthTest::lequal().bind();
    CHECK_I(r, GL_DEPTH_FUNC, GL_LEQUAL);
    CHECK_I(r, GL_DEPTH_WRITEMASK, 1);
    DepthTest keep(ALWAYS, false);
    keep.bind();
    // Unbinding turns the test off and also sets the write mask back to 1, though keep had writes
    // off.
    DepthTest::unbind();
    CHECK_I(r, GL_DEPTH_TEST, 0);
    CHECK_I(r, GL_DEPTH_WRITEMASK, 1);

    // Arguments are left, bottom, width, height, as the read-back of GL_SCISSOR_BOX below shows.
    ScissorTest box(3, 4, 20, 10);
    box.bind();
    CHECK_I(r, GL_SCISSOR_TEST, 1);
    int rect[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, rect);
    check(r, "scissor left", rect[0], 3);
    check(r, "scissor bottom", rect[1], 4);
    check(r, "scissor width", rect[2], 20);
    check(r, "scissor height", rect[3], 10);
    ScissorTest::unbind();
    CHECK_I(r, GL_SCISSOR_TEST, 0);

    CullFace::clockwise().bind();
    CHECK_I(r, GL_CULL_FACE, 1);
    CHECK_I(r, GL_FRONT_FACE, GL_CW);
    CHECK_I(r, GL_CULL_FACE_MODE, GL_BACK);
    // Binding the reverse preset sends the other winding; only the front face is checked here.
    CullFace::clockwise().get_reverse().bind();
    CHECK_I(r, GL_FRONT_FACE, GL_CCW);
    CullFace::unbind();
    CHECK_I(r, GL_CULL_FACE, 0);

    set(GL_DITHER, false);
    // The free helpers set, enable and disable write the capability directly, which is seen by
    // reading GL_DITHER back after each.
    CHECK_I(r, GL_DITHER, 0);
    enable(GL_DITHER);
    CHECK_I(r, GL_DITHER, 1);
    disable(GL_DITHER);
    CHECK_I(r, GL_DITHER, 0);
    // A loose sanity check of get_i on a limit query rather than on state set here.
    if (get_i(GL_MAX_TEXTURE_SIZE) < 1024)
      r += "implausible texture size limit; ";

    // The Require for shader objects is in place before the entry points below are called through
    // Kvt::GL.
    Require shaders(ARB_shader_objects);
    unsigned shader = Kvt::GL::glCreateShader(GL_FRAGMENT_SHADER);
    check(r, "shader type", get_shader_i(shader, GL_SHADER_TYPE), GL_FRAGMENT_SHADER);
    // A shader never given source or compiled reports status 0. A fresh program reports no link
    // and no attached shaders.
    check(r, "compile status", get_shader_i(shader, GL_COMPILE_STATUS), 0);
    unsigned program = Kvt::GL::glCreateProgram();
    check(r, "link status", get_program_i(program, GL_LINK_STATUS), 0);
    check(r, "attached shaders", get_program_i(program, GL_ATTACHED_SHADERS), 0);
    Kvt::GL::glDeleteShader(shader);
    Kvt::GL::glDeleteProgram(program);
    // Catches a GL error flag left by any call above, including the deletes.
    if (glGetError() != GL_NO_ERROR)
      r += "GL error; ";
    return r.empty() ? std::string("ok") : r;
  });
  EXPECT_EQ(out, "ok");
}

TEST(RenderStateGL, PixelStore) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";
  std::string out = in_context({}, [] {
    std::string r;
    // A fresh store is configured while not bound. Until bind, GL keeps its start values of row
    // length 0 and alignment 4.
    PixelStore s;
    s.set_canvas_size(10, 5);
    s.set_origin(1, 2, 3);
    s.set_alignment(1);
    // Not current: nothing sent.
    CHECK_I(r, GL_UNPACK_ROW_LENGTH, 0);
    CHECK_I(r, GL_UNPACK_ALIGNMENT, 4);
    s.bind();
    CHECK_I(r, GL_UNPACK_ROW_LENGTH, 10);
    CHECK_I(r, GL_UNPACK_IMAGE_HEIGHT, 5);
    CHECK_I(r, GL_UNPACK_SKIP_PIXELS, 1);
    CHECK_I(r, GL_UNPACK_SKIP_ROWS, 2);
    CHECK_I(r, GL_UNPACK_SKIP_IMAGES, 3);
    CHECK_I(r, GL_UNPACK_ALIGNMENT, 1);
    // Current: each setter sends its group only.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 99);
    s.set_alignment(2);
    CHECK_I(r, GL_UNPACK_ALIGNMENT, 2);
    CHECK_I(r, GL_UNPACK_ROW_LENGTH, 99);
    // set_canvas_size belongs to a different group and resends row length, replacing the 99.
    s.set_canvas_size(7, 0);
    CHECK_I(r, GL_UNPACK_ROW_LENGTH, 7);
    if (PixelStore::current() != &s)
      r += "the bound store is not current; ";
    {
      PixelStore inner;
      inner.set_alignment(8);
      // BindRestore binds inner for the scope and, on leaving it, brings back the store that was
      // current, so alignment reads 2 again after the block.
      BindRestore<PixelStore> guard(inner);
      CHECK_I(r, GL_UNPACK_ALIGNMENT, 8);
    }
    CHECK_I(r, GL_UNPACK_ALIGNMENT, 2);
    // Unbinding makes the default store current and sends its state, so GL goes back to row length
    // 0 and alignment 4.
    PixelStore::unbind();
    CHECK_I(r, GL_UNPACK_ROW_LENGTH, 0);
    CHECK_I(r, GL_UNPACK_ALIGNMENT, 4);
    if (PixelStore::current() != &PixelStore::default_object())
      r += "the default store is not current after unbind; ";
    {
      PixelStore gone;
      gone.set_canvas_size(33, 0);
      gone.bind();
      CHECK_I(r, GL_UNPACK_ROW_LENGTH, 33);
    }
    // The destroyed store handed over to the default one, which sent its state.
    CHECK_I(r, GL_UNPACK_ROW_LENGTH, 0);
    if (glGetError() != GL_NO_ERROR)
      r += "GL error; ";
    return r.empty() ? std::string("ok") : r;
  });
  EXPECT_EQ(out, "ok");
}

TEST(RenderStateGL, PixelStoreWithoutVolumeTextures) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";
  // Hides GL_EXT_texture3D through the environment, so PixelStore has to work without the volume
  // parameters.
  std::string out = in_context({{"KVTGL_DISABLE_EXTENSIONS", "GL_EXT_texture3D"}}, [] {
    std::string r;
    // Non-default values make any write to the two volume parameters visible.
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 7);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 9);
    PixelStore s;
    s.set_canvas_size(10, 5);
    // A depth origin of 0 is accepted even without the extension.
    s.set_origin(1, 2, 0);
    s.bind();
    // Four parameters only: the volume ones keep what they held.
    CHECK_I(r, GL_UNPACK_ROW_LENGTH, 10);
    CHECK_I(r, GL_UNPACK_SKIP_ROWS, 2);
    CHECK_I(r, GL_UNPACK_IMAGE_HEIGHT, 7);
    CHECK_I(r, GL_UNPACK_SKIP_IMAGES, 9);
    // Done twice, so the second refusal shows the first one left no state that lets it through.
    for (int i = 0; i < 2; ++i) {
      try {
        s.set_origin(0, 0, 1);
        r += "an origin in depth was accepted; ";
      } catch (const unsupported_extension &e) {
        // The comparison result, as 1 or 0, must be 1: what() must be the missing extension's
        // name, and otherwise that text labels the mismatch.
        check(r, e.what(), std::string(e.what()) == "GL_EXT_texture3D", 1);
      }
    }
    return r.empty() ? std::string("ok") : r;
  });
  EXPECT_EQ(out, "ok");
}
