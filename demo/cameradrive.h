#ifndef KVT_DEMO_CAMERADRIVE_H
#define KVT_DEMO_CAMERADRIVE_H

#include "demo/sequencer.h"
#include "demo/terrainheightmap.h"

#include <vector>

namespace Kvt {
namespace GL {
class Camera;
}
} // namespace Kvt

// Flies a camera along the valleys of a terrain: at every start it plans a
// path from where the camera stands in the direction it looks, then moves
// the camera along a smooth curve through the path, speed points per beat,
// at the height and pitch it had at the start. Past the path's end the
// camera stays where it was last put.
class CameraDrive : public Sequencer::Action {
public:
  using Vector2 = TerrainHeightmap::Vector2;

  CameraDrive(const TerrainHeightmap &terrain, Kvt::GL::Camera &camera, float speed);

  void start(float beat, float length) override;
  void tick(float beat, float delta) override;

  const std::vector<Vector2> &get_path() const { return path; }
  float get_speed() const { return speed; }
  const TerrainHeightmap &get_terrain() const { return terrain; }
  const Kvt::GL::Camera &get_camera() const { return camera; }

private:
  const TerrainHeightmap &terrain;
  Kvt::GL::Camera &camera;
  std::vector<Vector2> path;
  float height = 0.0f;
  float speed;
  float start_beat = 0.0f;
  float pitch = 0.0f;
};

#endif
