/*
 * Builds the landscape stage from the resource collection: two set-cameras, the skybox, the
 * fractal terrain with a camera drive and greetings over it, one Greet per name, and a pipeline
 * from the terrain template that draws the skybox and the ordered scene.
 */
#include "demo/terrainstage.h"

#include "datafile/collection.h"
#include "gl/animation/animation.h"
#include "gl/render/camera.h"
#include "gl/render/object.h"
#include "gl/render/pipelinebuilder.h"
#include "gl/render/pipelinetemplate.h"

#include <string>

// Made-up teams, none of them a real group's name.
const char *const TerrainStage::GREETING_NAMES[N_GREETINGS] = {
    "Pixelkuppi", "Saunamuki", "Qyx", "Zuv", "Nurvo", "Tuikkuva", "Vipsu", "Hillokeitto",
};

// The drive and the greetings are given the terrain, which is declared before them and so is
// already constructed when they are.
TerrainStage::TerrainStage(Kvt::DataFile::Collection &res, Kvt::GL::View &view)
    : terrain_camera(camera_control, res.get<Kvt::GL::Camera>("terrain.camera")),
      terrain2_alt_camera(camera_control, res.get<Kvt::GL::Camera>("terrain2_alt.camera")),
      skybox(res.get<Kvt::GL::Object>("skybox.object")), terrain(res, 12, 3, 0.5f, 2000.0f, 0x3ED7AC6E),
      drive(terrain, camera_control.get_camera(), 7.0f), greetings(res, terrain) {
  for (unsigned i = 0; i < N_GREETINGS; ++i) {
    // Names count from 1, so team i takes "greet" + (i + 1), giving "greet1.anim" to
    // "greet8.anim".
    const std::string name = "greet" + std::to_string(i + 1) + ".anim";
    greets.emplace_back(new Greetings::Greet(greetings, GREETING_NAMES[i], res.get<Kvt::GL::Animation>(name)));
  }

  Kvt::GL::PipelineBuilder builder(res.get<Kvt::GL::PipelineTemplate>("terrain.pipe"));
  builder.set_renderable("skybox", skybox);
  builder.set_renderable("scene", scene);
  // The stage's pipeline takes over the built object.
  pipeline.reset(builder.build(view));

  // The greetings draw over the terrain.
  scene.add(terrain);
  scene.add(greetings);
}

TerrainStage::~TerrainStage() = default;
