#include "gl/render/camera.h"

namespace Kvt {
namespace GL {

Camera::Camera()
    : fov(0.78539816339744830962f), position(0.0f, 0.0f, 0.0f), look_dir(0.0f, 0.0f, -1.0f),
      up_dir(0.0f, 1.0f, 0.0f) {
  update_projection();
  update_object_matrix();
}

void Camera::set_field_of_view(float f) {
  fov = f;
  update_projection();
}

void Camera::set_orthographic(float width, float h) {
  fov = 0.0f;
  height = h;
  if (width != 0.0f)
    aspect = width / h;
  update_projection();
}

void Camera::set_aspect_ratio(float a) {
  aspect = a;
  update_projection();
}

void Camera::set_depth_clip(float n, float f) {
  clip_near = n;
  clip_far = f;
  update_projection();
}

void Camera::set_position(const Vector3 &p) {
  position = p;
  update_object_matrix();
}

void Camera::set_look_direction(const Vector3 &d) {
  look_dir = normalize(d);
  update_object_matrix();
}

void Camera::look_at(const Vector3 &point) { set_look_direction(point - position); }

void Camera::set_up_direction(const Vector3 &d) {
  up_dir = normalize(d);
  update_object_matrix();
}

void Camera::set_object_matrix(const Matrix &m) {
  position = Vector3(m[12], m[13], m[14]);
  look_dir = normalize(Vector3(-m[8], -m[9], -m[10]));
  up_dir = normalize(Vector3(m[4], m[5], m[6]));
  update_object_matrix();
}

void Camera::update_projection() {
  if (fov != 0.0f)
    proj_matrix = Matrix::perspective(fov, aspect, clip_near, clip_far);
  else {
    const float w = height * aspect;
    proj_matrix = Matrix::ortho(-w / 2, w / 2, -height / 2, height / 2, clip_near, clip_far);
  }
}

void Camera::update_object_matrix() {
  const Vector3 right = normalize(cross(look_dir, up_dir));
  const Vector3 up = cross(right, look_dir);
  const float m[16] = {right[0],    right[1],    right[2],    0.0f, up[0], up[1], up[2], 0.0f,
                       -look_dir[0], -look_dir[1], -look_dir[2], 0.0f, position[0], position[1], position[2], 1.0f};
  matrix = Matrix(m);
  // The rotation part is orthonormal: its inverse is its transpose.
  const float v[16] = {right[0], up[0], -look_dir[0], 0.0f, right[1], up[1], -look_dir[1], 0.0f,
                       right[2], up[2], -look_dir[2], 0.0f,
                       -dot(right, position), -dot(up, position), dot(look_dir, position), 1.0f};
  view_matrix = Matrix(v);
}

} // namespace GL
} // namespace Kvt
