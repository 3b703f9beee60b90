/*
 * FractalTerrain generates the heightmap, uploads it and the cloud volume as textures, and builds
 * one proxy mesh per patch in a square grid. Each proxy object is wrapped in StepBetweenDraws with
 * PATCH_BANDS and added to a scene sorted front to back from object centres. The terrain's own
 * technique copy is pointed at both textures. Each render derives the eye from the model-view
 * matrix, refreshes "eye_under_proxy" only when it changes, then draws the scene with both shader
 * data pushed.
 */
#include "demo/fractalterrain.h"

#include "datafile/collection.h"
#include "demo/loading.h"
#include "demo/terraingl.h"
#include "gl/objects/mesh.h"
#include "gl/render/object.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"

FractalTerrain::CameraDrive::CameraDrive(FractalTerrain &terrain, Kvt::GL::Camera &camera, float speed)
    : ::CameraDrive(terrain.get_map(), camera, speed) {}

FractalTerrain::CloudsDensity::CloudsDensity(FractalTerrain &t, float d) : terrain(t), density(d) {}

void FractalTerrain::CloudsDensity::start(float, float) { terrain.set_clouds_density(density); }

FractalTerrain::FractalTerrain(Kvt::DataFile::Collection &resources, unsigned levels, int coarse_levels,
                               float texel_size, float height_scale, unsigned seed)
    : map(levels, coarse_levels, texel_size, height_scale, seed),
      technique(new Kvt::GL::Technique(resources.get<Kvt::GL::Technique>("fractalterrain.tech"))),
      clouds_density(TerrainGL::CLOUDS_DENSITY) {
  TerrainGL::upload_heights(map, heightmap_texture);

  // Seconds of work on a slow machine while the show is built: the window
  // is answered between rows of patches (see Loading).
  const unsigned patches = map.get_patch_count();
  // With a patch count of 4 this builds 16 meshes, objects and wrappers, taking four loading
  // steps, one before each row.
  for (unsigned j = 0; j < patches; ++j) {
    Loading::step();
    for (unsigned i = 0; i < patches; ++i) {
      proxy_meshes.emplace_back(new Kvt::GL::Mesh(Kvt::GL::VERTEX3));
      TerrainGL::build_patch_mesh(map, i, j, *proxy_meshes.back());
      // The object gets raw pointers: proxy_meshes keeps the mesh and technique keeps the
      // technique, both declared before the objects.
      proxy_objects.emplace_back(new Kvt::GL::Object(proxy_meshes.back().get(), technique.get()));
      proxy_steps.emplace_back(new StepBetweenDraws(*proxy_objects.back(), PATCH_BANDS));
      scene.add(*proxy_steps.back());
    }
  }

  TerrainGL::upload_clouds(cloud_texture);
  // The technique is a copy built from the collection's, so replacing its textures leaves the
  // collection's technique as it was.
  technique->replace_texture("heightmap", heightmap_texture);
  technique->replace_texture("clouds", cloud_texture);
  scene.set_order(Kvt::GL::ZSortedScene::FRONT_TO_BACK);
  scene.set_reference(Kvt::GL::ZSortedScene::CENTER);
  TerrainGL::set_shader_data(map, shader_data);
}

void FractalTerrain::set_clouds_density(float density) {
  clouds_density = density;
  shader_data.uniform("clouds_density", density);
}

FractalTerrain::~FractalTerrain() = default;

void FractalTerrain::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const {
  // The proxies are drawn unplaced: the eye in their space is the world's,
  // -R^T t of the model-view matrix.
  const float *m = renderer.get_matrix().data();
  float eye[3];
  // m is column-major, so m[4i..4i+2] is row i of R^T and m[12..14] is t. With no rotation and t =
  // (0, 0, -5), eye = (0, 0, 5).
  for (unsigned i = 0; i < 3; ++i)
    eye[i] = -(m[4 * i] * m[12] + m[4 * i + 1] * m[13] + m[4 * i + 2] * m[14]);
  const int under = !map.above_proxy(eye[0], eye[1], eye[2]);
  // The -1 start makes the first frame always set the uniform; after that it is rewritten only
  // when the eye crosses the proxy.
  if (under != eye_under_proxy) {
    eye_data.uniform("eye_under_proxy", under);
    eye_under_proxy = under;
  }
  // The push and pop keep both shader data out of the caller's state after the scene is drawn.
  renderer.push_state();
  renderer.add_shader_data(shader_data);
  renderer.add_shader_data(eye_data);
  scene.render(renderer, tag);
  renderer.pop_state();
}
