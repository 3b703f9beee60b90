#include "gl/objects/vertexbuilder.h"

namespace Kvt {
namespace GL {

namespace {

const VertexBuilder::Vector4 zero_vector;

} // namespace

VertexBuilder::VertexBuilder() : cur_normal(0, 0, 1), cur_color{1, 1, 1, 1} {}

void VertexBuilder::vertex(float x, float y, float z, float w) {
  emit_vertex(matrix.top() * Vector4(x, y, z, w));
}

VertexBuilder::Vector4 VertexBuilder::transform_direction(float x, float y, float z) const {
  return matrix.top() * Vector4(x, y, z, 0);
}

void VertexBuilder::normal(float x, float y, float z) { cur_normal = Vector3(transform_direction(x, y, z)); }

void VertexBuilder::tangent(float x, float y, float z) { set_attribute(4, transform_direction(x, y, z)); }

void VertexBuilder::binormal(float x, float y, float z) { set_attribute(5, transform_direction(x, y, z)); }

void VertexBuilder::set_attribute(unsigned index, const Vector4 &value) {
  cur_attributes[index] = value;
  attribute_mask |= std::uint64_t(1) << index;
}

void VertexBuilder::color(float r, float g, float b, float a) {
  cur_color[0] = r;
  cur_color[1] = g;
  cur_color[2] = b;
  cur_color[3] = a;
}

void VertexBuilder::multitexcoord(unsigned unit, float s, float t, float r, float q) {
  if (unit >= TEXTURE_UNITS)
    return;
  cur_texcoords[unit] = Vector4(s, t, r, q);
  texcoord_mask |= 1u << unit;
}

void VertexBuilder::attrib(unsigned index, float x, float y, float z, float w) {
  if (index >= ATTRIBUTES)
    return;
  set_attribute(index, Vector4(x, y, z, w));
}

const VertexBuilder::Vector4 &VertexBuilder::get_texcoord(unsigned unit) const {
  return unit < TEXTURE_UNITS && (texcoord_mask >> unit & 1) ? cur_texcoords[unit] : zero_vector;
}

const VertexBuilder::Vector4 &VertexBuilder::get_attrib(unsigned index) const {
  return index < ATTRIBUTES && (attribute_mask >> index & 1) ? cur_attributes[index] : zero_vector;
}

void VertexBuilder::copy_current_to(VertexBuilder &other) const {
  other.cur_normal = cur_normal;
  for (unsigned i = 0; i < 4; ++i)
    other.cur_color[i] = cur_color[i];
  for (std::uint32_t m = texcoord_mask; m; m &= m - 1) {
    unsigned u = static_cast<unsigned>(__builtin_ctz(m));
    other.cur_texcoords[u] = cur_texcoords[u];
  }
  other.texcoord_mask |= texcoord_mask;
  for (std::uint64_t m = attribute_mask; m; m &= m - 1) {
    unsigned i = static_cast<unsigned>(__builtin_ctzll(m));
    other.cur_attributes[i] = cur_attributes[i];
  }
  other.attribute_mask |= attribute_mask;
}

} // namespace GL
} // namespace Kvt
