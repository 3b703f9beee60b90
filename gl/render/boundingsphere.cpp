#include "gl/render/boundingsphere.h"

namespace Kvt {
namespace GL {

BoundingSphere::BoundingSphere() : center(0.0f, 0.0f, 0.0f), radius(0.0f), empty(true) {}

BoundingSphere::BoundingSphere(const Vector3 &c, float r) : center(c), radius(r), empty(false) {}

} // namespace GL
} // namespace Kvt
