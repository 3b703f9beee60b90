// Cameras against Mesa's fixed-function matrices: the projection of every
// kind of lens equals what glFrustum or glOrtho after glRotatef build, and
// apply loads both of the camera's matrices into GL's stacks.

#include "gl/render/camera.h"

#include "../common/glenvironment.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using Kvt::GL::Camera;
using Kvt::GL::Matrix;
using V3 = Camera::Vector3;

// Reads GL's current matrix of the given kind and compares it with the camera's matrix element by
// element, both column-major, with a relative tolerance tol * (1 + |element|); a tol of 0 demands
// exact equality.
void expect_gl_matrix(GLenum which, const Matrix &m, float tol, const std::string &what) {
  float held[16];
  glGetFloatv(which, held);
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_NEAR(m[i], held[i], tol * (1 + std::fabs(held[i]))) << what << " element " << i;
}

TEST(CameraGL, ProjectionsMatchTheFixedFunctionOnes) {
  struct Case {
    const char *name;
    std::function<void(Camera &)> set;
    // The same volume given to GL: rotation in degrees, then the edges.
    double degrees, left, right, bottom, top, near, far;
    bool perspective;
  } cases[] = {
      // tan(pi / 8) * 0.1 high, 4 / 3 of that wide.
      {"default", [](Camera &) {}, 0, -0.0552284749831, 0.0552284749831, -0.0414213562373, 0.0414213562373, 0.1,
       10, true},
      {"90 degrees, shifted right and down", [](Camera &c) {
         c.set_field_of_view(3.14159265358979f / 2);
         c.set_aspect_ratio(2);
         c.set_depth_clip(1, 100);
         // With fov 90 and near 1 the half height is 1 and the half width 2. The axis moves the
         // edges by x * 2 and y * 1: -2..2 becomes -1..3 and -1..1 becomes -2..0.
         c.set_frustum_axis(0.5f, -1);
       },
       0, -1, 3, -2, 0, 1, 100, true},
      {"turned a quarter", [](Camera &c) {
         c.set_depth_clip(0.5f, 4);
         c.set_frustum_rotation(3.14159265358979f / 2);
       },
       90, -0.276142374915, 0.276142374915, -0.207106781187, 0.207106781187, 0.5, 4, true},
      {"orthographic, shifted and turned", [](Camera &c) {
         c.set_orthographic(8, 2);
         c.set_depth_clip(-5, 5);
         // Height 2 and aspect 8 / 2 = 4 give x -4..4 and y -1..1; the axis shifts them to -8..0
         // and -0.5..1.5. The -0.5 radian turn is the -28.6479 degrees given to glRotated.
         c.set_frustum_axis(-1, 0.5f);
         c.set_frustum_rotation(-0.5f);
       },
       -28.64788975654116, -8, 0, -0.5, 1.5, -5, 5, false},
  };
  for (const Case &k : cases) {
    Camera c;
    k.set(c);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glRotated(k.degrees, 0, 0, 1);
    if (k.perspective)
      glFrustum(k.left, k.right, k.bottom, k.top, k.near, k.far);
    else
      glOrtho(k.left, k.right, k.bottom, k.top, k.near, k.far);
    expect_gl_matrix(GL_PROJECTION_MATRIX, c.get_projection_matrix(), 2e-6f, k.name);
    // Restores the identity and the model-view mode, so the next case and the next test start from
    // GL's defaults.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }
}

TEST(CameraGL, ApplyLoadsBothStacks) {
  Camera c;
  c.set_position(V3(1, 2, 3));
  c.look_at(V3(0, 0, 0));
  c.set_frustum_axis(0.25f, 0);
  c.apply();
  // A tolerance of 0: apply must load the camera's matrices unchanged.
  expect_gl_matrix(GL_PROJECTION_MATRIX, c.get_projection_matrix(), 0, "projection");
  expect_gl_matrix(GL_MODELVIEW_MATRIX, c.get_view_matrix(), 0, "model-view");
  glMatrixMode(GL_PROJECTION);
  // Clears both stacks so later tests see identity matrices.
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

} // namespace
