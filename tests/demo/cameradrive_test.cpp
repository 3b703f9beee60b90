/*
 * Tests for CameraDrive, which on start plans a path over a terrain heightmap from the camera's
 * ground point and heading, and on each tick sets the camera on a quadratic B-spline through that
 * path. The first test rebuilds the expected place and look direction in double precision from the
 * planned points; the camera keeps its height and pitch. The second test checks that the camera
 * stops at the end of the spline. The third checks that nothing happens before the first start,
 * that each start plans again from where the camera now is, and that a camera looking straight
 * down gets no path.
 */
#include "demo/cameradrive.h"

#include "gl/render/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Vector2 = CameraDrive::Vector2;
using Vector3 = Kvt::GL::Camera::Vector3;

// Heights rise by 2 per sample away from x = 450 and by 0.1 per sample along y, so the lowest line
// of the grid runs along y at x = 450.
TerrainHeightmap valley_terrain() {
  const unsigned w = 1025;
  std::vector<float> heights(w * w);
  for (unsigned y = 0; y < w; ++y)
    for (unsigned x = 0; x < w; ++x)
      heights[y * w + x] = 2.0f * std::fabs(float(x) - 450.0f) + 0.1f * float(y);
  return TerrainHeightmap(10, 1.0f, 2000.0f, heights);
}

void expect_near(const Vector3 &a, const Vector3 &b, float tolerance, const char *what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST(CameraDriveTest, FollowsTheQuadraticBSplineOfThePlannedPath) {
  const TerrainHeightmap terrain = valley_terrain();
  Kvt::GL::Camera camera;
  camera.set_position(Vector3(400.0f, 10.0f, 30.0f));
  camera.set_look_direction(Vector3(0.0f, 2.0f, -1.0f));
  CameraDrive drive(terrain, camera, 7.0f);
  EXPECT_TRUE(drive.get_path().empty());
  drive.start(16.0f, 20.0f);

  // The start point is the camera's (x, y); the heading (0, 1) is the look direction (0, 2, -1)
  // with its height dropped and its length set to 1.
  const auto expected_path =
      terrain.plan_path(Vector2(400.0f, 10.0f), Vector2(0.0f, 1.0f), 1.0f, float(M_PI / 360));
  ASSERT_EQ(drive.get_path().size(), 1001u);
  for (std::size_t k = 0; k < expected_path.size(); ++k)
    ASSERT_EQ(drive.get_path()[k], expected_path[k]) << "point " << k;

  // The B-spline in its basis form: 1/2 (1 - u)^2 P0 + (1/2 + u - u^2) P1 +
  // 1/2 u^2 P2, tangent along (1 - u)(P1 - P0) + u (P2 - P1).
  const float beats[] = {16.0f, 16.1f, 17.0f, 20.3f, 60.0f, 150.0f};
  for (float beat : beats) {
    drive.tick(beat, 0.1f);
    // For example, beat 17 gives f = (17 - 16) × 7 = 7: piece d = 7 at u = 0.
    const double f = (double(beat) - 16.0) * 7.0;
    const std::size_t d = std::size_t(f);
    const double u = f - d;
    const auto &p = drive.get_path();
    double x = 0, y = 0, tx = 0, ty = 0;
    // At u = 0 the weights are 1/2, 1/2 and 0, so the point is the midpoint of P_d and P_{d+1}.
    // The start check below relies on this.
    const double b[3] = {0.5 * (1 - u) * (1 - u), 0.5 + u - u * u, 0.5 * u * u};
    for (int i = 0; i < 3; ++i) {
      x += b[i] * p[d + i].x;
      y += b[i] * p[d + i].y;
    }
    tx = (1 - u) * (p[d + 1].x - p[d].x) + u * (p[d + 2].x - p[d + 1].x);
    ty = (1 - u) * (p[d + 1].y - p[d].y) + u * (p[d + 2].y - p[d + 1].y);
    const double tl = std::hypot(tx, ty);
    // Pitch -1/2: the look direction's height for a horizontal length of 1.
    const double ll = std::sqrt(1.0 + 0.25);
    expect_near(camera.get_position(), Vector3(float(x), float(y), 30.0f), 2e-3f, "position");
    expect_near(camera.get_look_direction(),
                Vector3(float(tx / tl / ll), float(ty / tl / ll), float(-0.5 / ll)), 1e-4f,
                "look direction");
  }
  // At the start beat it stands between the first two points.
  drive.tick(16.0f, 0.0f);
  expect_near(camera.get_position(),
              Vector3((expected_path[0].x + expected_path[1].x) / 2,
                      (expected_path[0].y + expected_path[1].y) / 2, 30.0f),
              1e-4f, "start");
}

TEST(CameraDriveTest, DrivePastItsEndHoldsTheCamera) {
  const TerrainHeightmap terrain = valley_terrain();
  Kvt::GL::Camera camera;
  camera.set_position(Vector3(400.0f, 10.0f, 30.0f));
  camera.set_look_direction(Vector3(0.0f, 1.0f, 0.0f));
  CameraDrive drive(terrain, camera, 10.0f);
  drive.start(0.0f, 1.0f);
  // 1001 points: the last piece starts at point 998, so f must stay below
  // 999.
  drive.tick(99.85f, 0.1f);
  const Vector3 last_position = camera.get_position();
  const Vector3 last_look = camera.get_look_direction();
  for (float beat : {99.9f, 100.0f, 150.0f, 1e9f, 1e30f}) {
    drive.tick(beat, 1.0f);
    EXPECT_EQ(camera.get_position(), last_position) << "beat " << beat;
    EXPECT_EQ(camera.get_look_direction(), last_look) << "beat " << beat;
  }
  // Checks that the held pose is not the starting pose, so the drive really moved the camera.
  EXPECT_NE(last_position, Vector3(400.0f, 10.0f, 30.0f));
}

TEST(CameraDriveTest, DoesNothingBeforeItsFirstStartAndReplansAtEachStart) {
  const TerrainHeightmap terrain = valley_terrain();
  Kvt::GL::Camera camera;
  camera.set_position(Vector3(400.0f, 10.0f, 30.0f));
  camera.set_look_direction(Vector3(0.0f, 1.0f, 0.0f));
  CameraDrive drive(terrain, camera, 10.0f);
  drive.tick(5.0f, 5.0f);
  EXPECT_EQ(camera.get_position(), Vector3(400.0f, 10.0f, 30.0f));

  drive.start(0.0f, 1.0f);
  drive.tick(30.0f, 30.0f);
  const Vector3 moved = camera.get_position();
  // Started again from where the camera now is, at a later beat.
  drive.start(40.0f, 1.0f);
  EXPECT_EQ(drive.get_path().front(), Vector2(moved.x, moved.y));
  drive.tick(40.0f, 0.0f);
  // At the new start beat the camera is again at the midpoint of the first two points of the newly
  // planned path.
  EXPECT_NEAR(camera.get_position().x, (drive.get_path()[0].x + drive.get_path()[1].x) / 2, 1e-4f);
  EXPECT_NEAR(camera.get_position().y, (drive.get_path()[0].y + drive.get_path()[1].y) / 2, 1e-4f);

  // A camera looking straight down has no heading: nothing is planned and
  // the camera stays.
  camera.set_look_direction(Vector3(0.0f, 0.0f, -1.0f));
  const Vector3 before = camera.get_position();
  drive.start(50.0f, 1.0f);
  EXPECT_TRUE(drive.get_path().empty());
  drive.tick(51.0f, 1.0f);
  EXPECT_EQ(camera.get_position(), before);
}

} // namespace
