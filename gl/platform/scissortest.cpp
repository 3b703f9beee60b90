/*
 * Enables the scissor test and sets its rectangle on bind, and disables the test on unbind; GL is
 * called only when set_current reports a change.
 */
#include "gl/platform/scissortest.h"

#include <GL/gl.h>

namespace Kvt {
namespace GL {

ScissorTest::ScissorTest() : left(0), bottom(0), width(1), height(1) {}

ScissorTest::ScissorTest(int left_, int bottom_, int width_, int height_)
    : left(left_), bottom(bottom_), width(width_), height(height_) {}

void ScissorTest::bind() const {
  if (!set_current(this))
    return;
  glEnable(GL_SCISSOR_TEST);
  glScissor(left, bottom, width, height);
}

void ScissorTest::unbind() {
  if (set_current(nullptr))
    glDisable(GL_SCISSOR_TEST);
}

} // namespace GL
} // namespace Kvt
