#ifndef KVT_GL_OBJECTS_GEOMETRYBUILDER_H
#define KVT_GL_OBJECTS_GEOMETRYBUILDER_H

namespace Kvt {
namespace GL {

class Mesh;
class PrimitiveBuilder;

// The base of generators of standard shapes, which emit their shape into any
// primitive builder, or into a mesh after what it holds already.
class GeometryBuilder {
public:
  // How texture coordinates span a rectangular shape.
  enum TextureMapping {
    // 0 to 1 along both sides.
    STRETCH,
    // 0 to 1 along the longer side, less along the shorter: the texture
    // keeps its aspect and is cut off.
    CROP,
    // 0 to 1 along the shorter side, more along the longer: the texture
    // keeps its aspect and repeats.
    WRAP
  };

  // Also emit tangents and binormals (generic attributes 4 and 5), for
  // normal mapping.
  GeometryBuilder &set_generate_tbn(bool generate);
  GeometryBuilder &set_texture_mapping(TextureMapping mapping);
  bool get_generate_tbn() const { return generate_tbn; }
  TextureMapping get_texture_mapping() const { return texture_mapping; }

  virtual void build(PrimitiveBuilder &builder) const = 0;
  // Appends the shape to the mesh's vertices and batches.
  void build(Mesh &mesh) const;

protected:
  GeometryBuilder() = default;
  // Not deleted through the base.
  ~GeometryBuilder() = default;

  // Scales the ranges of the texture coordinates across a shape of that
  // size as the texture mapping asks.
  void adjust_texture_scale(float &u_scale, float &v_scale, float width, float height) const;

  bool generate_tbn = false;
  TextureMapping texture_mapping = STRETCH;
};

} // namespace GL
} // namespace Kvt

#endif
