// Bounding spheres from points: worked cases of the two-pass construction,
// and on random clouds the bounds every enclosing sphere must meet.

#include "gl/render/boundingsphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Kvt::GL::BoundingSphere;
using V = BoundingSphere::Vector3;

TEST(BoundingSphere, FromPointsWorkedCases) {
  struct Case {
    const char *name;
    std::vector<V> points;
    V center;
    float radius;
  };
  const std::vector<Case> cases = {
      // The second point stays the origin; the sphere then grows to reach
      // the point.
      {"one point", {V(1, 0, 0)}, V(0.75f, 0, 0), 0.25f},
      {"the origin alone", {V(0, 0, 0)}, V(0, 0, 0), 0},
      // Equal distances: the first point wins, so the diameter runs from
      // (1, 0, 0) to (-1, 0, 0).
      {"two opposite points", {V(1, 0, 0), V(-1, 0, 0), V(0, 1, 0)}, V(0, 0, 0), 1},
      // The diameter (4, 0, 0) to the origin misses (2, 3, 0), which moves
      // the centre by a sixth of the way and grows the radius to 2.5.
      {"one point outside the first guess", {V(0, 0, 0), V(4, 0, 0), V(2, 3, 0)}, V(2, 0.5f, 0), 2.5f},
      {"repeated point", {V(0, 0, 2), V(0, 0, 2), V(0, 0, 2)}, V(0, 0, 1.5f), 0.5f},
      {"away from the origin", {V(10, 10, 10), V(12, 10, 10)}, V(11, 10, 10), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BoundingSphere s = BoundingSphere::from_points(c.points);
    EXPECT_FALSE(s.empty);
    for (unsigned i = 0; i < 3; ++i)
      EXPECT_NEAR(s.center[i], c.center[i], 1e-6f) << "component " << i;
    EXPECT_NEAR(s.radius, c.radius, 1e-6f);
  }

  BoundingSphere none = BoundingSphere::from_points({});
  EXPECT_TRUE(none.empty);
  EXPECT_EQ(none.radius, 0.0f);
  EXPECT_EQ(none.center, V(0, 0, 0));
}

TEST(BoundingSphere, RandomCloudsAreEnclosed) {
  // The minimal standard generator, seeded: the same clouds every run.
  std::minstd_rand random(12345);
  auto next = [&random] { return static_cast<float>(random()) / 2147483647.0f * 20.0f - 10.0f; };
  for (unsigned cloud = 0; cloud < 50; ++cloud) {
    SCOPED_TRACE(cloud);
    std::vector<V> points;
    // Two points at least: a single one makes a sphere reaching to the
    // origin's side (see above).
    const unsigned n = 2 + cloud * 7;
    for (unsigned i = 0; i < n; ++i) {
      const float x = next(), y = next();
      // Some clouds flat, some stretched.
      points.emplace_back(x, cloud % 3 == 0 ? 0.0f : y, cloud % 5 == 0 ? x * 3.0f : next());
    }
    BoundingSphere s = BoundingSphere::from_points(points);
    double widest = 0;
    for (const V &p : points) {
      double d = 0, w = 0;
      for (unsigned k = 0; k < 3; ++k)
        d += (double(p[k]) - s.center[k]) * (double(p[k]) - s.center[k]);
      EXPECT_LE(std::sqrt(d), s.radius * (1 + 1e-5) + 1e-5) << "a point outside";
      for (const V &q : points) {
        w = 0;
        for (unsigned k = 0; k < 3; ++k)
          w += (double(p[k]) - q[k]) * (double(p[k]) - q[k]);
        widest = std::max(widest, std::sqrt(w));
      }
    }
    // No sphere holding two points is smaller than half their distance,
    // and this one is at most the sphere about any point through the
    // farthest other.
    EXPECT_GE(s.radius * (1 + 1e-5), widest / 2);
    EXPECT_LE(s.radius, widest * (1 + 1e-5) + 1e-5);
  }
}

} // namespace
