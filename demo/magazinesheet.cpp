/*
 * Builds the one mesh the magazine bends for every sheet. Five grids, two 40 by 20 faces and three
 * thin edge strips, go through a MeshBuilder with their face number set before each. A last pass
 * then writes u and v into attribute 1 from each vertex's position.
 */
#include "demo/magazinesheet.h"

#include "gl/objects/gridbuilder.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/platform/cullface.h"

#include <stdexcept>

using Kvt::GL::GridBuilder;

Kvt::GL::VertexFormat MagazineSheet::vertex_format() {
  return (Kvt::GL::NORMAL3, Kvt::GL::TEXCOORD2, Kvt::GL::ATTRIB3, 1u, Kvt::GL::VERTEX3);
}

void MagazineSheet::build_mesh(Kvt::GL::Mesh &mesh) {
  const Kvt::GL::VertexFormat format = vertex_format();
  // It is refused before anything is added, because the pass below rewrites every vertex by this
  // format's offsets.
  if (mesh.get_vertices().get_format() != format || mesh.get_n_vertices() != 0)
    throw std::invalid_argument("MagazineSheet::build_mesh");
  const float t = THICKNESS, w = WIDTH, h = HEIGHT;
  using V = GridBuilder::Vector3;
  struct Grid {
    float face;
    V origin, side1;
    unsigned div1;
    V side2;
    unsigned div2;
  };
  // Side 1 runs from the outer edge back to the spine, so that seen from +x
  // its picture is not mirrored. The spine needs no strip.
  const Grid grids[] = {
      {1, V(-t / 2, -h / 2, 0), V(0, 0, w), 40, V(0, h, 0), 20},
      {2, V(t / 2, -h / 2, w), V(0, 0, -w), 40, V(0, h, 0), 20},
      {0, V(-t / 2, -h / 2, 0), V(t, 0, 0), 1, V(0, 0, w), 40},
      {0, V(t / 2, h / 2, 0), V(-t, 0, 0), 1, V(0, 0, w), 40},
      {0, V(-t / 2, -h / 2, w), V(t, 0, 0), 1, V(0, h, 0), 40},
  };
  {
    Kvt::GL::MeshBuilder builder(mesh);
    bool first = true;
    for (const Grid &g : grids) {
      // u and v start as 0 and are filled from positions below; only the face differs per grid.
      builder.attrib(1, 0, 0, g.face);
      if (!first)
        builder.auto_offset();
      first = false;
      GridBuilder(g.origin, g.side1, g.side2, g.div1, g.div2).build(builder);
    }
  }
  mesh.set_winding(&Kvt::GL::CullFace::counterclockwise());

  const int position = format.offset(Kvt::GL::VERTEX3);
  const int attrib = format.offset(Kvt::GL::make_indexed_component(Kvt::GL::ATTRIB3, 1));
  for (unsigned i = 0; i < mesh.get_n_vertices(); ++i) {
    float *v = mesh.modify_vertex(i);
    // Example: a vertex at z = w / 2, y = 0 gets (0.5, 0.5), and the outer edge strip gets u = 1
    // throughout.
    v[attrib] = v[position + 2] / w;
    v[attrib + 1] = (v[position + 1] + h / 2) / h;
  }
}
