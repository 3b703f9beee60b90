/*
 * CameraControl owns the camera and its animation player. AnimateCamera and SetCamera are
 * sequencer entries that act on it through play_animation and set_camera, while tick advances the
 * player by the beats elapsed.
 */
#include "demo/cameracontrol.h"

#include "core/timedelta.h"
#include "gl/animation/animation.h"

void CameraControl::tick(float, float delta) { player.tick(Kvt::Time::sec * static_cast<long double>(delta)); }

void CameraControl::set_camera(const Kvt::GL::Camera &source) {
  camera.set_object_matrix(source.get_object_matrix());
  camera.set_up_direction(source.get_up_direction());
  camera.set_field_of_view(source.get_field_of_view());
  camera.set_depth_clip(source.get_near_clip(), source.get_far_clip());
}

void CameraControl::play_animation(const Kvt::GL::Animation &animation, float speed) {
  player.play(camera, animation, speed);
}

CameraControl::AnimateCamera::AnimateCamera(CameraControl &c, const Kvt::GL::Animation &a) : control(c), animation(a) {}

void CameraControl::AnimateCamera::start(float, float length) {
  float speed = 1;
  if (length != 0)
    speed = static_cast<float>(static_cast<double>(animation.get_duration().raw()) /
                               static_cast<double>(Kvt::Time::sec.raw()) / length);
  control.play_animation(animation, speed);
}

CameraControl::SetCamera::SetCamera(CameraControl &c, const Kvt::GL::Camera &s) : control(c), source(s) {}

void CameraControl::SetCamera::start(float, float) { control.set_camera(source); }
