#ifndef KVT_GL_RENDER_BOUNDINGSPHERE_H
#define KVT_GL_RENDER_BOUNDINGSPHERE_H

#include "core/linal/vector.h"

#include <vector>

namespace Kvt {
namespace GL {

// The bounds of a renderable in its own space. The sphere of no points is
// empty, at the origin with radius 0.
class BoundingSphere {
public:
  using Vector3 = LinAl::Vector<float, 3>;

  BoundingSphere();
  BoundingSphere(const Vector3 &center, float radius);

  // A sphere holding every point, in one pass after a first guess: the
  // point farthest from the origin, the point farthest from that one, the
  // sphere across the two, grown to reach each point outside it. Not the
  // smallest sphere, but cheap and the same on every machine (single
  // precision throughout). Empty for no points.
  static BoundingSphere from_points(const std::vector<Vector3> &points);

  const Vector3 &get_center() const { return center; }
  float get_radius() const { return radius; }
  bool is_empty() const { return empty; }

  Vector3 center;
  float radius;
  bool empty;
};

} // namespace GL
} // namespace Kvt

#endif
