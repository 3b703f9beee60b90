#ifndef KVT_GL_OBJECTS_VERTEXBUILDER_H
#define KVT_GL_OBJECTS_VERTEXBUILDER_H

#include "core/linal/vector.h"
#include "gl/platform/matrixstack.h"

#include <cstdint>

namespace Kvt {
namespace GL {

// Writes geometry one vertex at a time in the style of immediate mode: the
// current normal, colour, texture coordinates and generic attributes persist
// from vertex to vertex, and each position given becomes one finished vertex
// carrying them. Positions, normals, tangents and binormals go through the
// top of the transform stack as they are given; texture coordinates and
// attributes are kept unchanged. What happens to a finished vertex is up to
// the derived class. No GL calls.
class VertexBuilder {
public:
  using Vector3 = LinAl::Vector<float, 3>;
  using Vector4 = LinAl::Vector<float, 4>;

  // The units and attribute numbers that a vertex format can name; values
  // set for others are kept nowhere, since no component could read them.
  static constexpr unsigned TEXTURE_UNITS = 8;
  static constexpr unsigned ATTRIBUTES = 48;

  // Transforms positions, normals, tangents and binormals; no GL mode.
  MatrixStack matrix;

  virtual ~VertexBuilder() = default;

  void vertex(float x, float y) { vertex(x, y, 0, 1); }
  void vertex(float x, float y, float z) { vertex(x, y, z, 1); }
  void vertex(float x, float y, float z, float w) {
    Vector4 position;
    store(position, transform(x, y, z, w));
    emit_vertex(position);
  }
  // Not normalised.
  void normal(float x, float y, float z) { store(cur_normal, transform(x, y, z, 0)); }
  // Generic attributes 4 and 5, all four components of the transformed
  // direction.
  void tangent(float x, float y, float z);
  void binormal(float x, float y, float z);
  void color(float r, float g, float b) { color(r, g, b, 1); }
  void color(float r, float g, float b, float a) { store(cur_color, Detail::Column{r, g, b, a}); }
  void texcoord(float s) { multitexcoord(0, s, 0, 0, 1); }
  void texcoord(float s, float t) { multitexcoord(0, s, t, 0, 1); }
  void texcoord(float s, float t, float r) { multitexcoord(0, s, t, r, 1); }
  void texcoord(float s, float t, float r, float q) { multitexcoord(0, s, t, r, q); }
  void multitexcoord(unsigned unit, float s) { multitexcoord(unit, s, 0, 0, 1); }
  void multitexcoord(unsigned unit, float s, float t) { multitexcoord(unit, s, t, 0, 1); }
  void multitexcoord(unsigned unit, float s, float t, float r) { multitexcoord(unit, s, t, r, 1); }
  void multitexcoord(unsigned unit, float s, float t, float r, float q) {
    if (unit >= TEXTURE_UNITS)
      return;
    store(cur_texcoords[unit], Detail::Column{s, t, r, q});
    texcoord_mask |= 1u << unit;
  }
  void attrib(unsigned index, float x) { attrib(index, x, 0, 0, 1); }
  void attrib(unsigned index, float x, float y) { attrib(index, x, y, 0, 1); }
  void attrib(unsigned index, float x, float y, float z) { attrib(index, x, y, z, 1); }
  void attrib(unsigned index, float x, float y, float z, float w) {
    if (index < ATTRIBUTES)
      set_attribute(index, Detail::Column{x, y, z, w});
  }

  Vector3 get_normal() const { return Vector3(cur_normal); }
  const float *get_color() const { return cur_color.data(); }
  // (0, 0, 0, 0) for a unit or number never set.
  const Vector4 &get_texcoord(unsigned unit) const;
  const Vector4 &get_attrib(unsigned index) const;

protected:
  VertexBuilder();

  // Called with each finished, transformed position.
  virtual void emit_vertex(const Vector4 &position) = 0;

  // Four floats each, written whole: a vertex reads them right after they
  // are set, and a read that spans several smaller writes stalls.
  Vector4 cur_normal;
  Vector4 cur_color;
  // Flat tables rather than maps, so that building stays cheap. Entries
  // never set hold zeros; the masks tell which were set.
  Vector4 cur_texcoords[TEXTURE_UNITS];
  Vector4 cur_attributes[ATTRIBUTES];
  std::uint32_t texcoord_mask = 0;
  std::uint64_t attribute_mask = 0;

private:
  // Writes vertices from the current values of another builder.
  friend class VertexArrayBuilder;

  // The top of the stack times (x, y, z, w), as a weighted sum of its
  // columns four floats at a time: every vertex passes here.
  Detail::Column transform(float x, float y, float z, float w) const {
    using Detail::load_column;
    const float *c = matrix.top().data();
    Detail::Column r = load_column(c) * x;
    r += load_column(c + 4) * y;
    r += load_column(c + 8) * z;
    r += load_column(c + 12) * w;
    return r;
  }
  // One 16-byte write.
  static void store(Vector4 &target, Detail::Column value) { __builtin_memcpy(target.data(), &value, 16); }
  void set_attribute(unsigned index, Detail::Column value) {
    store(cur_attributes[index], value);
    attribute_mask |= std::uint64_t(1) << index;
  }
};

} // namespace GL
} // namespace Kvt

#endif
