// The terrain's textures and proxy meshes as GL holds them.

#include "demo/terraingl.h"
#include "demo/terrainheightmap.h"

#include "gl/objects/batch.h"
#include "gl/objects/mesh.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texture3d.h"
#include "gl/platform/pixelstore.h"

#include "../gl/common/glenvironment.h"
#include "../gl/common/glrecorder.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

// Seven levels give 129 samples a side, which the texture holds as 128 texels at level 0.
TEST(TerrainGL, HeightTextureHoldsTheHeightsAndTheirMaximumMipmaps) {
  const TerrainHeightmap terrain(7, 2, 2.0f, 300.0f, 12345);
  Kvt::GL::Texture2D texture;
  // Whatever unpack state was current before comes back.
  Kvt::GL::PixelStore packed;
  packed.set_alignment(1);
  packed.bind();
  TerrainGL::upload_heights(terrain, texture);
  // The check compares addresses, so upload_heights must leave this same PixelStore object
  // current, not merely one with equal settings.
  EXPECT_EQ(Kvt::GL::PixelStore::current(), &packed);
  Kvt::GL::PixelStore::unbind();

  texture.bind_to(0);
  // Each level halves the side: level 3 has 128 >> 3 = 16 texels a side, and level 7 has a single
  // texel.
  for (unsigned level = 0; level <= 7; ++level) {
    const unsigned side = 128u >> level;
    // The filler is far from any height, so a texel the read leaves unwritten fails the
    // comparison.
    std::vector<float> back(side * side, -1e9f);
    // Rows of floats are multiples of four bytes, so the default pack alignment adds no padding
    // and the read fills back densely.
    glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_FLOAT, back.data());
    for (unsigned y = 0; y < side; ++y)
      for (unsigned x = 0; x < side; ++x) {
        // Level 0 skips the last sample of every row of 129.
        const float want = level == 0 ? terrain.get_sample(x, y) : terrain.get_level(level)[y * side + x];
        // The comparison is exact, so the heights must reach the texture without any conversion;
        // ASSERT stops at the first wrong texel instead of reporting thousands.
        ASSERT_EQ(back[y * side + x], want) << "level " << level << " texel " << x << ", " << y;
      }
  }
  Kvt::GL::Texture::unbind_from(0);
}

TEST(TerrainGL, CloudTextureHoldsTheVolume) {
  Kvt::GL::Texture3D texture;
  TerrainGL::upload_clouds(texture);
  // The volume is 128 x 128 x 32 single bytes, the size make_clouds returns.
  std::vector<std::uint8_t> back(128 * 128 * 32, 0);
  texture.bind_to(0);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_BYTE, back.data());
  Kvt::GL::Texture::unbind_from(0);
  EXPECT_EQ(back, TerrainHeightmap::make_clouds());
}

TEST(TerrainGL, PatchMeshIsTheProxyInStrips) {
  const TerrainHeightmap terrain(7, 2, 2.0f, 300.0f, 12345);
  Kvt::GL::Mesh mesh;
  TerrainGL::build_patch_mesh(terrain, 0, 0, mesh);
  const TerrainHeightmap::Patch patch = terrain.build_patch(0, 0);
  ASSERT_EQ(patch.cols, 4u);
  ASSERT_EQ(mesh.get_n_vertices(), 25u);
  // This mesh holds positions only, so each vertex is three consecutive floats.
  const float *v = mesh.get_vertices().get_data();
  for (unsigned i = 0; i < 25; ++i) {
    EXPECT_EQ(v[3 * i], patch.vertices[i].x) << i;
    EXPECT_EQ(v[3 * i + 1], patch.vertices[i].y) << i;
    EXPECT_EQ(v[3 * i + 2], patch.vertices[i].z) << i;
  }
  // One strip per row of cells: the row above, then the row below, column
  // by column.
  std::vector<unsigned> want, got;
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c <= 4; ++c)
      want.insert(want.end(), {(r + 1) * 5 + c, r * 5 + c});
  unsigned strips = 0;
  for (const Kvt::GL::Batch &b : mesh.get_batches()) {
    EXPECT_EQ(b.get_type(), Kvt::GL::TRIANGLE_STRIP);
    // The restart index is the largest value of the batch's index size.
    const unsigned restart = b.get_index_size() == 1 ? 0xFF : b.get_index_size() == 2 ? 0xFFFF : 0xFFFFFFFF;
    // Each batch begins one strip and each restart index another, so four strips count the same
    // whether they come as one batch or several.
    ++strips;
    for (unsigned i = 0; i < b.size(); ++i) {
      if (b.has_restart() && b.get_index(i) == restart) {
        ++strips;
        continue;
      }
      got.push_back(b.get_index(i));
    }
  }
  EXPECT_EQ(strips, 4u);
  EXPECT_EQ(got, want);

  Kvt::GL::Mesh again;
  TerrainGL::build_patch_mesh(terrain, 0, 0, again);
  // A mesh that already holds a patch is refused.
  EXPECT_THROW(TerrainGL::build_patch_mesh(terrain, 0, 0, again), std::invalid_argument);
  Kvt::GL::Mesh textured((Kvt::GL::TEXCOORD2, Kvt::GL::VERTEX3));
  // So is a mesh whose vertex format is not positions alone.
  EXPECT_THROW(TerrainGL::build_patch_mesh(terrain, 0, 0, textured), std::invalid_argument);
}

TEST(TerrainGL, ShaderData) {
  const TerrainHeightmap terrain(7, 2, 0.5f, 300.0f, 12345);
  Kvt::GL::ProgramData data;
  TerrainGL::set_shader_data(terrain, data);
  struct Case {
    const char *name;
    std::vector<float> want;
  } cases[] = {
      {"scale", {1 / 64.0f, 1 / 64.0f}},
      {"texel_size", {0.5f}},
      {"clouds_scale", {0.0625f / 128, 0.0625f / 128, 0.0625f / 32}},
      {"clouds_feature_size", {64.0f}},
      {"clouds_upper_level", {0.0f}},
      {"clouds_full_level", {-50.0f}},
      {"clouds_color", {0.07f, 0.05f, 0.2f}},
      {"clouds_density", {0.05f}},
      {"noise_scale", {2.0f / 128, 2.0f / 128, 2.0f / 32}},
  };
  for (const Case &c : cases) {
    const std::vector<float> got = DemoTest::values(data, c.name);
    // Sizes are checked first, so a scalar cannot pass where a vector is expected.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.name << " [" << i << "]";
  }
  EXPECT_EQ(DemoTest::int_value(data, "start_lod"), 10);
}

} // namespace
