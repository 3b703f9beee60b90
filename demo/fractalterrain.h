#ifndef KVT_DEMO_FRACTALTERRAIN_H
#define KVT_DEMO_FRACTALTERRAIN_H

#include "demo/cameradrive.h"
#include "demo/driverprimer.h"
#include "demo/terrainheightmap.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texture3d.h"
#include "gl/programs/programdata.h"
#include "gl/render/renderable.h"
#include "gl/render/zsortedscene.h"

#include <memory>
#include <vector>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Camera;
class Mesh;
class Object;
class Technique;
} // namespace GL
} // namespace Kvt

// The landscape of the terrain stage: the generated heightmap uploaded as a
// height texture with maximum mipmaps, the cloud volume, and the proxy
// patches that enclose the terrain from above, drawn front to back with a
// private copy of "fractalterrain.tech" whose shaders draw the terrain and
// the clouds from the two textures. Built completely at construction.
class FractalTerrain : public Kvt::GL::Renderable {
public:
  using Vector2 = TerrainHeightmap::Vector2;

  // Flies a camera along the terrain's valleys.
  class CameraDrive : public ::CameraDrive {
  public:
    CameraDrive(FractalTerrain &terrain, Kvt::GL::Camera &camera, float speed);
  };

  // Sets the valley clouds' density when it starts, for a view that should
  // see the land through them. It stays until set again.
  class CloudsDensity : public Sequencer::Action {
  public:
    CloudsDensity(FractalTerrain &terrain, float density);

    void start(float beat, float length) override;

    const FractalTerrain &get_terrain() const { return terrain; }
    float get_density() const { return density; }

  private:
    FractalTerrain &terrain;
    float density;
  };

  // The bands each patch is drawn in while the show loads (see
  // StepBetweenDraws): the nearest patch fills most of the view, and its one
  // draw at 1280x720 held a slow machine's driver for half a second.
  static const unsigned PATCH_BANDS = 8;

  // The heightmap's errors (sizes, memory), then the collection's for the
  // technique.
  FractalTerrain(Kvt::DataFile::Collection &resources, unsigned levels, int coarse_levels,
                 float texel_size, float height_scale, unsigned seed);
  ~FractalTerrain() override;

  // The shader data added, then the proxy scene for the tag. The proxy's
  // back faces are walked only when the eye is beneath or beside it: from
  // above, each lies behind a front face whose walk has covered the rest of
  // its ray.
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

  float get_height(float x, float y) const { return map.get_height(x, y); }
  float get_height(const Vector2 &p) const { return map.get_height(p); }
  std::vector<Vector2> plan_path(const Vector2 &start, const Vector2 &direction, float step,
                                 const float &max_angle) const {
    return map.plan_path(start, direction, step, max_angle);
  }

  const TerrainHeightmap &get_map() const { return map; }
  // All the floats of the heightmap and its mipmaps.
  const float *get_heightmap() const { return map.get_data(); }
  const Kvt::GL::ProgramData &get_shader_data() const { return shader_data; }
  // The valley clouds' extinction per unit of length at full cover
  // (TerrainGL::CLOUDS_DENSITY unless set).
  void set_clouds_density(float density);
  float get_clouds_density() const { return clouds_density; }
  const Kvt::GL::Texture2D &get_heightmap_texture() const { return heightmap_texture; }
  const Kvt::GL::Texture3D &get_cloud_texture() const { return cloud_texture; }
  const Kvt::GL::Technique &get_technique() const { return *technique; }
  const Kvt::GL::ZSortedScene &get_scene() const { return scene; }
  unsigned get_n_proxies() const { return static_cast<unsigned>(proxy_objects.size()); }
  const Kvt::GL::Object &get_proxy(unsigned i) const { return *proxy_objects.at(i); }

private:
  // Members in the order they must be released in reverse: the scene
  // before the objects in it, the objects before their meshes and technique.
  TerrainHeightmap map;
  std::unique_ptr<Kvt::GL::Technique> technique;
  Kvt::GL::Texture2D heightmap_texture;
  Kvt::GL::Texture3D cloud_texture;
  std::vector<std::unique_ptr<Kvt::GL::Mesh>> proxy_meshes;
  std::vector<std::unique_ptr<Kvt::GL::Object>> proxy_objects;
  // The objects as the scene draws them: while the show loads, the draw
  // that times the terrain holds the driver for most of a second on a slow
  // machine, and the window's events are handled between its patches.
  std::vector<std::unique_ptr<StepBetweenDraws>> proxy_steps;
  Kvt::GL::ProgramData shader_data;
  // Whether the eye of the frame being drawn is beneath the proxy, as
  // "eye_under_proxy" in eye_data; -1 before the first frame.
  mutable int eye_under_proxy = -1;
  mutable Kvt::GL::ProgramData eye_data;
  float clouds_density;
  Kvt::GL::ZSortedScene scene;
};

#endif
