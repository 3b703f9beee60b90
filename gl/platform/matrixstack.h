#ifndef KVT_GL_PLATFORM_MATRIXSTACK_H
#define KVT_GL_PLATFORM_MATRIXSTACK_H

#include "gl/platform/matrix.h"

#include <vector>

namespace Kvt {
namespace GL {

// A stack of matrices, never empty. Tied to a GL matrix mode, it loads its top
// into the fixed-function pipeline whenever the top changes (which requires
// GL_KVT_legacy_features); with mode 0 it is a plain container.
class MatrixStack {
public:
  // Mode 0, room for 32 matrices, the identity on top.
  MatrixStack();
  // GL_MODELVIEW (room for 32) or GL_PROJECTION (room for 4); no GL call.
  explicit MatrixStack(unsigned mode);
  virtual ~MatrixStack() = default;

  const Matrix &top() const { return matrices.back(); }
  // A copy of the top; GL already holds that matrix.
  void push();
  // Throws Kvt::GL::stack_underflow "MatrixStack::pop()" at the last entry.
  void pop();
  void load(const Matrix &m);
  MatrixStack &operator=(const Matrix &m);
  // top = top * m.
  void multiply(const Matrix &m);
  MatrixStack &operator*=(const Matrix &m);

  // Loads the top into GL; selects the mode first unless the engine last
  // selected it. Throws Kvt::GL::unsupported_extension without
  // GL_KVT_legacy_features (after the caller has changed the top).
  virtual void update();

  unsigned get_mode() const { return mode; }
  std::size_t size() const { return matrices.size(); }

  static MatrixStack &modelview();
  static MatrixStack &projection();

private:
  unsigned mode;
  std::vector<Matrix> matrices;
};

} // namespace GL
} // namespace Kvt

#endif
