#ifndef KVT_DEMO_TAVUNKIRUROZ2_H
#define KVT_DEMO_TAVUNKIRUROZ2_H

#include "demo/camerawrapper.h"
#include "demo/demo.h"
#include "demo/fadeoverlay.h"
#include "demo/fractalterrain.h"
#include "demo/mainstage.h"
#include "demo/stage.h"
#include "demo/terrainstage.h"
#include "gl/render/camera.h"

// The show: the magazine world and the terrain, one fade overlay over both,
// the pieces that cross between them, the music from the first frame, and
// the timeline of 139 entries over 444 beats at 128 beats per minute.
class TavunkiRuroz2 : public Demo {
public:
  // The music item, started on the first frame.
  static const char MUSIC[];
  // The valley clouds' density while the reprise flies over the land: a
  // fifth of the terrain stage's, so that the land close by shows with its
  // shading and the clouds still darken the valleys.
  static const float REPRISE_CLOUDS_DENSITY;

  // Builds everything before the first frame; a missing or mistyped item
  // fails here with the collection's error.
  TavunkiRuroz2(Kvt::Graphics::Window &window, Kvt::Graphics::GLContext &context,
                Kvt::DataFile::Collection &resources);
  ~TavunkiRuroz2() override;

  // Starts the music while none plays (nothing without music), then one frame.
  void tick() override;

  MainStage main_stage;
  Stage::UseInView use_main_stage;
  TerrainStage terrain_stage;
  Stage::UseInView use_terrain_stage;
  FadeOverlay fade_overlay;
  FadeOverlay::Fade fade_clear;
  FadeOverlay::Fade fade_black;
  FadeOverlay::Fade fade_white;
  // A copy, so that the collection's camera never moves.
  Kvt::GL::Camera reprise_camera;
  CameraWrapper reprise_terrain_view;
  FractalTerrain::CameraDrive reprise_drive;
  MainStage::SetSlot slot_reprise_terrain;
  // The reprise looks down at the land close by: through the terrain
  // stage's valley clouds it would see only their colour.
  FractalTerrain::CloudsDensity reprise_clear_air;

  // What the show's draws while it loads took: the main stage's, the
  // terrain stage's, and those of the two pictures the reprise's page
  // shows: the terrain (at the view's size) and the mirror balls.
  struct LoadCosts {
    Kvt::Time::TimeDelta main, terrain, reprise_terrain, reprise_balls;
  };
  const LoadCosts &get_load_costs() const { return load_costs; }
  // Tells Demo what each frame of the timeline draws, as far as its cost
  // goes, and what those frames cost by the draws while loading: the main
  // stage's, the terrain stage's, and the reprise page's (see
  // reprise_page_cost). The show gives its own; tests give others.
  void describe_contents(const LoadCosts &costs);
  // The contents of the reprise's page: the one before it (the page with
  // the twister), with the terrain and with the mirror balls; the page's
  // first beat. Known once the contents are described.
  unsigned get_reprise_before() const { return reprise_before; }
  unsigned get_reprise_terrain() const { return reprise_terrain; }
  unsigned get_reprise_balls() const { return reprise_balls; }
  float get_reprise_start() const { return reprise_start; }
  // What the reprise's page will cost with the content's picture on it:
  // what the page's frames cost before it (no less than the main stage's
  // draw), and the picture's draw; the terrain's, drawn at the view's size,
  // in proportion to the pixels of the window in which the page was last
  // drawn.
  Kvt::Time::TimeDelta reprise_page_cost(unsigned content) const;

private:
  void create_timeline();

  LoadCosts load_costs;
  unsigned reprise_before = 0;
  // The content before the page with the twister, and where that page
  // starts.
  unsigned page_before = 0;
  float page_start = 0;
  unsigned reprise_terrain = 0;
  unsigned reprise_balls = 0;
  float reprise_start = 0;
};

#endif
