#ifndef KVT_DEMO_TERRAINSTAGE_H
#define KVT_DEMO_TERRAINSTAGE_H

#include "demo/cameracontrol.h"
#include "demo/fractalterrain.h"
#include "demo/greetings.h"
#include "demo/stage.h"
#include "gl/render/orderedscene.h"

#include <memory>
#include <vector>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Object;
class View;
} // namespace GL
} // namespace Kvt

// The landscape: the fractal terrain with its clouds under a skybox, a
// camera flying over it and the greetings floating above it. The camera is
// only ever set and driven, never animated, so its control stays out of the
// sequencer.
class TerrainStage : public Stage {
public:
  // The greeted teams, in the order the timeline shows them.
  static const unsigned N_GREETINGS = 8;
  static const char *const GREETING_NAMES[N_GREETINGS];

  TerrainStage(Kvt::DataFile::Collection &resources, Kvt::GL::View &view);
  ~TerrainStage();
  TerrainStage(const TerrainStage &) = delete;
  TerrainStage &operator=(const TerrainStage &) = delete;

  Kvt::GL::OrderedScene scene;
  CameraControl::SetCamera terrain_camera;
  CameraControl::SetCamera terrain2_alt_camera;
  // The collection's.
  Kvt::GL::Object &skybox;
  FractalTerrain terrain;
  FractalTerrain::CameraDrive drive;
  Greetings greetings;
  // "greet1.anim" to "greet8.anim" on the names in order.
  std::vector<std::unique_ptr<Greetings::Greet>> greets;
};

#endif
