/*
 * Gives a view a stage's camera and pipeline when the sequencer starts this action.
 */
#include "demo/stage.h"

#include "gl/render/view.h"

Stage::~Stage() { pipeline.reset(); }

Stage::UseInView::UseInView(Kvt::GL::View &v, Stage &s) : view(v), stage(s) {}

void Stage::UseInView::start(float, float) {
  view.set_camera(&stage.camera_control.get_camera());
  view.set_content(stage.pipeline.get());
}
