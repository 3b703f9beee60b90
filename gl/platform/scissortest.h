#ifndef KVT_GL_PLATFORM_SCISSORTEST_H
#define KVT_GL_PLATFORM_SCISSORTEST_H

#include "gl/platform/bindable.h"

namespace Kvt {
namespace GL {

// The scissor test over a rectangle in window coordinates, origin at the
// bottom left.
class ScissorTest : public Bindable<ScissorTest> {
public:
  ScissorTest();
  ScissorTest(int left, int bottom, int width, int height);

  void bind() const;
  static void unbind();

private:
  int left;
  int bottom;
  int width;
  int height;
};

} // namespace GL
} // namespace Kvt

#endif
