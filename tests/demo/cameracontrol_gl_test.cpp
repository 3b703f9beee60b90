// The camera control in show time, and the camera and matrix wrappers.

#include "demo/camerawrapper.h"
#include "demo/cameracontrol.h"
#include "demo/sequencer.h"

#include "gl/animation/animation.h"
#include "gl/animation/keyframe.h"
#include "gl/render/renderer.h"

#include "../gl/common/glenvironment.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using Kvt::GL::Matrix;
typedef Matrix::Vector3 V3;

// Records the camera and matrix it was drawn with; optionally throws after
// changing the renderer's state.
class Probe : public Kvt::GL::Renderable {
public:
  mutable const Kvt::GL::Camera *seen_camera = nullptr;
  mutable Matrix seen_matrix;
  mutable int renders = 0;
  bool fail = false;
  void render(Kvt::GL::Renderer &r, Kvt::GL::Tag) const override {
    ++renders;
    seen_camera = r.get_camera();
    seen_matrix = r.get_matrix();
    if (fail) {
      r.push_state();
      r.transform(Matrix::translation(V3(5, 5, 5)));
      throw std::runtime_error("probe failed");
    }
  }
};

TEST(CameraControlGL, CameraWrapperDrawsThroughItsCamera) {
  Kvt::GL::Camera scene_camera, own;
  scene_camera.set_position(V3(0, 0, 10));
  own.set_position(V3(3, 0, 0));
  Probe probe;
  CameraWrapper wrapper(probe, own);
  Kvt::GL::Renderer renderer(&scene_camera);
  renderer.transform(Matrix::translation(V3(1, 2, 3)));
  Matrix before = renderer.get_matrix();
  unsigned depth = renderer.get_state_depth();

  wrapper.render(renderer, Kvt::GL::Tag());
  EXPECT_EQ(probe.seen_camera, &own);
  // The model-view starts again from the wrapper camera's view.
  EXPECT_EQ(probe.seen_matrix, own.get_view_matrix());
  EXPECT_EQ(renderer.get_camera(), &scene_camera);
  EXPECT_EQ(renderer.get_matrix(), before);
  EXPECT_EQ(renderer.get_state_depth(), depth);

  // A failing draw leaves the renderer as it found it, and the error goes on.
  probe.fail = true;
  EXPECT_THROW(wrapper.render(renderer, Kvt::GL::Tag()), std::runtime_error);
  EXPECT_EQ(renderer.get_camera(), &scene_camera);
  EXPECT_EQ(renderer.get_matrix(), before);
  EXPECT_EQ(renderer.get_state_depth(), depth);
}

TEST(CameraControlGL, MatrixWrapperOnlyPlaces) {
  Probe probe;
  MatrixWrapper wrapper(probe);
  EXPECT_EQ(*wrapper.get_matrix(), Matrix());
  wrapper.set_matrix(Matrix::translation(V3(7, 8, 9)));
  EXPECT_EQ(*wrapper.get_matrix(), Matrix::translation(V3(7, 8, 9)));
  Kvt::GL::Renderer renderer;
  Matrix before = renderer.get_matrix();
  wrapper.render(renderer, Kvt::GL::Tag());
  EXPECT_EQ(probe.renders, 1);
  EXPECT_EQ(probe.seen_matrix, before) << "the matrix is not applied";
}

// Four seconds from x = 0 to x = 4.
struct Path {
  Kvt::GL::KeyFrame from, to;
  Kvt::GL::Animation animation;
  Path() {
    from.set_matrix(Matrix::translation(V3(0, 0, 0)));
    to.set_matrix(Matrix::translation(V3(4, 0, 0)));
    animation.add_keyframe(Kvt::Time::zero, from);
    animation.add_keyframe(4 * Kvt::Time::sec, to);
  }
};

float camera_x(const CameraControl &c) { return c.get_camera().get_object_matrix()[12]; }

TEST(CameraControlGL, AnimationStretchedOverItsSpan) {
  Path path;
  struct {
    CameraControl camera_control;
  } stage;
  CameraControl::AnimateCamera animate(stage.camera_control, path.animation);
  Sequencer seq(120);
  seq.add_static_action(stage.camera_control);
  seq.add_action(animate, 4, 20);
  seq.add_action(animate, 30, 30);
  seq.tick(Kvt::Time::zero);
  seq.seek(4);
  EXPECT_EQ(camera_x(stage.camera_control), 0);
  seq.seek(12);
  float mid = camera_x(stage.camera_control);
  EXPECT_GT(mid, 0.5f);
  EXPECT_LT(mid, 3.5f);
  seq.seek(19.5f);
  EXPECT_LT(camera_x(stage.camera_control), 4);
  seq.seek(20);
  EXPECT_FLOAT_EQ(camera_x(stage.camera_control), 4);
  // Zero length: one beat per animation second.
  seq.seek(30);
  // The control ticks before the entry starts, so the new animation shows
  // from the next step on.
  seq.seek(30);
  EXPECT_EQ(camera_x(stage.camera_control), 0) << "started again";
  seq.seek(32);
  float two = camera_x(stage.camera_control);
  seq.seek(34);
  EXPECT_FLOAT_EQ(camera_x(stage.camera_control), 4);
  EXPECT_GT(two, 0.5f);
  EXPECT_LT(two, 3.5f);
  // A tick of no time moves nothing.
  Path other;
  stage.camera_control.play_animation(other.animation, 1);
  stage.camera_control.tick(40, 1);
  float x = camera_x(stage.camera_control);
  stage.camera_control.tick(40, 0);
  EXPECT_EQ(camera_x(stage.camera_control), x);
}

TEST(CameraControlGL, SetCameraKeepsTheAspect) {
  struct {
    CameraControl camera_control;
  } stage;
  // As a view would have set it.
  stage.camera_control.get_camera().set_aspect_ratio(2);

  Kvt::GL::Camera source;
  source.set_position(V3(1, 2, 3));
  source.set_field_of_view(0.5f);
  source.set_depth_clip(0.25f, 50);
  source.set_up_direction(V3(0, 0, 1));
  source.set_aspect_ratio(0.5f);
  CameraControl::SetCamera set(stage.camera_control, source);
  set.start(1, 0);
  const Kvt::GL::Camera &c = stage.camera_control.get_camera();
  EXPECT_EQ(c.get_object_matrix()[12], 1);
  EXPECT_EQ(c.get_object_matrix()[13], 2);
  EXPECT_EQ(c.get_object_matrix()[14], 3);
  EXPECT_EQ(c.get_field_of_view(), 0.5f);
  EXPECT_EQ(c.get_near_clip(), 0.25f);
  EXPECT_EQ(c.get_far_clip(), 50);
  EXPECT_EQ(c.get_up_direction(), V3(0, 0, 1));
  EXPECT_EQ(c.get_aspect_ratio(), 2.0f);
}

} // namespace
