// The matrix stacks feeding the fixed-function pipeline of a real context:
// what GL holds after the stacks change, and where a square lands when drawn
// through them.

#include "gl/platform/matrixstack.h"

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include "isolated.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using Kvt::GL::Matrix;
using Kvt::GL::MatrixStack;
using Vec3 = Kvt::LinAl::Vector<float, 3>;

// Reads the matrix GL holds for which and compares it element by element with m, assuming both use
// the same element order. Returns a message naming only the first element that is off by more than
// 1e-6, or an empty string when all 16 agree.
std::string same_as_gl(GLenum which, const Matrix &m, const char *name) {
  float held[16];
  glGetFloatv(which, held);
  for (unsigned i = 0; i < 16; ++i)
    if (std::fabs(held[i] - m[i]) > 1e-6f)
      return std::string(name) + " element " + std::to_string(i) + " is " + std::to_string(held[i]) + "; ";
  return "";
}

} // namespace

TEST(MatrixStackGL, StacksDriveTheFixedFunctionPipeline) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no display";
  // Each check appends to result instead of asserting, so one string carries every failure out of
  // run_isolated and the test compares it with "ok".
  std::string out = KvtTest::run_isolated([] {
    Kvt::Graphics::Display display;
    Kvt::Graphics::Window window(display, 64, 64, false);
    Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
    std::string result;
    MatrixStack &projection = MatrixStack::projection();
    MatrixStack &modelview = MatrixStack::modelview();
    projection = Matrix::ortho_bottomleft(64, 64);
    modelview.push();
    modelview *= Matrix::translation(Vec3(32, 0, 0));
    result += same_as_gl(GL_PROJECTION_MATRIX, projection.top(), "projection");
    result += same_as_gl(GL_MODELVIEW_MATRIX, modelview.top(), "model-view");
    GLint mode = 0;
    // Setting the stacks must leave GL in model-view mode, the stack changed last.
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    if (mode != GL_MODELVIEW)
      result += "mode left at " + std::to_string(mode) + "; ";

    // A 16x16 square at (0, 0) in model coordinates lands at x 32..48.
    glViewport(0, 0, 64, 64);
    // Drawing and reading both use the back buffer, so the readback sees the frame just drawn
    // without a swap.
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 1, 0);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(16, 0);
    glVertex2f(16, 16);
    glVertex2f(0, 16);
    glEnd();
    unsigned char inside[4] = {}, outside[4] = {};
    // (40, 8) lies inside the translated square and (8, 8) where the square would be without the
    // translation. Inside must read pure green (red 0, green 255); outside must keep green 0 from
    // the clear.
    glReadPixels(40, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, inside);
    glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, outside);
    if (inside[1] != 255 || inside[0] != 0)
      result += "square missing at (40, 8); ";
    if (outside[1] != 0)
      result += "square drawn at (8, 8); ";

    // Popping loads the previous top back into GL.
    modelview.pop();
    result += same_as_gl(GL_MODELVIEW_MATRIX, Matrix(), "model-view after pop");
    if (glGetError() != GL_NO_ERROR)
      result += "GL error; ";
    return result.empty() ? std::string("ok") : result;
  });
  EXPECT_EQ(out, "ok");
}
