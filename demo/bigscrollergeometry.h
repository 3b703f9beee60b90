#ifndef KVT_DEMO_BIGSCROLLERGEOMETRY_H
#define KVT_DEMO_BIGSCROLLERGEOMETRY_H

#include "core/linal/vector.h"

#include <vector>

// The plane geometry with which the big scroller lays its band along the
// magazine's surface curve, a little above it, and cuts away the loop that
// the offset makes at the fold.
namespace BigScrollerGeometry {

using Vector2 = Kvt::LinAl::Vector<float, 2>;

// Moves every point by distance along the left normal of its tangent, the
// tangent at i being P[i + 1] - P[i - 1] (clamped to the ends) of the points
// as they were. Neighbouring points must differ; fewer than two points stay.
void offset_polyline(std::vector<Vector2> &points, float distance);

// Whether segments AB and CD cross: C and D strictly on opposite sides of
// line AB, and A and B of line CD, so touching is no crossing. The crossing
// point goes to out when given.
bool segment_intersection(const Vector2 &a, const Vector2 &b, const Vector2 &c, const Vector2 &d,
                          Vector2 *out);

// Cuts away one loop around the middle point P[m], m = (n - 1) / 2: the
// first segment after the middle, taken outwards, that crosses a segment
// before it (nearest to the middle first) has the points between replaced
// by the crossing point. The two segments that meet at P[m] are never
// tested.
void remove_middle_loop(std::vector<Vector2> &points);

// Whether p and q lie strictly on opposite sides of the direction v.
bool opposite_sides(const Vector2 &v, const Vector2 &p, const Vector2 &q);

} // namespace BigScrollerGeometry

#endif
