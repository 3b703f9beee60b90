// Cameras without GL: the lens and the projection it gives, the placement
// and the view matrix, projecting and unprojecting (checked against GLU's
// gluProject and gluUnProject), and the ".camera" items.

#include "gl/render/camera.h"

#include "core/except.h"
#include "datafile/except.h"
#include "gl/resources/resources.h"

#include "render_helpers.h"
#include "tests/common/messageof.h"

#include <GL/glu.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace Kvt::GL;
using KvtTest::message_of;
using V3 = Camera::Vector3;
using V4 = Camera::Vector4;

const float pi = 3.14159265358979323846f;

// Formats a vector for failure messages only.
std::string text_of(const V3 &v) {
  return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ")";
}

void expect_near(const V3 &got, const V3 &want, float tol, const std::string &what) {
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << ": " << text_of(got) << " for " << text_of(want);
}

void expect_near(const Matrix &got, const Matrix &want, float tol, const std::string &what) {
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << " element " << i;
}

bool all_finite(const Matrix &m) {
  for (unsigned i = 0; i < 16; ++i)
    if (!std::isfinite(m[i]))
      return false;
  return true;
}

// The edges of the view volume at the near plane (perspective) or of the
// box (orthographic), read back from a projection without image rotation.
struct Volume {
  float left, right, bottom, top;
};

// Inverts the standard frustum and ortho formulas to recover the edges. In the perspective case
// p[10] - 1 = -2f / (f - n) and p[14] = -2fn / (f - n), so their ratio is n; r - l = 2n / p[0],
// and r + l = p[8] * (r - l).
Volume volume_of(const Matrix &p) {
  Volume v;
  // Only a perspective matrix has 0 in its last element; an ortho matrix has 1.
  if (p[15] == 0.0f) {
    // Perspective: e0 = 2n / (r - l), e8 = (r + l) / (r - l); near from
    // e10 and e14.
    const float n = p[14] / (p[10] - 1.0f);
    const float rl = 2 * n / p[0], tb = 2 * n / p[5];
    v.left = (p[8] * rl - rl) / 2;
    v.right = (p[8] * rl + rl) / 2;
    v.bottom = (p[9] * tb - tb) / 2;
    v.top = (p[9] * tb + tb) / 2;
  } else {
    // For ortho, r - l = 2 / p[0] and p[12] = -(r + l) / (r - l), hence the negation.
    const float rl = 2 / p[0], tb = 2 / p[5];
    v.left = (-p[12] * rl - rl) / 2;
    v.right = (-p[12] * rl + rl) / 2;
    v.bottom = (-p[13] * tb - tb) / 2;
    v.top = (-p[13] * tb + tb) / 2;
  }
  return v;
}

TEST(Camera, DefaultLensAndPlacement) {
  Camera c;
  EXPECT_EQ(c.get_field_of_view(), pi / 4);
  EXPECT_EQ(c.get_orthographic_height(), 0.0f);
  EXPECT_EQ(c.get_aspect_ratio(), 4.0f / 3.0f);
  EXPECT_EQ(c.get_near_clip(), 0.1f);
  EXPECT_EQ(c.get_far_clip(), 10.0f);
  EXPECT_EQ(c.get_frustum_axis_x(), 0.0f);
  EXPECT_EQ(c.get_frustum_axis_y(), 0.0f);
  EXPECT_EQ(c.get_frustum_rotation(), 0.0f);
  EXPECT_EQ(c.get_position(), V3(0, 0, 0));
  EXPECT_EQ(c.get_look_direction(), V3(0, 0, -1));
  EXPECT_EQ(c.get_up_direction(), V3(0, 1, 0));
  EXPECT_EQ(c.get_object_matrix(), Matrix());
  EXPECT_EQ(c.get_view_matrix(), Matrix()) << "identity";
  // get_matrix points at the object matrix, the camera's placement rather than its view.
  EXPECT_EQ(*c.get_matrix(), c.get_object_matrix());

  // A symmetric frustum of 45 degrees vertically, worked out in double.
  const double t = std::tan(3.14159265358979323846 / 8), n = 0.1, f = 10, a = 4.0 / 3.0;
  const Matrix &p = c.get_projection_matrix();
  // Column-major: with t = 0.41421 the entries are 1.81066, 2.41421, -10.1 / 9.9 = -1.0202, the -1
  // that gives the perspective divide, and -2 / 9.9 = -0.20202.
  const double want[16] = {1 / (a * t), 0, 0, 0, 0, 1 / t, 0, 0, 0, 0, -(f + n) / (f - n), -1,
                           0, 0, -2 * f * n / (f - n), 0};
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_NEAR(p[i], want[i], 1e-5 * (1 + std::fabs(want[i]))) << "element " << i;
}

TEST(Camera, LensSettersGiveTheirVolumes) {
  // The default half extents at the near plane: h0 = 0.1 * tan(pi/8) ≈ 0.04142, and w0 is 4/3 of
  // that.
  const float w0 = std::tan(pi / 8) * 0.1f * (4.0f / 3.0f), h0 = std::tan(pi / 8) * 0.1f;
  struct Case {
    const char *name;
    std::function<void(Camera &)> set;
    float fov, height, aspect;
    Volume volume;
  } cases[] = {
      {"default", [](Camera &) {}, pi / 4, 0, 4.0f / 3.0f, {-w0, w0, -h0, h0}},
      {"orthographic 0 2 keeps the aspect", [](Camera &c) { c.set_orthographic(0, 2); }, 0, 2, 4.0f / 3.0f,
       {-4.0f / 3.0f, 4.0f / 3.0f, -1, 1}},
      {"orthographic 8 2 makes it 4", [](Camera &c) { c.set_orthographic(8, 2); }, 0, 2, 4, {-4, 4, -1, 1}},
      {"axis (1, 0): the view axis on the left edge", [](Camera &c) { c.set_frustum_axis(1, 0); }, pi / 4, 0,
       4.0f / 3.0f, {0, 2 * w0, -h0, h0}},
      {"axis (0, -1): the view axis on the top edge", [](Camera &c) { c.set_frustum_axis(0, -1); }, pi / 4, 0,
       4.0f / 3.0f, {-w0, w0, -2 * h0, 0}},
      {"axis of an orthographic camera", [](Camera &c) {
         // Height 2 and aspect 2 give x -2..2; the axis moves x by -0.5 * 2 to -3..1 and y by 1 *
         // 1 to 0..2.
         c.set_orthographic(4, 2);
         c.set_frustum_axis(-0.5f, 1);
       },
       0, 2, 2, {-3, 1, 0, 2}},
      {"field of view 90, aspect 1, near 1", [](Camera &c) {
         c.set_field_of_view(pi / 2);
         c.set_aspect_ratio(1);
         c.set_depth_clip(1, 5);
       },
       pi / 2, 0, 1, {-1, 1, -1, 1}},
      {"back to perspective after orthographic", [](Camera &c) {
         // Setting a nonzero field of view returns to perspective but keeps height 3 and aspect 2,
         // so at near 0.1 with tan 45° = 1 the half height is 0.1 and the half width 0.2.
         c.set_orthographic(6, 3);
         c.set_field_of_view(pi / 2);
       },
       pi / 2, 3, 2, {-0.2f, 0.2f, -0.1f, 0.1f}},
  };
  for (const Case &k : cases) {
    Camera c;
    k.set(c);
    EXPECT_EQ(c.get_field_of_view(), k.fov) << k.name;
    EXPECT_EQ(c.get_orthographic_height(), k.height) << k.name;
    EXPECT_FLOAT_EQ(c.get_aspect_ratio(), k.aspect) << k.name;
    const Volume v = volume_of(c.get_projection_matrix());
    const float tol = 1e-5f;
    EXPECT_NEAR(v.left, k.volume.left, tol) << k.name;
    EXPECT_NEAR(v.right, k.volume.right, tol) << k.name;
    EXPECT_NEAR(v.bottom, k.volume.bottom, tol) << k.name;
    EXPECT_NEAR(v.top, k.volume.top, tol) << k.name;
    // A zero field of view marks an orthographic camera.
    EXPECT_EQ(c.get_projection_matrix()[15], k.fov > 0 ? 0.0f : 1.0f) << k.name;
  }
}

TEST(Camera, RotationTurnsTheImageAboutTheViewAxis) {
  Camera c;
  // Height 2, aspect 1 and depth -1..1 make NDC equal to eye coordinates before the turn, so the
  // expected values can be read off directly.
  c.set_orthographic(2, 2);
  c.set_depth_clip(-1, 1);
  // A quarter turn counter-clockwise takes the right edge to the top edge.
  c.set_frustum_rotation(pi / 2);
  EXPECT_EQ(c.get_frustum_rotation(), pi / 2);
  expect_near(c.project(V3(1, 0, 0)), V3(0, 1, 0), 1e-6f, "right edge");
  expect_near(c.project(V3(0, 1, 0)), V3(-1, 0, 0), 1e-6f, "top edge");
  // The turn comes after the shift: the shifted axis turns with the image.
  c.set_frustum_axis(1, 0);
  // Axis (1, 0) puts the origin at NDC (-1, 0); the quarter turn takes that to (0, -1).
  expect_near(c.project(V3(0, 0, 0)), V3(0, -1, 0), 1e-6f, "shifted axis, turned");
}

// The setter throws with the matrix builder's name, yet stores the new value; the projection stays
// the one computed before.
TEST(Camera, RejectedLensKeepsTheValueAndTheOldProjection) {
  struct Case {
    const char *name;
    std::function<void(Camera &)> set;
    const char *message;
    std::function<bool(const Camera &)> stored;
  } cases[] = {
      {"near equals far", [](Camera &c) { c.set_depth_clip(3, 3); }, "Matrix::frustum",
       [](const Camera &c) { return c.get_near_clip() == 3 && c.get_far_clip() == 3; }},
      {"near 0", [](Camera &c) { c.set_depth_clip(0, 3); }, "Matrix::frustum",
       [](const Camera &c) { return c.get_near_clip() == 0; }},
      {"near beyond far", [](Camera &c) { c.set_depth_clip(5, 2); }, "Matrix::frustum",
       [](const Camera &c) { return c.get_near_clip() == 5; }},
      {"aspect 0", [](Camera &c) { c.set_aspect_ratio(0); }, "Matrix::frustum",
       [](const Camera &c) { return c.get_aspect_ratio() == 0; }},
      {"orthographic of height 0", [](Camera &c) { c.set_orthographic(0, 0); }, "Matrix::ortho",
       [](const Camera &c) { return c.get_field_of_view() == 0; }},
      {"orthographic without a height yet", [](Camera &c) { c.set_field_of_view(0); }, "Matrix::ortho",
       [](const Camera &c) { return c.get_field_of_view() == 0; }},
  };
  for (const Case &k : cases) {
    Camera c;
    const Matrix before = c.get_projection_matrix();
    EXPECT_EQ(message_of<std::invalid_argument>([&] { k.set(c); }), k.message) << k.name;
    EXPECT_TRUE(k.stored(c)) << k.name << ": the new value is kept";
    EXPECT_EQ(c.get_projection_matrix(), before) << k.name;
  }
  // An orthographic volume may start at or behind the eye.
  Camera c;
  c.set_orthographic(2, 2);
  c.set_depth_clip(-1, 1);
  EXPECT_EQ(c.get_projection_matrix()[10], -1.0f);
  EXPECT_EQ(message_of<std::invalid_argument>([&] { c.set_depth_clip(1, 1); }), "Matrix::ortho");
}

// The object matrix must be a rigid placement and the view matrix its
// inverse, with the eye at the origin looking down -Z.
void expect_consistent(const Camera &c, const std::string &what) {
  const Matrix &o = c.get_object_matrix();
  const Matrix &v = c.get_view_matrix();
  ASSERT_TRUE(all_finite(o)) << what;
  ASSERT_TRUE(all_finite(v)) << what;
  // View times object must give the identity, so the view is the object matrix's inverse.
  expect_near(v * o, Matrix(), 1e-5f, what + ": view * object");
  const V3 right(o[0], o[1], o[2]), up(o[4], o[5], o[6]), back(o[8], o[9], o[10]);
  EXPECT_NEAR(length(right), 1.0f, 1e-5f) << what;
  EXPECT_NEAR(length(up), 1.0f, 1e-5f) << what;
  EXPECT_NEAR(dot(right, up), 0.0f, 1e-5f) << what;
  EXPECT_NEAR(dot(right, back), 0.0f, 1e-5f) << what;
  // Right × up must give the third column, the back vector, which is the negated look direction.
  expect_near(cross(right, up), back, 1e-5f, what + ": right-handed");
  expect_near(-back, c.get_look_direction(), 1e-6f, what + ": third column");
  // The translation column must hold the position exactly, with zero tolerance.
  expect_near(V3(o[12], o[13], o[14]), c.get_position(), 0.0f, what + ": translation");
  const V4 eye = static_cast<const Matrix::Base &>(v) * V4(c.get_position(), 1.0f);
  expect_near(V3(eye[0], eye[1], eye[2]), V3(0, 0, 0), 1e-5f, what + ": eye at the origin");
}

TEST(Camera, Placement) {
  Camera c;
  c.set_position(V3(1, 2, 3));
  // From (1, 2, 3) towards (1, 2, 13) is straight along +Z.
  c.look_at(V3(1, 2, 13));
  EXPECT_EQ(c.get_look_direction(), V3(0, 0, 1));
  c.set_up_direction(V3(0, 5, 0));
  EXPECT_EQ(c.get_up_direction(), V3(0, 1, 0)) << "stored normalised";
  // (3, 0, 4) has length 5, giving (0.6, 0, 0.8); the right vector is then (0.6, 0, 0.8) × (0, 1,
  // 0) = (-0.8, 0, 0.6).
  c.set_look_direction(V3(3, 0, 4));
  expect_near(c.get_look_direction(), V3(0.6f, 0, 0.8f), 1e-7f, "normalised");
  expect_consistent(c, "placed");
  // Right = look x up.
  expect_near(V3(c.get_object_matrix()[0], c.get_object_matrix()[1], c.get_object_matrix()[2]), V3(-0.8f, 0, 0.6f),
              1e-6f, "right");
  // A point ahead of the eye lies on -Z in eye space.
  const V4 ahead = static_cast<const Matrix::Base &>(c.get_view_matrix()) * V4(V3(1, 2, 3) + V3(3, 0, 4), 1.0f);
  // The point 5 units ahead along the look direction maps to (0, 0, -5) in eye space.
  expect_near(V3(ahead[0], ahead[1], ahead[2]), V3(0, 0, -5), 1e-5f, "ahead");

  // A tilted up direction is made perpendicular in the matrix, but stored as
  // given.
  c.set_up_direction(V3(0, 1, 1));
  // The stored up is only normalised: (0, 1, 1) / √2.
  expect_near(c.get_up_direction(), V3(0, 0.70710678f, 0.70710678f), 1e-6f, "stored up");
  expect_consistent(c, "tilted up");
}

TEST(Camera, SetMatrixPlacesTheCamera) {
  Camera a;
  a.set_position(V3(-2, 1, 4));
  a.set_look_direction(V3(1, -1, -2));
  a.set_up_direction(V3(0.2f, 1, 0));
  Camera b;
  // Through the placeable interface, as animations do; the columns scaled
  // as a scaled parent would.
  Matrix m = a.get_object_matrix();
  // Scaling the columns must not carry over: b ends up with a's unscaled matrices.
  m.scale(V3(2, 3, 4));
  Placeable &p = b;
  p.set_matrix(m);
  expect_near(b.get_position(), a.get_position(), 0.0f, "position");
  expect_near(b.get_look_direction(), a.get_look_direction(), 1e-6f, "look");
  expect_near(b.get_object_matrix(), a.get_object_matrix(), 1e-6f, "object matrix");
  expect_near(b.get_view_matrix(), a.get_view_matrix(), 1e-5f, "view matrix");
  expect_consistent(b, "from a matrix");
}

// When the look direction is parallel to up, the previous right vector is kept (initially (1, 0,
// 0)), and up is recomputed as back × right. Looking down, back (0, 1, 0) × (1, 0, 0) gives (0, 0,
// -1).
TEST(Camera, LookingAlongTheUpDirectionKeepsTheLastRightVector) {
  struct Case {
    const char *name;
    std::function<void(Camera &)> set;
    V3 right, up;
  } cases[] = {
      {"new camera looking straight down", [](Camera &c) { c.set_look_direction(V3(0, -1, 0)); }, V3(1, 0, 0),
       V3(0, 0, -1)},
      {"new camera looking straight up", [](Camera &c) { c.set_look_direction(V3(0, 2, 0)); }, V3(1, 0, 0),
       V3(0, 0, 1)},
      {"up turned onto the look direction", [](Camera &c) { c.set_up_direction(V3(0, 0, -1)); }, V3(1, 0, 0),
       V3(0, 1, 0)},
      {"looking along +X, then down", [](Camera &c) {
         // Looking along +X gives right (0, 0, 1); looking down keeps it, so up becomes (0, 1, 0)
         // × (0, 0, 1) = (1, 0, 0).
         c.set_look_direction(V3(1, 0, 0));
         c.set_look_direction(V3(0, -1, 0));
       },
       V3(0, 0, 1), V3(1, 0, 0)},
      {"look_at a point straight below", [](Camera &c) {
         c.set_position(V3(0, 10, 0));
         c.look_at(V3(0, 0, 0));
       },
       V3(1, 0, 0), V3(0, 0, -1)},
      {"a matrix whose up column lies along its look column", [](Camera &c) {
         // Columns: right (1, 0, 0), up (0, 0, 1) and back (0, 0, -1), so the look is +Z along the
         // up column; the kept right gives up (0, 0, -1) × (1, 0, 0) = (0, -1, 0).
         const float m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0, 0, 1};
         c.set_matrix(Matrix(m));
       },
       V3(1, 0, 0), V3(0, -1, 0)},
  };
  for (const Case &k : cases) {
    Camera c;
    k.set(c);
    expect_consistent(c, k.name);
    const Matrix &o = c.get_object_matrix();
    expect_near(V3(o[0], o[1], o[2]), k.right, 1e-6f, std::string(k.name) + ": right");
    expect_near(V3(o[4], o[5], o[6]), k.up, 1e-6f, std::string(k.name) + ": up");
  }
  // Once the directions part again, the right vector comes from them.
  Camera c;
  c.set_look_direction(V3(1, 0, 0));
  c.set_look_direction(V3(0, -1, 0));
  // Look +Z with up (0, 1, 0): right = (0, 0, 1) × (0, 1, 0) = (-1, 0, 0).
  c.set_look_direction(V3(0, 0, 1));
  const Matrix &o = c.get_object_matrix();
  expect_near(V3(o[0], o[1], o[2]), V3(-1, 0, 0), 1e-6f, "look +Z");
}

// Normalised device coordinates of a world point, as GLU computes them in
// double (a viewport of (0, 0, 2, 2) makes window x and y the NDC plus 1).
bool glu_project(const Camera &c, const V3 &p, V3 &ndc) {
  double mv[16], pr[16];
  for (unsigned i = 0; i < 16; ++i) {
    mv[i] = c.get_view_matrix()[i];
    pr[i] = c.get_projection_matrix()[i];
  }
  const GLint viewport[4] = {0, 0, 2, 2};
  double x, y, z;
  // gluProject returns false when the clip-space w is 0.
  if (!gluProject(p[0], p[1], p[2], mv, pr, viewport, &x, &y, &z))
    return false;
  // Window depth 0..1 maps back to NDC -1..1.
  ndc = V3(static_cast<float>(x - 1), static_cast<float>(y - 1), static_cast<float>(2 * z - 1));
  return true;
}

bool glu_unproject(const Camera &c, const V3 &ndc, V3 &world) {
  double mv[16], pr[16];
  for (unsigned i = 0; i < 16; ++i) {
    mv[i] = c.get_view_matrix()[i];
    pr[i] = c.get_projection_matrix()[i];
  }
  const GLint viewport[4] = {0, 0, 2, 2};
  double x, y, z;
  // The inverse of the mapping in glu_project: NDC x and y plus 1, and z moved from -1..1 to 0..1.
  if (!gluUnProject(ndc[0] + 1.0, ndc[1] + 1.0, (ndc[2] + 1.0) / 2, mv, pr, viewport, &x, &y, &z))
    return false;
  world = V3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  return true;
}

TEST(Camera, ProjectAndUnprojectAgreeWithGlu) {
  struct Case {
    const char *name;
    std::function<void(Camera &)> set;
  } cameras[] = {
      {"default", [](Camera &) {}},
      {"placed", [](Camera &c) {
         c.set_position(V3(3, 1, -2));
         c.look_at(V3(0, 0, 0));
         c.set_up_direction(V3(0.1f, 1, 0));
       }},
      {"off axis and turned", [](Camera &c) {
         c.set_frustum_axis(0.5f, -0.25f);
         c.set_frustum_rotation(0.3f);
         c.set_depth_clip(0.5f, 20);
         c.set_position(V3(0, 0, 4));
       }},
      {"orthographic", [](Camera &c) {
         c.set_orthographic(6, 4);
         c.set_position(V3(1, 5, 0));
         c.set_look_direction(V3(0, -1, 0));
       }},
  };
  const V3 points[] = {V3(0, 0, -1), V3(0.5f, -0.25f, -3), V3(1, 2, 0.5f), V3(-0.3f, 0.1f, -0.9f)};
  const V3 ndcs[] = {V3(0, 0, -1), V3(0, 0, 1), V3(0.5f, -0.75f, 0.2f), V3(-1, 1, -0.5f)};
  for (const Case &k : cameras) {
    Camera c;
    k.set(c);
    for (const V3 &p : points) {
      V3 want;
      ASSERT_TRUE(glu_project(c, p, want)) << k.name;
      if (std::fabs(want[0]) > 50 || std::fabs(want[1]) > 50)
        continue; // too close to the eye plane to compare in float
      expect_near(c.project(p), want, 2e-4f * (1 + length(want)), std::string(k.name) + " project " + text_of(p));
      // The same point in homogeneous form with w 2 must project identically.
      expect_near(c.project(V4(p * 2.0f, 2.0f)), want, 2e-4f * (1 + length(want)),
                  std::string(k.name) + " project, w 2");
    }
    for (const V3 &n : ndcs) {
      V3 want;
      ASSERT_TRUE(glu_unproject(c, n, want)) << k.name;
      const V3 got = c.unproject(n);
      expect_near(got, want, 1e-3f * (1 + length(want)), std::string(k.name) + " unproject " + text_of(n));
      // Projecting the unprojected point must give back the NDC input.
      expect_near(c.project(got), n, 1e-3f, std::string(k.name) + " round trip " + text_of(n));
    }
  }
}

TEST(Camera, NearPlanePointOnTheAxis) {
  Camera c;
  c.set_position(V3(2, 0, 0));
  c.set_look_direction(V3(0, 0, -1));
  // The near-plane centre must map to NDC (0, 0, -1) and back.
  const V3 on_axis = c.get_position() + c.get_look_direction() * c.get_near_clip();
  expect_near(c.project(on_axis), V3(0, 0, -1), 1e-5f, "project");
  expect_near(c.unproject(V3(0, 0, -1)), on_axis, 1e-6f, "unproject");
  const V4 back = c.unproject(V4(0, 0, -1, 1));
  EXPECT_NEAR(back[3], 1.0f, 1e-7f) << "a point";

  // w 0: a direction; the camera's position doesn't move it.
  c.set_look_direction(V3(1, 0, 0));
  const V4 dir = c.unproject(V4(0, 0, -1, 0));
  // With w 0 the result is the eye-to-near-plane-centre vector, the look direction times the near
  // clip of 0.1, without the position (2, 0, 0) added.
  expect_near(V3(dir[0], dir[1], dir[2]), V3(0.1f, 0, 0), 1e-6f, "direction along the look");
  EXPECT_EQ(dir[3], 0.0f);
}

TEST(Camera, Items) {
  KvtTest::FixtureResources res;
  // Types are found by file name; match_name checks the ".camera" suffix.
  auto *type = res.get_type<Camera>("wide.camera");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->get_keyword(), "camera");
  EXPECT_TRUE(type->match_name("x.camera"));
  EXPECT_FALSE(type->match_name("x.cam"));

  const Camera &lens = res.get<Camera>("lens.camera");
  // Exact equality with 90 / 57.29577951308232 in float shows how the loader converts degrees.
  EXPECT_EQ(lens.get_field_of_view(), static_cast<float>(90 / 57.29577951308232));
  EXPECT_FLOAT_EQ(lens.get_field_of_view(), pi / 2);
  EXPECT_EQ(lens.get_aspect_ratio(), 2.0f);
  EXPECT_EQ(lens.get_near_clip(), 0.5f);
  EXPECT_EQ(lens.get_far_clip(), 50.0f);
  EXPECT_EQ(lens.get_position(), V3(0, 2, 0));
  // The look runs from the position (0, 2, 0) to the target (0, 0, -2), direction (0, -2, -2)
  // normalised; the test shows position applies before look_at.
  expect_near(lens.get_look_direction(), V3(0, -0.70710678f, -0.70710678f), 1e-6f, "look_at after position");
  const V3 target = lens.project(V3(0, 0, -2));
  EXPECT_NEAR(target[0], 0.0f, 1e-6f) << "target centred";
  EXPECT_NEAR(target[1], 0.0f, 1e-6f) << "target centred";
  const Volume v = volume_of(lens.get_projection_matrix());
  // fov 90° at near 0.5 gives a half height of tan 45° * 0.5 = 0.5, and aspect 2 gives a right
  // edge of 1.
  EXPECT_NEAR(v.top, 0.5f, 1e-6f) << "tan 45 degrees times near";
  EXPECT_NEAR(v.right, 1.0f, 1e-6f);

  const Camera &map = res.get<Camera>("map.camera");
  EXPECT_EQ(map.get_field_of_view(), 0.0f);
  EXPECT_EQ(map.get_orthographic_height(), 2.0f);
  EXPECT_EQ(map.get_aspect_ratio(), 4.0f);
  expect_consistent(map, "map");
  const Matrix &o = map.get_object_matrix();
  expect_near(V3(o[0], o[1], o[2]), V3(1, 0, 0), 1e-6f, "map right");
  expect_near(V3(o[4], o[5], o[6]), V3(0, 0, -1), 1e-6f, "map up: north on top");

  try {
    res.get<Camera>("flat.camera");
    ADD_FAILURE() << "flat.camera loaded";
  } catch (const Kvt::DataFile::data_error &e) {
    EXPECT_NE(e.get_source().find("flat.camera"), std::string::npos) << e.what();
    EXPECT_EQ(e.get_line(), 2u) << e.what();
    EXPECT_NE(std::string(e.what()).find("Matrix::frustum"), std::string::npos) << e.what();
  }

  Camera c;
  // A string where a number belongs is refused.
  EXPECT_THROW(KvtTest::load_text<Camera::Loader>(c, "field_of_view \"wide\";"), Kvt::DataFile::data_error);
  EXPECT_THROW(KvtTest::load_text<Camera::Loader>(c, "frustum_axis 1 0;"), Kvt::DataFile::data_error)
      << "no keyword for the axis";
  // orthographic 0 4 keeps the default aspect of 4/3, and up_direction is stored normalised, here
  // already unit length.
  KvtTest::load_text<Camera::Loader>(c, "orthographic 0 4; look_direction 1 0 0; up_direction 0 0 1;");
  EXPECT_EQ(c.get_aspect_ratio(), 4.0f / 3.0f);
  EXPECT_EQ(c.get_orthographic_height(), 4.0f);
  EXPECT_EQ(c.get_up_direction(), V3(0, 0, 1));
}

} // namespace
