#include "gl/objects/vertexbuilder.h"

namespace Kvt {
namespace GL {

namespace {

const VertexBuilder::Vector4 zero_vector;

} // namespace

VertexBuilder::VertexBuilder() : cur_normal(0, 0, 1, 0), cur_color(1, 1, 1, 1) {}

void VertexBuilder::tangent(float x, float y, float z) { set_attribute(4, transform(x, y, z, 0)); }

void VertexBuilder::binormal(float x, float y, float z) { set_attribute(5, transform(x, y, z, 0)); }

const VertexBuilder::Vector4 &VertexBuilder::get_texcoord(unsigned unit) const {
  return unit < TEXTURE_UNITS && (texcoord_mask >> unit & 1) ? cur_texcoords[unit] : zero_vector;
}

const VertexBuilder::Vector4 &VertexBuilder::get_attrib(unsigned index) const {
  return index < ATTRIBUTES && (attribute_mask >> index & 1) ? cur_attributes[index] : zero_vector;
}

void VertexBuilder::copy_current_to(VertexBuilder &other) const {
  other.cur_normal = cur_normal;
  other.cur_color = cur_color;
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
