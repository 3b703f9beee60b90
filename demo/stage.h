#ifndef KVT_DEMO_STAGE_H
#define KVT_DEMO_STAGE_H

#include "demo/cameracontrol.h"
#include "demo/sequencer.h"
#include "gl/render/pipeline.h"

#include <memory>

namespace Kvt {
namespace GL {
class View;
}
} // namespace Kvt

// One render pipeline seen through one steered camera; the show switches
// the window view from stage to stage.
class Stage {
public:
  // Puts the stage into the view when it starts: its camera (taking the
  // view's aspect ratio) and its pipeline as the content.
  class UseInView : public Sequencer::Action {
  public:
    UseInView(Kvt::GL::View &view, Stage &stage);
    void start(float beat, float length) override;
    const Kvt::GL::View &get_view() const { return view; }
    const Stage &get_stage() const { return stage; }

  private:
    Kvt::GL::View &view;
    Stage &stage;
  };

  Stage() = default;
  // The pipeline goes before the camera control that its passes look through.
  ~Stage();

  std::unique_ptr<Kvt::GL::Pipeline> pipeline;
  CameraControl camera_control;
};

#endif
