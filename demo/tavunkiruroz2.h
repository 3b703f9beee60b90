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

private:
  void create_timeline();
  // Tells Demo what each frame of the timeline draws, as far as its cost
  // goes, and what those frames cost by the stages' draws while loading:
  // the main stage's, the terrain stage's, and the reprise's terrain page's
  // on top of the main stage's.
  void describe_contents(const Kvt::Time::TimeDelta &terrain_cost);
  // What the reprise's terrain page will cost: what the page's frames cost
  // before it (no less than the main stage's draw), and the terrain's draw
  // at the view's size in proportion to the pixels of the window in which
  // the page was last drawn.
  Kvt::Time::TimeDelta reprise_page_cost() const;

  // The stages' draws while loading; the terrain page's content number, the
  // one before it (the page with the twister) and its first beat.
  Kvt::Time::TimeDelta main_cost;
  Kvt::Time::TimeDelta reprise_cost;
  unsigned reprise_content = 0;
  unsigned reprise_before = 0;
  float reprise_start = 0;
};

#endif
