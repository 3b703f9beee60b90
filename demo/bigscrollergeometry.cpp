/*
 * offset_polyline lifts the curve, and remove_middle_loop then uses segment_intersection, built on
 * opposite_sides and the two vector helpers, to cut the resulting loop.
 */
#include "demo/bigscrollergeometry.h"

#include <algorithm>
#include <cstddef>

namespace BigScrollerGeometry {

namespace {

float cross(const Vector2 &a, const Vector2 &b) { return a.x * b.y - a.y * b.x; }

Vector2 project(const Vector2 &v, const Vector2 &onto) {
  return onto * (Kvt::LinAl::dot(v, onto) / Kvt::LinAl::dot(onto, onto));
}

} // namespace

void offset_polyline(std::vector<Vector2> &points, float distance) {
  const std::size_t n = points.size();
  if (n < 2)
    return;
  // Every normal comes from the unmoved points, so earlier moves don't tilt later tangents. Points
  // along +x get the normal (0, 1).
  std::vector<Vector2> normals(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vector2 t = points[std::min(i + 1, n - 1)] - points[i ? i - 1 : 0];
    normals[i] = Vector2(-t.y, t.x) / Kvt::LinAl::length(t);
  }
  for (std::size_t i = 0; i < n; ++i)
    points[i] += normals[i] * distance;
}

bool opposite_sides(const Vector2 &v, const Vector2 &p, const Vector2 &q) {
  return cross(v, q) * cross(v, p) < 0;
}

bool segment_intersection(const Vector2 &a, const Vector2 &b, const Vector2 &c, const Vector2 &d,
                          Vector2 *out) {
  const Vector2 ab = b - a;
  const Vector2 cd = d - c;
  if (!opposite_sides(ab, c - a, d - a) || !opposite_sides(cd, a - c, b - c))
    return false;
  if (out) {
    const Vector2 ac = c - a;
    const Vector2 ac_along = project(ac, ab);
    const Vector2 cd_along = project(cd, ab);
    *out = a + ac_along +
           cd_along * (Kvt::LinAl::length(ac - ac_along) / Kvt::LinAl::length(cd - cd_along));
  }
  return true;
}

void remove_middle_loop(std::vector<Vector2> &points) {
  const std::size_t n = points.size();
  if (n < 4)
    return;
  const std::size_t m = (n - 1) / 2;
  for (std::size_t c = 0; m + 2 + c < n; ++c) {
    const Vector2 &p = points[m + 1 + c];
    const Vector2 &q = points[m + 2 + c];
    for (std::size_t k = m - 1; k >= 1; --k) {
      Vector2 crossing;
      if (segment_intersection(p, q, points[k - 1], points[k], &crossing)) {
        points[k] = crossing;
        // With n = 9 and m = 4, a hit between P5P6 and P2P3 sets P3 to the crossing and drops P4
        // and P5.
        points.erase(points.begin() + k + 1, points.begin() + m + 2 + c);
        return;
      }
    }
  }
}

} // namespace BigScrollerGeometry
