/*
 * Switches the depth test with a comparison and a depth-write mask, through Bindable's tracking.
 * The default is LESS with writes on.
 */
#include "gl/platform/depthtest.h"

#include <GL/gl.h>

namespace Kvt {
namespace GL {

DepthTest::DepthTest() : write(true), compare(LESS) {}

DepthTest::DepthTest(Predicate compare_, bool write_) : write(write_), compare(compare_) {}

void DepthTest::bind() const {
  if (!set_current(this))
    return;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(compare);
  glDepthMask(write);
}

void DepthTest::unbind() {
  if (!set_current(nullptr))
    return;
  glDisable(GL_DEPTH_TEST);
  // The depth mask stays set after GL_DEPTH_TEST is off and also limits depth clears, so a test
  // bound with writes off would leave them off.
  glDepthMask(GL_TRUE);
}

const DepthTest &DepthTest::lequal() {
  static DepthTest d(LEQUAL, true);
  return d;
}

} // namespace GL
} // namespace Kvt
