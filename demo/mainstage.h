#ifndef KVT_DEMO_MAINSTAGE_H
#define KVT_DEMO_MAINSTAGE_H

#include "demo/background.h"
#include "demo/bigscroller.h"
#include "demo/cameracontrol.h"
#include "demo/camerawrapper.h"
#include "demo/driverprimer.h"
#include "demo/hexdump.h"
#include "demo/hologram.h"
#include "demo/magazine.h"
#include "demo/mirrorballs.h"
#include "demo/plasma.h"
#include "demo/sequencer.h"
#include "demo/stage.h"
#include "demo/twister.h"
#include "gl/render/environmentmap.h"
#include "gl/render/pipeline.h"
#include "gl/render/simplescene.h"
#include "gl/render/slot.h"

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class View;
}
} // namespace Kvt

// The magazine world: a shader background, the magazine lying in a scene
// with a hologram above it, and the effects shown on its pages or inside the
// hologram, with every action the timeline schedules on them. Built
// completely from the collection at construction; the show fills the
// environment pipeline, since it holds the terrain stage's world.
class MainStage : public Stage {
public:
  // Puts a renderable into the slot when it starts; it stays there until
  // another one is put in.
  class SetSlot : public Sequencer::Action {
  public:
    SetSlot(Kvt::GL::Slot &slot, Kvt::GL::Renderable *renderable);
    void start(float beat, float length) override;
    const Kvt::GL::Slot &get_slot() const { return slot; }
    const Kvt::GL::Renderable *get_renderable() const { return renderable; }

  private:
    Kvt::GL::Slot &slot;
    Kvt::GL::Renderable *renderable;
  };

  // The sheets the magazine is bound from, and the one whose front shows the
  // slot in the reprise.
  static const unsigned SHEETS = 44;
  static const unsigned REPRISE_SHEET = 34;
  // The line the big scroller runs across the open magazine.
  static const char SCROLLER_TEXT[];

  MainStage(Kvt::DataFile::Collection &resources, Kvt::GL::View &view);
  ~MainStage();

  // Renders both environment maps' cubes now, off screen. Each is rendered
  // only once, on its first frame: done while loading, the first frame
  // that shows it costs no more than the next (the terrain world in six
  // faces of 1024 x 1024 would stall it for seconds). Call it once the
  // environment pipeline is filled.
  void render_environment_maps();
  MainStage(const MainStage &) = delete;
  MainStage &operator=(const MainStage &) = delete;

  Kvt::GL::SimpleScene scene;
  CameraControl::AnimateCamera start_pan;
  CameraControl::AnimateCamera start_beats;
  CameraControl::SetCamera main_camera;

  Background background;
  Background::Change to_checker;
  Background::Change to_sawtooth;
  Background::Change to_circles;
  Background::Change to_triangles;
  Background::Change to_shutdown;

  Magazine magazine;
  Magazine::DropIn drop_in;
  Magazine::TurnPage turn_1;
  Magazine::TurnPage turn_3;
  Magazine::TurnPage turn_10;

  Hologram hologram;
  Hologram::Fade hologram_in;
  Hologram::Fade hologram_out;
  Hologram::SetArea plasma_area;

  Plasma plasma;
  Plasma::SwitchBias switch_bias;
  Plasma::Rotate rotate_back;
  Plasma::Rotate rotate_forward;
  Hologram::SetContent plasma_hologram;
  CameraControl::AnimateCamera plasma_camera;

  Twister twister;
  Twister::Fade twister_in;
  Twister::Fade twister_out;
  Twister::FadeScroller scroller_dark;
  Twister::FadeScroller scroller_light;
  Twister::SetPalette hot_palette;
  Twister::SetPalette cold_palette;
  CameraControl::AnimateCamera twister_camera;
  CameraControl::AnimateCamera lastpart_zoom;

  MirrorBalls mirror_balls;
  MirrorBalls::ChangeFactors balls_diffuse;
  MirrorBalls::ChangeFactors balls_refract;
  MatrixWrapper balls_placement;
  Kvt::GL::Pipeline environment_pipeline;
  // Six faces of the terrain world, drawn while the show loads: the
  // window's events are handled between them.
  StepBetweenDraws environment_steps;
  Kvt::GL::EnvironmentMap environment_map;
  Hologram::SetContent balls_hologram;
  CameraControl::AnimateCamera mirrorballs_zoom;

  HexDump hex_dump;
  BigScroller big_scroller;
  Hologram::SetContent scroller_hologram;
  Hologram::SetArea scroller_area;
  CameraControl::AnimateCamera bigscroller_pan;
  CameraControl::AnimateCamera credits_camera;

  Kvt::GL::Slot slot;
  SetSlot slot_plasma;
  SetSlot slot_twister;
  Kvt::GL::EnvironmentMap reprise_environment_map;
  CameraWrapper reprise_balls;
  Kvt::GL::Pipeline reprise_pipeline;
  MirrorBalls::ChangeFactors balls_reprise;
  SetSlot slot_reprise;
  Magazine::FadePage page_dark;
  Magazine::FadePage page_light;
  CameraControl::AnimateCamera end_camera;

private:
  void build_pipelines(Kvt::DataFile::Collection &resources, Kvt::GL::View &view);
  void fill_magazine(Kvt::DataFile::Collection &resources);
};

#endif
