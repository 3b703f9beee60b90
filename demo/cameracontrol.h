#ifndef KVT_DEMO_CAMERACONTROL_H
#define KVT_DEMO_CAMERACONTROL_H

#include "demo/sequencer.h"
#include "gl/animation/animationplayer.h"
#include "gl/render/camera.h"

namespace Kvt {
namespace GL {
class Animation;
}
} // namespace Kvt

// Steers a stage's camera: copies from other cameras and plays camera
// animations in show time, one animation second per beat, so that paths
// keep to the music whatever the tempo.
class CameraControl : public Sequencer::Action {
public:
  // Plays an animation on the camera, stretched over the entry's span.
  class AnimateCamera : public Sequencer::Action {
  public:
    AnimateCamera(CameraControl &control, const Kvt::GL::Animation &animation);
    void start(float beat, float length) override;
    const CameraControl &get_control() const { return control; }
    const Kvt::GL::Animation &get_animation() const { return animation; }

  private:
    CameraControl &control;
    const Kvt::GL::Animation &animation;
  };

  // Copies another camera's placement and lens when it starts.
  class SetCamera : public Sequencer::Action {
  public:
    SetCamera(CameraControl &control, const Kvt::GL::Camera &source);
    void start(float beat, float length) override;
    const CameraControl &get_control() const { return control; }
    const Kvt::GL::Camera &get_source() const { return source; }

  private:
    CameraControl &control;
    const Kvt::GL::Camera &source;
  };

  CameraControl() = default;

  void tick(float beat, float delta) override;

  // Placement, up direction, field of view and depth clip; the aspect ratio
  // stays the view's.
  void set_camera(const Kvt::GL::Camera &source);
  // Replaces whatever animation the camera plays.
  void play_animation(const Kvt::GL::Animation &animation, float speed);

  Kvt::GL::Camera &get_camera() { return camera; }
  const Kvt::GL::Camera &get_camera() const { return camera; }
  const Kvt::GL::AnimationPlayer &get_player() const { return player; }

private:
  Kvt::GL::Camera camera;
  Kvt::GL::AnimationPlayer player;
};

#endif
