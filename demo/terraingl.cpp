#include "demo/terraingl.h"

#include "demo/loading.h"
#include "demo/terrainheightmap.h"
#include "gl/objects/batch.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texture3d.h"
#include "gl/platform/pixelstore.h"
#include "gl/programs/programdata.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace TerrainGL {

namespace {
// The finest levels are tens of megabytes, most of a second for a slow
// driver to take: they go up in bands of rows of about 4 MB, with a loading
// step before each, under the current pixel store. The texels are the same.
void upload_rows(Kvt::GL::Texture2D &texture, unsigned level, unsigned w, unsigned h, std::size_t stride,
                 const float *data) {
  const unsigned band = std::max(1u, (1u << 20) / w);
  for (unsigned y = 0; y < h; y += band) {
    Loading::step();
    texture.sub_image(level, 0, int(y), w, std::min(band, h - y), Kvt::GL::RED, Kvt::GL::FLOAT,
                      data + y * stride);
  }
}
} // namespace

void upload_heights(const TerrainHeightmap &terrain, Kvt::GL::Texture2D &texture) {
  const unsigned n = terrain.get_levels();
  const unsigned w = terrain.get_width(), h = terrain.get_height();
  texture.storage(Kvt::GL::R32F, w - 1, h - 1, n + 1);
  texture.set_min_filter(Kvt::GL::LINEAR_MIPMAP_LINEAR);
  texture.set_wrap(Kvt::GL::CLAMP_TO_EDGE);
  // The driver gives the storage in one call and clears every level of it
  // there, a good part of a second for 4096 x 4096 heights on a slow
  // machine, and no way of defining it takes less at once: a driver handed
  // the levels one by one allocates the finest, three quarters of it all,
  // with the first. The call gets loading steps of its own on both sides
  // (the second is the first band's), apart from the uploads.
  Loading::step();
  texture.allocate(0);

  // Level 0 is read out of the wider heights with their own row length.
  const Kvt::GL::PixelStore *previous = Kvt::GL::PixelStore::current();
  Kvt::GL::PixelStore store;
  store.set_canvas_size(int(w), int(h));
  store.bind();
  upload_rows(texture, 0, w - 1, h - 1, w, terrain.get_level(0));
  previous->bind();

  for (unsigned i = 1; i <= n; ++i) {
    const unsigned lw = std::max(1u, (w - 1) >> i), lh = std::max(1u, (h - 1) >> i);
    upload_rows(texture, i, lw, lh, lw, terrain.get_level(i));
  }
}

void upload_clouds(Kvt::GL::Texture3D &texture) {
  texture.storage(Kvt::GL::R8, TerrainHeightmap::CLOUD_WIDTH, TerrainHeightmap::CLOUD_HEIGHT,
                  TerrainHeightmap::CLOUD_DEPTH, 1);
  texture.set_min_filter(Kvt::GL::LINEAR);
  const std::vector<std::uint8_t> clouds = TerrainHeightmap::make_clouds();
  texture.image(0, Kvt::GL::RED, Kvt::GL::UNSIGNED_BYTE, clouds.data());
}

void build_patch_mesh(const TerrainHeightmap &terrain, unsigned i, unsigned j, Kvt::GL::Mesh &mesh) {
  if (mesh.get_vertices().get_format() != Kvt::GL::VertexFormat(Kvt::GL::VERTEX3) || mesh.get_n_vertices())
    throw std::invalid_argument("TerrainGL::build_patch_mesh");
  const TerrainHeightmap::Patch patch = terrain.build_patch(i, j);
  {
    Kvt::GL::MeshBuilder builder(mesh);
    for (const auto &v : patch.vertices)
      builder.vertex(v.x, v.y, v.z);
  }
  const unsigned stride = patch.cols + 1;
  for (unsigned r = 0; r < patch.rows; ++r) {
    Kvt::GL::Batch strip(Kvt::GL::TRIANGLE_STRIP);
    for (unsigned c = 0; c <= patch.cols; ++c) {
      strip.append((r + 1) * stride + c);
      strip.append(r * stride + c);
    }
    mesh.add_batch(strip);
  }
}

void set_shader_data(const TerrainHeightmap &terrain, Kvt::GL::ProgramData &data) {
  const float t = terrain.get_texel_size();
  data.uniform("scale", 1 / (t * (terrain.get_width() - 1)), 1 / (t * (terrain.get_height() - 1)));
  data.uniform("texel_size", t);
  data.uniform("start_lod", 10);
  const float w = TerrainHeightmap::CLOUD_WIDTH, h = TerrainHeightmap::CLOUD_HEIGHT,
              d = TerrainHeightmap::CLOUD_DEPTH;
  data.uniform("clouds_scale", 0.0625f / w, 0.0625f / h, 0.0625f / d);
  data.uniform("clouds_feature_size", 64.0f);
  data.uniform("clouds_upper_level", 0.0f);
  data.uniform("clouds_full_level", -50.0f);
  data.uniform("clouds_color", 0.07f, 0.05f, 0.2f);
  data.uniform("clouds_density", CLOUDS_DENSITY);
  data.uniform("noise_scale", 1 / t / w, 1 / t / h, 1 / t / d);
}

} // namespace TerrainGL
