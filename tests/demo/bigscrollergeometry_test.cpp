#include "demo/bigscrollergeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace BigScrollerGeometry;

TEST(BigScrollerGeometryTest, OffsetMovesAlongTheLeftNormal) {
  std::vector<Vector2> line = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  offset_polyline(line, 0.25f);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(line[i], Vector2(float(i), 0.25f)) << i;

  // Points of a circle taken counter-clockwise: the left normal points to
  // the centre, so the inner points come 0.1 closer (the ends, with
  // one-sided tangents, are not on the circle's normal).
  std::vector<Vector2> arc;
  for (int i = 0; i <= 20; ++i)
    arc.emplace_back(2 * std::cos(i * 0.1f), 2 * std::sin(i * 0.1f));
  const std::vector<Vector2> before = arc;
  offset_polyline(arc, 0.1f);
  for (int i = 1; i < 20; ++i) {
    EXPECT_NEAR(Kvt::LinAl::length(arc[i]), 1.9f, 1e-5f) << i;
    EXPECT_NEAR(std::atan2(arc[i].y, arc[i].x), i * 0.1f, 1e-5f) << i;
  }
  // An end moves along the normal of its one-sided tangent, by exactly the
  // distance.
  EXPECT_NEAR(Kvt::LinAl::length(arc[0] - before[0]), 0.1f, 1e-6f);
  const Vector2 t = before[1] - before[0];
  EXPECT_NEAR(Kvt::LinAl::dot(arc[0] - before[0], t), 0.0f, 1e-6f);

  // A corner: the middle point's tangent joins its two neighbours.
  std::vector<Vector2> corner = {{0, 0}, {1, 0}, {1, 1}};
  offset_polyline(corner, 1.0f);
  EXPECT_EQ(corner[0], Vector2(0, 1));
  EXPECT_NEAR(corner[1].x, 1 - std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(corner[1].y, std::sqrt(0.5f), 1e-6f);
  EXPECT_EQ(corner[2], Vector2(0, 1));

  std::vector<Vector2> one = {{3, 4}};
  offset_polyline(one, 1.0f);
  EXPECT_EQ(one[0], Vector2(3, 4));
}

TEST(BigScrollerGeometryTest, SegmentIntersectionCases) {
  struct Case {
    const char *name;
    Vector2 a, b, c, d;
    bool crosses;
    Vector2 at;
  } cases[] = {
      {"cross", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, {1, 1}},
      {"slanted", {0, 0}, {4, 0}, {1, -1}, {3, 3}, true, {1.5f, 0}},
      {"slanted reversed", {4, 0}, {0, 0}, {3, 3}, {1, -1}, true, {1.5f, 0}},
      {"steep on a slope", {0, 0}, {4, 2}, {2, 3}, {2, -1}, true, {2, 1}},
      {"touching an end", {0, 0}, {2, 0}, {1, 0}, {1, 1}, false, {}},
      {"end on end", {0, 0}, {1, 1}, {1, 1}, {2, 0}, false, {}},
      {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, false, {}},
      {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false, {}},
      {"lines cross beyond the ends", {0, 0}, {1, 0}, {2, -1}, {2, 1}, false, {}},
      {"apart", {0, 0}, {1, 1}, {3, 0}, {4, 1}, false, {}},
  };
  for (const Case &c : cases) {
    Vector2 at(-9, -9);
    EXPECT_EQ(segment_intersection(c.a, c.b, c.c, c.d, &at), c.crosses) << c.name;
    EXPECT_EQ(segment_intersection(c.a, c.b, c.c, c.d, nullptr), c.crosses) << c.name;
    if (c.crosses) {
      EXPECT_NEAR(at.x, c.at.x, 1e-5f) << c.name;
      EXPECT_NEAR(at.y, c.at.y, 1e-5f) << c.name;
    } else {
      EXPECT_EQ(at, Vector2(-9, -9)) << c.name << ": out written without a crossing";
    }
  }
}

TEST(BigScrollerGeometryTest, OppositeSides) {
  const Vector2 v(1, 0);
  EXPECT_TRUE(opposite_sides(v, Vector2(0, 1), Vector2(5, -1)));
  EXPECT_FALSE(opposite_sides(v, Vector2(0, 1), Vector2(5, 2)));
  EXPECT_FALSE(opposite_sides(v, Vector2(0, 0), Vector2(5, -1)));
  EXPECT_FALSE(opposite_sides(v, Vector2(-3, 0), Vector2(5, 0)));
}

TEST(BigScrollerGeometryTest, RemoveMiddleLoop) {
  struct Case {
    const char *name;
    std::vector<Vector2> points;
    std::vector<Vector2> expected;
  } cases[] = {
      // The right half comes back over the left one at once: P2 .. P4 become
      // the crossing of P4P5 with P1P2.
      {"first segment after the middle",
       {{-3, 0}, {-2, 0}, {1, 0}, {1, 1}, {0, 1}, {-0.5f, -1}, {-0.5f, -3}},
       {{-3, 0}, {-2, 0}, {-0.25f, 0}, {-0.5f, -1}, {-0.5f, -3}}},
      // Found only with the second segment after the middle; the nearest
      // left segment is tested first.
      {"second segment after the middle",
       {{-4, 0}, {-3, 0}, {-2, 0}, {1, 0}, {1, 1}, {0.5f, 1}, {0, 1}, {-1, -1}, {-1, -4}},
       {{-4, 0}, {-3, 0}, {-2, 0}, {-0.5f, 0}, {-1, -1}, {-1, -4}}},
      // Crossing only the segment that ends at the middle, which is never
      // tested: kept as it is.
      {"segment at the middle",
       {{-2, 0}, {-1, 0}, {1, 0}, {0.5f, 1}, {0.5f, -1}},
       {{-2, 0}, {-1, 0}, {1, 0}, {0.5f, 1}, {0.5f, -1}}},
      {"no loop",
       {{-3, 1}, {-2, 0.5f}, {-1, 0}, {0, 0}, {1, 0}, {2, 0.5f}, {3, 1}},
       {{-3, 1}, {-2, 0.5f}, {-1, 0}, {0, 0}, {1, 0}, {2, 0.5f}, {3, 1}}},
      {"too short", {{0, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 1}, {0, 1}}},
  };
  for (Case &c : cases) {
    remove_middle_loop(c.points);
    ASSERT_EQ(c.points.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(c.points[i].x, c.expected[i].x, 1e-5f) << c.name << " point " << i;
      EXPECT_NEAR(c.points[i].y, c.expected[i].y, 1e-5f) << c.name << " point " << i;
    }
  }
}

// The band's curve as the scroller makes it: a V-shaped fold offset to its
// inner side makes a loop at the fold, which is cut away, and the result
// stays the offset distance away from the fold's two arms.
TEST(BigScrollerGeometryTest, OffsetFoldLosesItsLoop) {
  std::vector<Vector2> v;
  for (int i = -20; i <= 20; ++i)
    v.emplace_back(i * 0.05f, std::fabs(i * 0.05f));
  offset_polyline(v, 0.2f);
  std::vector<Vector2> looped = v;
  remove_middle_loop(v);
  EXPECT_LT(v.size(), looped.size());
  for (std::size_t i = 1; i < v.size(); ++i)
    for (std::size_t k = 0; k + 2 < i; ++k)
      EXPECT_FALSE(segment_intersection(v[i - 1], v[i], v[k], v[k + 1], nullptr))
          << "segments " << k << " and " << i - 1 << " still cross";
}

} // namespace
