// Mesh and grid builders: the vertices, texture coordinates, tangent frames
// and strips a grid writes into a mesh, the texture mappings, the planes of
// the size constructor, and drawing what was built.

#include "gl/objects/gridbuilder.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"

#include "mesh_test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace Kvt::GL;
using KvtTest::in_context;

namespace {

// Each vertex as "x y z | s t" (more fields for more components), vertices
// separated by commas, floats rounded to three decimals.
std::string vertex_text(const Mesh &mesh) {
  // Each vertex is read straight from the array's float data, so every component, colour included,
  // is printed as the float it is stored as.
  const VertexArray &va = mesh.get_vertices();
  std::ostringstream out;
  for (unsigned v = 0; v < va.size(); ++v) {
    if (v)
      out << ", ";
    // The stride counts the floats of one whole vertex, so vertex v starts v strides in; k then
    // walks its components in format order.
    const float *d = va.get_data() + v * va.get_stride();
    unsigned k = 0;
    for (unsigned c = 0; c < va.get_format().size(); ++c) {
      if (c)
        out << " |";
      for (unsigned i = 0; i < get_component_size(va.get_format()[c]); ++i) {
        // Rounding to three decimals hides float noise, and the x == 0 test turns -0 into 0, so a
        // value like -0.0004 prints as "0", not "-0".
        const float x = std::round(d[k++] * 1000) / 1000;
        out << (c || i ? " " : "") << (x == 0 ? 0.0f : x);
      }
    }
  }
  return out.str();
}

std::string index_text(const Batch &b) {
  std::ostringstream out;
  for (unsigned i = 0; i < b.size(); ++i)
    out << (i ? " " : "") << b.get_index(i);
  return out.str();
}

TEST(GridBuilder, TwoByOneGridIntoAnEmptyMesh) {
  const std::string r = in_context("", [] {
    std::string failures;
    Mesh mesh((VERTEX3, NORMAL3, TEXCOORD2));
    // A 2 by 1 grid with 2 by 1 divisions gives 3 by 2 vertices centred on the origin: x at -1, 0,
    // 1 and y at -0.5, 0.5, with the texture coordinates running 0 to 1 across it.
    GridBuilder(2, 1, 2, 1).build(mesh);
    MESH_CHECK(failures, vertex_text(mesh) == "-1 -0.5 0 | 0 0 1 | 0 0, 0 -0.5 0 | 0 0 1 | 0.5 0, "
                                              "1 -0.5 0 | 0 0 1 | 1 0, -1 0.5 0 | 0 0 1 | 0 1, "
                                              "0 0.5 0 | 0 0 1 | 0.5 1, 1 0.5 0 | 0 0 1 | 1 1");
    MESH_CHECK(failures, mesh.get_batches().size() == 1);
    if (mesh.get_batches().size() == 1) {
      MESH_CHECK(failures, mesh.get_batches()[0].get_type() == TRIANGLE_STRIP);
      // The strip takes an upper vertex (3, 4, 5) and then the lower one below it (0, 1, 2) in
      // turn.
      MESH_CHECK(failures, index_text(mesh.get_batches()[0]) == "3 0 4 1 5 2");
    }
    // On failure the actual vertex text is appended so the message shows what was built.
    return failures + (failures.empty() ? "" : vertex_text(mesh));
  });
  EXPECT_EQ(r, "");
}

TEST(GridBuilder, TextureMappingsKeepTheAspect) {
  const std::string r = in_context("", [] {
    std::string out;
    for (GeometryBuilder::TextureMapping m : {GeometryBuilder::STRETCH, GeometryBuilder::CROP, GeometryBuilder::WRAP}) {
      for (float height : {1.0f, 4.0f, 2.0f}) {
        Mesh target((TEXCOORD2, VERTEX3));
        GridBuilder grid(2, height, 2, 1);
        grid.set_texture_mapping(m);
        grid.build(target);
        // Texture coordinates of the far corner and the middle of the first
        // row.
        const VertexArray &va = target.get_vertices();
        // Vertex 5 is the last of the 3 by 2 vertices, and vertex 1 sits in the middle of the
        // first row; TEXCOORD2 comes first in the format, so [0] and [1] are s and t.
        const float *last = va.get_data() + 5 * va.get_stride();
        const float *mid = va.get_data() + 1 * va.get_stride();
        std::ostringstream line;
        line << m << " " << height << ": " << last[0] << " " << last[1] << " " << mid[0] << "\n";
        out += line.str();
      }
    }
    return out;
  });
  // The mapping prints as 0, 1 or 2. CROP divides by the longer side (2 by 4 gives 0.5 1), and
  // WRAP by the shorter (2 by 1 gives 2 1).
  EXPECT_EQ(r, "0 1: 1 1 0.5\n0 4: 1 1 0.5\n0 2: 1 1 0.5\n"
               "1 1: 1 0.5 0.5\n1 4: 0.5 1 0.25\n1 2: 1 1 0.5\n"
               "2 1: 2 1 1\n2 4: 1 2 0.5\n2 2: 1 1 0.5\n");
}

TEST(GridBuilder, TangentFrameAsGenericAttributes) {
  const std::string r = in_context("", [] {
    std::string failures;
    Mesh mesh((VERTEX3, TANGENT3, ATTRIB4, 5));
    GridBuilder grid(2, 1, 1, 1);
    grid.set_generate_tbn(true);
    grid.build(mesh);
    const std::string text = vertex_text(mesh);
    const std::string first = text.substr(0, text.find(','));
    // The tangent is the first side at its full length (2 0 0), not normalised, and the generic
    // attribute receives 0 1 0 in its first three components.
    MESH_CHECK(failures, first == "-1 -0.5 0 | 2 0 0 | 0 1 0 0");
    // Without the flag the attributes stay unset.
    Mesh plain((VERTEX3, ATTRIB4, 4));
    GridBuilder(2, 1, 1, 1).build(plain);
    const std::string plain_text = vertex_text(plain);
    MESH_CHECK(failures, plain_text.substr(0, plain_text.find(',')) == "-1 -0.5 0 | 0 0 0 0");
    return failures + (failures.empty() ? "" : first);
  });
  EXPECT_EQ(r, "");
}

TEST(GridBuilder, CellsJoinIntoOneBatchAndASecondGridNumbersOn) {
  // The second pass switches off the primitive-restart extensions, so the strips must be joined
  // with degenerate indices.
  for (const char *disabled : {"", KvtTest::NO_RESTART}) {
    const std::string r = in_context(disabled, [] {
      std::string failures;
      Mesh mesh((VERTEX3, TEXCOORD2));
      // 3 by 2 divisions give 4 by 3 = 12 vertices, and each of the two rows of cells is a strip
      // of eight indices.
      GridBuilder(1.5f, 1, 3, 2).build(mesh);
      MESH_CHECK(failures, mesh.get_n_vertices() == 12);
      MESH_CHECK(failures, mesh.get_batches().size() == 1);
      const Batch &b = mesh.get_batches()[0];
      // Two strips of eight, joined by a restart index or by degenerate
      // indices.
      if (Batch::is_restart_available())
        MESH_CHECK(failures, index_text(b) == "4 0 5 1 6 2 7 3 255 8 4 9 5 10 6 11 7");
      else
        MESH_CHECK(failures, index_text(b) == "4 0 5 1 6 2 7 3 3 8 8 4 9 5 10 6 11 7");
      // Division counts of 0 make one cell; numbered after the first grid.
      GridBuilder(1, 1, 0, 0).build(mesh);
      MESH_CHECK(failures, mesh.get_n_vertices() == 16);
      MESH_CHECK(failures, mesh.get_batches().size() == 1);
      // b still refers to the only batch, which the second grid extended: its vertices are 12 to
      // 15, and its strip 14 12 15 13 ends on 13.
      MESH_CHECK(failures, b.get_max_index() == 15 && b.get_index(b.size() - 1) == 13);

      // The whole lot draws: the 3x2 grid covers the window's middle.
      KvtTest::clear_window();
      mesh.draw();
      std::vector<unsigned char> image = KvtTest::read_image();
      MESH_CHECK(failures, KvtTest::pixel_at(image, 32, 32) == "255 255 255");
      // The 1.5-wide grid spans x from -0.75 to 0.75, about pixels 8 to 56. Row 2 lies below its y
      // range of -0.5 to 0.5, which is pixels 16 to 48.
      MESH_CHECK(failures, KvtTest::pixel_at(image, 10, 32) == "255 255 255");
      MESH_CHECK(failures, KvtTest::pixel_at(image, 32, 2) == "0 0 0");
      return failures + (failures.empty() ? "" : index_text(b));
    });
    EXPECT_EQ(r, "") << disabled;
  }
}

TEST(GridBuilder, PlanesOfTheSizeConstructor) {
  const std::string r = in_context("", [] {
    std::ostringstream out;
    using V = GridBuilder::Vector3;
    // The normal lies along the smallest size component, the first one on a tie. The sides are the
    // next two axes in x, y, z cyclic order, and the binormal is the unit direction of side 2.
    for (V size : {V(1, 2, 3), V(3, 2, 1), V(2, 0, 3), V(1, 1, 1)}) {
      GridBuilder g(V(0, 0, 0), size, 1, 1);
      const V &a = g.get_side1(), &b = g.get_side2(), &n = g.get_normal(), &bn = g.get_binormal();
      out << a.x << " " << a.y << " " << a.z << " / " << b.x << " " << b.y << " " << b.z << " / " << n.x << " " << n.y
          << " " << n.z << " / " << bn.x << " " << bn.y << " " << bn.z << "\n";
    }
    return out.str();
  });
  EXPECT_EQ(r, "0 2 0 / 0 0 3 / 1 0 0 / 0 0 1\n"
               "3 0 0 / 0 2 0 / 0 0 1 / 0 1 0\n"
               "0 0 3 / 2 0 0 / 0 1 0 / 1 0 0\n"
               "0 1 0 / 0 0 1 / 1 0 0 / 0 0 1\n");
}

TEST(GridBuilder, TiltedSidesMeasureHeightAcrossTheFirstSide) {
  const std::string r = in_context("", [] {
    using V = GridBuilder::Vector3;
    // A parallelogram: side2 leans along side1, which must not stretch the
    // second texture coordinate.
    Mesh mesh((VERTEX3, TEXCOORD2));
    // Side 2 leans by 1 along side 1, yet t still reaches 1 at height 1, because it is measured
    // across side 1. Meanwhile s is the projection onto side 1 over its length 2, so (3,1,0) gets
    // 1.5.
    GridBuilder(V(0, 0, 0), V(2, 0, 0), V(1, 1, 0), 1, 1).build(mesh);
    return vertex_text(mesh);
  });
  EXPECT_EQ(r, "0 0 0 | 0 0, 2 0 0 | 1 0, 1 1 0 | 0.5 1, 3 1 0 | 1.5 1");
}

TEST(MeshBuilder, PrimitivesBecomeBatchesThroughTheTransform) {
  const std::string r = in_context("", [] {
    std::string failures;
    Mesh mesh((VERTEX2, COLOR4_UBYTE));
    MeshBuilder b(mesh);
    // The push and pop keep the scaling to this triangle, while the stored vertices are already
    // transformed (see the check that the text starts with "-1 -1").
    b.matrix.push();
    b.matrix *= Matrix::scaling(Matrix::Vector3(0.5f, 0.5f, 1.0f));
    b.color(0, 1, 0);
    b.begin(TRIANGLES);
    b.vertex(-2, -2);
    b.vertex(2, -2);
    b.vertex(0, 2);
    b.end();
    b.matrix.pop();
    MESH_CHECK(failures, mesh.get_batches().size() == 1);
    MESH_CHECK(failures, index_text(mesh.get_batches()[0]) == "0 1 2");
    // Outside a primitive, elements are refused and nothing is added.
    MESH_CHECK(failures, KvtTest::thrown([&] { b.element(0); }) == "PrimitiveBuilder::element");
    b.begin(TRIANGLES);
    // With auto_offset, the vertex added here is vertex 3, and it lands in the same batch under
    // index 3.
    b.auto_offset();
    b.vertex(5, 5);
    b.end();
    // A vertex given inside a primitive is an element under its own index.
    MESH_CHECK(failures, index_text(mesh.get_batches()[0]) == "0 1 2 3");
    // With offset 0, element numbers refer to the mesh from its first vertex, so 0 1 2 reuses the
    // first triangle's vertices.
    b.offset(0);
    b.begin(TRIANGLES);
    b.element(0);
    b.element(1);
    b.element(2);
    b.end();
    MESH_CHECK(failures, index_text(mesh.get_batches()[0]) == "0 1 2 3 0 1 2");
    // A transformed triangle draws where the transform put it.
    KvtTest::clear_window();
    Mesh tri((VERTEX2, COLOR4_UBYTE));
    MeshBuilder t(tri);
    // Shifted by 0.5, the triangle spans x from -0.5 to 0.5 (pixels 16 to 48), so (32, 20) is
    // inside and (10, 10) is outside.
    t.matrix *= Matrix::translation(Matrix::Vector3(0.5f, 0, 0));
    t.color(0, 1, 0);
    t.begin(TRIANGLES);
    t.vertex(-1, -1);
    t.vertex(0, -1);
    t.vertex(-0.5f, 1);
    t.end();
    tri.draw();
    std::vector<unsigned char> image = KvtTest::read_image();
    MESH_CHECK(failures, KvtTest::pixel_at(image, 32, 20) == "0 255 0");
    MESH_CHECK(failures, KvtTest::pixel_at(image, 10, 10) == "0 0 0");
    MESH_CHECK(failures, vertex_text(mesh).substr(0, 5) == "-1 -1");
    return failures;
  });
  EXPECT_EQ(r, "");
}

} // namespace
