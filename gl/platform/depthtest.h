#ifndef KVT_GL_PLATFORM_DEPTHTEST_H
#define KVT_GL_PLATFORM_DEPTHTEST_H

#include "gl/platform/bindable.h"
#include "gl/platform/predicate.h"

namespace Kvt {
namespace GL {

// The depth test: GL_DEPTH_TEST on with a comparison and depth writes on or
// off. Unbinding turns depth writes back on.
class DepthTest : public Bindable<DepthTest> {
public:
  DepthTest();
  DepthTest(Predicate compare, bool write);

  void bind() const;
  static void unbind();

  static const DepthTest &lequal();

  bool get_write() const { return write; }
  Predicate get_compare() const { return compare; }

private:
  bool write;
  Predicate compare;
};

} // namespace GL
} // namespace Kvt

#endif
