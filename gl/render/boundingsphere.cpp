/*
 * Builds an approximate bounding sphere from points in two passes. The first pass finds a diameter
 * guess from two far-apart points. The second grows the sphere to take in each point still outside
 * it.
 */
#include "gl/render/boundingsphere.h"

#include <cmath>

namespace Kvt {
namespace GL {

BoundingSphere::BoundingSphere() : center(0.0f, 0.0f, 0.0f), radius(0.0f), empty(true) {}

BoundingSphere::BoundingSphere(const Vector3 &c, float r) : center(c), radius(r), empty(false) {}

namespace {

float distance_squared(const BoundingSphere::Vector3 &a, const BoundingSphere::Vector3 &b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// The first of the points farthest from the given one; the origin when none
// is farther than 0.
BoundingSphere::Vector3 farthest(const std::vector<BoundingSphere::Vector3> &points,
                                 const BoundingSphere::Vector3 &from, float &distance) {
  BoundingSphere::Vector3 best(0.0f, 0.0f, 0.0f);
  distance = 0.0f;
  for (const BoundingSphere::Vector3 &p : points) {
    const float d = distance_squared(p, from);
    if (d > distance) {
      distance = d;
      best = p;
    }
  }
  return best;
}

} // namespace

BoundingSphere BoundingSphere::from_points(const std::vector<Vector3> &points) {
  BoundingSphere sphere;
  if (points.empty())
    return sphere;
  float d = 0.0f;
  // The squared distance d is reused: after the second call it holds the squared distance from p1
  // to p2.
  const Vector3 p1 = farthest(points, Vector3(0.0f, 0.0f, 0.0f), d);
  const Vector3 p2 = farthest(points, p1, d);
  Vector3 c((p1[0] + p2[0]) / 2.0f, (p1[1] + p2[1]) / 2.0f, (p1[2] + p2[2]) / 2.0f);
  // Half the p1 to p2 distance, since d is its square.
  float r = std::sqrt(d / 4.0f);
  for (const Vector3 &p : points) {
    const float s = distance_squared(p, c);
    if (s > r * r) {
      const float t = std::sqrt(s);
      // The new sphere touches p and the far side of the old one. For r 1 and t 3, k is 1/3: the
      // centre moves 1 toward p and r becomes 2.
      const float k = (1.0f - r / t) / 2.0f;
      for (unsigned i = 0; i < 3; ++i)
        c[i] += (p[i] - c[i]) * k;
      r = (t + r) / 2.0f;
    }
  }
  sphere.center = c;
  sphere.radius = r;
  sphere.empty = false;
  return sphere;
}

} // namespace GL
} // namespace Kvt
