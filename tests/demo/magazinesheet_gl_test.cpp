// The magazine's sheet mesh and its bend table texture, as built on the GL
// thread.

#include "demo/bendtable.h"
#include "demo/magazinesheet.h"

#include "gl/objects/mesh.h"
#include "gl/objects/texture3d.h"
#include "gl/platform/cullface.h"

#include "../gl/common/glenvironment.h"
#include "../gl/common/glrecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

// Sheet thickness, width and height, the bounds every vertex position is checked against below.
const float t = MagazineSheet::THICKNESS, w = MagazineSheet::WIDTH, h = MagazineSheet::HEIGHT;

// Eleven floats in the order the mesh stores them, normal first and position last; being all
// floats with no padding, a run of 11 floats copied from `normal[0]` fills one vertex.
struct Vertex {
  float normal[3];
  float texcoord[2];
  float attrib[3];
  float position[3];
};

// Checks the stride is 11 floats, then copies each vertex's 11 floats into a `Vertex`, so fields
// can be read by name.
std::vector<Vertex> vertices_of(const Kvt::GL::Mesh &mesh) {
  EXPECT_EQ(mesh.get_vertices().get_format().stride(), 11u);
  std::vector<Vertex> out(mesh.get_n_vertices());
  const float *data = mesh.get_vertices().get_data();
  for (std::size_t i = 0; i < out.size(); ++i)
    std::copy(data + 11 * i, data + 11 * i + 11, &out[i].normal[0]);
  return out;
}

TEST(MagazineSheetGL, FiveGridsWithTheirFacesNormalsAndPlaces) {
  Kvt::GL::Mesh mesh(MagazineSheet::vertex_format());
  MagazineSheet::build_mesh(mesh);
  EXPECT_EQ(mesh.get_winding(), &Kvt::GL::CullFace::counterclockwise());
  const std::vector<Vertex> v = vertices_of(mesh);

  // One run of consecutive vertices: its length, the face value it carries in `attrib[2]`, and the
  // normal all its vertices share.
  struct Grid {
    unsigned count;
    float face;
    float normal[3];
  } grids[] = {
      {41 * 21, 1, {-1, 0, 0}}, {41 * 21, 2, {1, 0, 0}}, {2 * 41, 0, {0, -1, 0}},
      {2 * 41, 0, {0, 1, 0}},   {2 * 41, 0, {0, 0, 1}},
  };
  // Start index of the current grid; the grids lie end to end, so each starts where the one before
  // ends.
  std::size_t first = 0;
  for (unsigned g = 0; g < 5; ++g) {
    for (std::size_t i = first; i < first + grids[g].count; ++i) {
      ASSERT_LT(i, v.size());
      const Vertex &x = v[i];
      ASSERT_EQ(x.attrib[2], grids[g].face) << "grid " << g + 1 << " vertex " << i;
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(x.normal[c], grids[g].normal[c], 1e-6f) << "grid " << g + 1;
      // Every vertex lies on the sheet's box: depth from spine (0) to edge (`w`), x on one of the
      // faces at ±`t`/2, y within the height.
      ASSERT_GE(x.position[2], 0.0f) << "grid " << g + 1 << " vertex " << i;
      ASSERT_LE(x.position[2], w) << "grid " << g + 1 << " vertex " << i;
      ASSERT_NEAR(std::fabs(x.position[0]), t / 2, 1e-9f);
      ASSERT_GE(x.position[1], -h / 2 - 1e-7f);
      ASSERT_LE(x.position[1], h / 2 + 1e-7f);
      // `attrib[0]` is the distance from the spine as a fraction of the width, and `attrib[1]` is
      // the height mapped to 0..1; for example, y = h/2 gives 1.
      ASSERT_FLOAT_EQ(x.attrib[0], x.position[2] / w);
      ASSERT_FLOAT_EQ(x.attrib[1], (x.position[1] + h / 2) / h);
    }
    first += grids[g].count;
  }
  // No vertices after the five grids: 2 × 861 + 3 × 82 = 1968 in all.
  EXPECT_EQ(v.size(), first);

  // Side 1 runs from the outer edge back: its picture's left edge is there.
  EXPECT_NEAR(v[41 * 21].position[2], w, 1e-7f);
  EXPECT_EQ(v[41 * 21].texcoord[0], 0.0f);

  // The outer upper corner of side 0.
  bool found = false;
  // Looks through side 0's grid for the vertex at the top edge (y = h/2) and the outer edge (z =
  // w).
  for (std::size_t i = 0; i < 41 * 21; ++i) {
    const Vertex &x = v[i];
    if (std::fabs(x.position[1] - h / 2) < 1e-7f && std::fabs(x.position[2] - w) < 1e-7f) {
      found = true;
      EXPECT_NEAR(x.position[0], -t / 2, 1e-9f);
      EXPECT_FLOAT_EQ(x.attrib[0], 1.0f);
      EXPECT_FLOAT_EQ(x.attrib[1], 1.0f);
      EXPECT_EQ(x.attrib[2], 1.0f);
      EXPECT_FLOAT_EQ(x.texcoord[0], 1.0f);
      EXPECT_FLOAT_EQ(x.texcoord[1], 1.0f);
    }
  }
  EXPECT_TRUE(found);

  // Every index names a vertex of the mesh, and every vertex is used.
  ASSERT_FALSE(mesh.get_batches().empty());
  // Marks each vertex some strip index reaches.
  std::vector<bool> used(v.size());
  for (const Kvt::GL::Batch &b : mesh.get_batches()) {
    EXPECT_EQ(b.get_type(), Kvt::GL::TRIANGLE_STRIP);
    EXPECT_LT(b.get_max_index(), v.size());
    // An index past the end is only reported by the max-index check, so it never writes past
    // `used`.
    for (unsigned i = 0; i < b.size(); ++i)
      if (b.get_index(i) < v.size())
        used[b.get_index(i)] = true;
  }
  EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
}

TEST(MagazineSheetGL, RefusesAMeshOfAnotherFormatOrNotEmpty) {
  Kvt::GL::Mesh plain;
  EXPECT_THROW(MagazineSheet::build_mesh(plain), std::invalid_argument);
  Kvt::GL::Mesh mesh(MagazineSheet::vertex_format());
  MagazineSheet::build_mesh(mesh);
  const unsigned n = mesh.get_n_vertices();
  // A second build into a mesh that already has vertices is refused and adds none.
  EXPECT_THROW(MagazineSheet::build_mesh(mesh), std::invalid_argument);
  EXPECT_EQ(mesh.get_n_vertices(), n);
}

TEST(MagazineSheetGL, BendTextureHoldsTheTable) {
  Kvt::GL::Texture3D texture;
  BendTable::build_texture(texture);
  unsigned tw = 0, th = 0, td = 0;
  texture.get_level_size(0, tw, th, td);
  EXPECT_EQ(tw, 64u);
  EXPECT_EQ(th, 16u);
  EXPECT_EQ(td, 64u);
  // 64 × 16 × 64 texels of two floats each, 131072 in all; filled with -1 so texels that are never
  // read back stand out.
  std::vector<float> back(64 * 16 * 64 * 2, -1.0f);
  texture.bind_to(0);
  // `glGetTexImage` reads the texture bound to the active unit, so the texture is bound to unit 0
  // first and unbound after.
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RG, GL_FLOAT, back.data());
  Kvt::GL::Texture::unbind_from(0);
  EXPECT_EQ(back, BendTable::compute());
}

} // namespace
