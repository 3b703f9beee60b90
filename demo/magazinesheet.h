#ifndef KVT_DEMO_MAGAZINESHEET_H
#define KVT_DEMO_MAGAZINESHEET_H

#include "gl/objects/vertexformat.h"

namespace Kvt {
namespace GL {
class Mesh;
}
} // namespace Kvt

// The flat sheet of paper from which the magazine draws all its sheets, a
// vertex shader bending each copy. The sheet stands on the spine at z = 0,
// its thickness along x, its width along z to the outer edge and its height
// along y, centred. Generic attribute 1 holds (u, v, face): the place on the
// sheet (0 to 1 from the spine outwards and from bottom to top) and which
// surface the vertex belongs to (1 the side at -x, 2 the side at +x, 0 the
// edges).
class MagazineSheet {
public:
  static constexpr float THICKNESS = 0.0002f;
  static constexpr float WIDTH = 0.21f;
  static constexpr float HEIGHT = 0.297f;

  // Normal, texture coordinates, attribute 1 of three components, position.
  static Kvt::GL::VertexFormat vertex_format();

  // Builds the sheet into mesh, which has vertex_format() and is empty;
  // std::invalid_argument otherwise. On the GL thread.
  static void build_mesh(Kvt::GL::Mesh &mesh);
};

#endif
