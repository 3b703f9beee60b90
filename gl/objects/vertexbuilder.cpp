/*
 * Holds the builder's out-of-line members: tangents and binormals go to generic attributes 4 and 5
 * as transformed directions, and both getters fall back on one shared zero vector for anything
 * unset.
 */
#include "gl/objects/vertexbuilder.h"

namespace Kvt {
namespace GL {

namespace {

const VertexBuilder::Vector4 zero_vector;

} // namespace

// Normal +Z and opaque white until first set.
VertexBuilder::VertexBuilder() : cur_normal(0, 0, 1, 0), cur_color(1, 1, 1, 1) {}

void VertexBuilder::tangent(float x, float y, float z) { set_attribute(4, transform(x, y, z, 0)); }

void VertexBuilder::binormal(float x, float y, float z) { set_attribute(5, transform(x, y, z, 0)); }

const VertexBuilder::Vector4 &VertexBuilder::get_texcoord(unsigned unit) const {
  return unit < TEXTURE_UNITS && (texcoord_mask >> unit & 1) ? cur_texcoords[unit] : zero_vector;
}

const VertexBuilder::Vector4 &VertexBuilder::get_attrib(unsigned index) const {
  return index < ATTRIBUTES && (attribute_mask >> index & 1) ? cur_attributes[index] : zero_vector;
}

} // namespace GL
} // namespace Kvt
