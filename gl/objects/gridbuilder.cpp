/*
 * Sets up a grid's corner, its two sides, and a unit normal and binormal in the constructors.
 * build then emits one normal for the whole grid (plus tangent and binormal when asked), the
 * (u_div+1)×(v_div+1) vertices row by row, and one triangle strip per row indexing them. Texture
 * coordinates come from projecting each point onto side1 and the binormal.
 */
#include "gl/objects/gridbuilder.h"

#include "gl/objects/primitivebuilder.h"

#include <cmath>

namespace Kvt {
namespace GL {

// Width 4 and height 2 put the origin corner at (-2,-1,0).
GridBuilder::GridBuilder(float width, float height, unsigned u, unsigned v)
    : origin(-width / 2, -height / 2, 0.0f), side1(width, 0.0f, 0.0f), side2(0.0f, height, 0.0f), normal(0.0f, 0.0f, 1.0f),
      binormal(0.0f, 1.0f, 0.0f), u_div(u ? u : 1), v_div(v ? v : 1) {}

// Size (4,0,2) fails the first test and passes the second, giving the XZ plane with side1 along Z.
// With positive components, the normal points along the remaining axis.
GridBuilder::GridBuilder(const Vector3 &o, const Vector3 &size, unsigned u, unsigned v)
    : origin(o), u_div(u ? u : 1), v_div(v ? v : 1) {
  const float x = size.x, y = size.y, z = size.z;
  // Ties fall to the later planes.
  if (std::fabs(x) > std::fabs(z) && std::fabs(y) > std::fabs(z)) {
    side1 = Vector3(x, 0.0f, 0.0f);
    side2 = Vector3(0.0f, y, 0.0f);
  } else if (std::fabs(x) > std::fabs(y)) {
    side1 = Vector3(0.0f, 0.0f, z);
    side2 = Vector3(x, 0.0f, 0.0f);
  } else {
    side1 = Vector3(0.0f, y, 0.0f);
    side2 = Vector3(0.0f, 0.0f, z);
  }
  init_frame();
}

GridBuilder::GridBuilder(const Vector3 &o, const Vector3 &s1, const Vector3 &s2, unsigned u, unsigned v)
    : origin(o), side1(s1), side2(s2), u_div(u ? u : 1), v_div(v ? v : 1) {
  init_frame();
}

// The binormal is side2's direction with its part along side1 taken out, so sides that are not
// perpendicular still give a right-angled frame.
void GridBuilder::init_frame() {
  normal = LinAl::normalize(LinAl::cross(side1, side2));
  binormal = LinAl::normalize(LinAl::cross(normal, side1));
}

void GridBuilder::build(PrimitiveBuilder &builder) const {
  // dot(side1,p) grows to |side1|², so dividing by it gives 0 to 1. For a side1 of length 4, the
  // far edge gives 16/16.
  const float height = LinAl::dot(binormal, side2);
  float u_scale = 1 / LinAl::dot(side1, side1);
  float v_scale = 1 / height;
  adjust_texture_scale(u_scale, v_scale, LinAl::length(side1), height);

  builder.normal(normal.x, normal.y, normal.z);
  if (generate_tbn) {
    builder.tangent(side1.x, side1.y, side1.z);
    builder.binormal(binormal.x, binormal.y, binormal.z);
  }

  for (unsigned j = 0; j <= v_div; ++j) {
    const Vector3 q = side2 * (static_cast<float>(j) / v_div);
    for (unsigned i = 0; i <= u_div; ++i) {
      const Vector3 p = side1 * (static_cast<float>(i) / u_div) + q;
      builder.texcoord(LinAl::dot(side1, p) * u_scale, LinAl::dot(q, binormal) * v_scale);
      const Vector3 at = origin + p;
      builder.vertex(at.x, at.y, at.z);
    }
  }

  // Each strip alternates upper and lower rows column by column. With u_div 2, row 0 gives
  // 3,0,4,1,5,2.
  for (unsigned r = 0; r < v_div; ++r) {
    builder.begin(TRIANGLE_STRIP);
    for (unsigned i = 0; i <= u_div; ++i) {
      builder.element((u_div + 1) * (r + 1) + i);
      builder.element((u_div + 1) * r + i);
    }
    builder.end();
  }
}

} // namespace GL
} // namespace Kvt
