#ifndef KVT_GL_OBJECTS_GRIDBUILDER_H
#define KVT_GL_OBJECTS_GRIDBUILDER_H

#include "core/linal/vector.h"
#include "gl/objects/geometrybuilder.h"

namespace Kvt {
namespace GL {

// A flat rectangular grid of quads, one triangle strip per row of cells,
// counter-clockwise seen from the side the normal points to. The first
// texture coordinate runs along side1 from the origin corner, the second
// across it. Sides that don't span a plane give a normal that is not a
// number. A division count of 0 makes one cell.
class GridBuilder : public GeometryBuilder {
public:
  using Vector3 = LinAl::Vector<float, 3>;

  // Centred on the origin of the XY plane, normal +Z.
  GridBuilder(float width, float height, unsigned u_div, unsigned v_div);
  // In the axis plane of the two largest components of size, from origin.
  GridBuilder(const Vector3 &origin, const Vector3 &size, unsigned u_div, unsigned v_div);
  GridBuilder(const Vector3 &origin, const Vector3 &side1, const Vector3 &side2, unsigned u_div, unsigned v_div);

  using GeometryBuilder::build;
  void build(PrimitiveBuilder &builder) const override;

  const Vector3 &get_origin() const { return origin; }
  const Vector3 &get_side1() const { return side1; }
  const Vector3 &get_side2() const { return side2; }
  const Vector3 &get_normal() const { return normal; }
  const Vector3 &get_binormal() const { return binormal; }

private:
  Vector3 origin;
  Vector3 side1;
  Vector3 side2;
  Vector3 normal;
  Vector3 binormal;
  unsigned u_div;
  unsigned v_div;

  void init_frame();
};

} // namespace GL
} // namespace Kvt

#endif
