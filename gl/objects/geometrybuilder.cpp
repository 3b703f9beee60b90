#include "gl/objects/geometrybuilder.h"

#include "gl/objects/meshbuilder.h"

namespace Kvt {
namespace GL {

GeometryBuilder &GeometryBuilder::set_generate_tbn(bool generate) {
  generate_tbn = generate;
  return *this;
}

GeometryBuilder &GeometryBuilder::set_texture_mapping(TextureMapping mapping) {
  texture_mapping = mapping;
  return *this;
}

void GeometryBuilder::build(Mesh &mesh) const {
  MeshBuilder builder(mesh);
  builder.auto_offset();
  build(static_cast<PrimitiveBuilder &>(builder));
}

void GeometryBuilder::adjust_texture_scale(float &u_scale, float &v_scale, float width, float height) const {
  if (texture_mapping == STRETCH)
    return;
  // CROP shortens the range of the shorter side, WRAP lengthens that of
  // the longer one; a square is left alone either way.
  if ((height <= width) == (texture_mapping == CROP))
    v_scale *= height / width;
  else
    u_scale *= width / height;
}

} // namespace GL
} // namespace Kvt
