#include "demo/cameradrive.h"

#include "gl/render/camera.h"

#include <cmath>

CameraDrive::CameraDrive(const TerrainHeightmap &terrain_, Kvt::GL::Camera &camera_, float speed_)
    : terrain(terrain_), camera(camera_), speed(speed_) {}

void CameraDrive::start(float beat, float) {
  const auto &position = camera.get_position();
  const auto &look = camera.get_look_direction();
  const float horizontal = std::sqrt(look.x * look.x + look.y * look.y);
  start_beat = beat;
  height = position.z;
  // A camera looking straight up or down has no heading to follow: it is
  // left where it is rather than sent along a path of NaNs.
  if (!(horizontal > 0.0f)) {
    path.clear();
    pitch = 0.0f;
    return;
  }
  pitch = look.z / horizontal;
  path = terrain.plan_path(Vector2(position.x, position.y),
                           Vector2(look.x / horizontal, look.y / horizontal), 1.0f,
                           float(M_PI / 360));
}

void CameraDrive::tick(float beat, float) {
  const float f = (beat - start_beat) * speed;
  // Compared before truncating, so a drive ticked far past its end can't
  // overflow the index.
  if (!(f >= 0.0f && f + 2 < float(path.size())))
    return;
  const std::size_t d = static_cast<std::size_t>(f);
  if (d + 2 >= path.size())
    return;
  const float u = f - d;
  const float s = 1.0f - u;
  const Vector2 &p0 = path[d];
  const Vector2 &p1 = path[d + 1];
  const Vector2 &p2 = path[d + 2];
  const Vector2 xy = s * (p1 + s * (p0 - p1) / 2.0f) + u * (p1 + u * (p2 - p1) / 2.0f);
  camera.set_position(Kvt::GL::Camera::Vector3(xy.x, xy.y, height));
  const Vector2 tangent = Kvt::LinAl::normalize((p1 - p0) * s + (p2 - p1) * u);
  camera.set_look_direction(Kvt::GL::Camera::Vector3(tangent.x, tangent.y, pitch));
}
