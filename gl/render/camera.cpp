/*
 * Keeps a camera's lens and placement and derives its two matrices. Each setter stores its value
 * and rebuilds only the matrix it affects. update_projection() builds a frustum or ortho matrix
 * turned about the view axis. update_object_matrix() builds an orthonormal world-from-eye basis
 * and its inverse, the view matrix. project, unproject and apply read those stored matrices, and
 * the Loader maps data-file items onto the setters.
 */
#include "gl/render/camera.h"

#include "core/linal/matrix.h"
#include "gl/platform/matrixstack.h"

#include <cmath>

namespace Kvt {
namespace GL {

// The eye starts at the origin, looking down -z with +y up and +x right. The member defaults
// (height 0, aspect 4/3, clip 0.1 to 10) feed both matrices built here.
Camera::Camera()
    : fov(0.78539816339744830962f), position(0.0f, 0.0f, 0.0f), look_dir(0.0f, 0.0f, -1.0f), up_dir(0.0f, 1.0f, 0.0f),
      right_dir(1.0f, 0.0f, 0.0f) {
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
  // Width 8 and height 2 give an aspect of 4; width 0 keeps the current aspect.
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

void Camera::set_frustum_axis(float x, float y) {
  frustum_x = x;
  frustum_y = y;
  update_projection();
}

void Camera::set_frustum_rotation(float angle) {
  rotate = angle;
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

// Aims from the current position, so a new position has to be set first.
void Camera::look_at(const Vector3 &point) { set_look_direction(point - position); }

void Camera::set_up_direction(const Vector3 &d) {
  up_dir = normalize(d);
  update_object_matrix();
}

// Column-major indices: the second column is 4 to 6, the third 8 to 10, and the translation 12 to
// 14. The first column and any scale are dropped, because right is rebuilt and the directions are
// normalised.
void Camera::set_object_matrix(const Matrix &m) {
  position = Vector3(m[12], m[13], m[14]);
  look_dir = normalize(Vector3(-m[8], -m[9], -m[10]));
  up_dir = normalize(Vector3(m[4], m[5], m[6]));
  update_object_matrix();
}

Camera::Vector3 Camera::project(const Vector4 &p) const {
  // The product is formed on every call; the result divides by the clip w.
  const Matrix::Base m = proj_matrix * view_matrix;
  const Vector4 c = m * p;
  return Vector3(c[0] / c[3], c[1] / c[3], c[2] / c[3]);
}

Camera::Vector3 Camera::project(const Vector3 &p) const { return project(Vector4(p, 1.0f)); }

Camera::Vector4 Camera::unproject(const Vector4 &p) const {
  // Inverted on every call. The device point's w is forced to 1 for this step, and the caller's w
  // is carried into eye space. With w 0 the object matrix drops its translation and yields a
  // direction.
  const Matrix::Base inv = LinAl::inverse(static_cast<const Matrix::Base &>(proj_matrix));
  const Vector4 e = inv * Vector4(p[0], p[1], p[2], 1.0f);
  const Vector4 eye(e[0] / e[3], e[1] / e[3], e[2] / e[3], p[3]);
  return static_cast<const Matrix::Base &>(matrix) * eye;
}

Camera::Vector3 Camera::unproject(const Vector3 &p) const {
  const Vector4 r = unproject(Vector4(p, 1.0f));
  return Vector3(r[0], r[1], r[2]);
}

void Camera::apply() const {
  MatrixStack::projection().load(proj_matrix);
  MatrixStack::modelview().load(view_matrix);
}

void Camera::update_projection() {
  // For an orthographic lens the half height is half the given height. For a perspective lens it
  // is the near plane's, tan(fov / 2) * near: at fov pi/2 and near 0.1 that is 0.1, and with
  // aspect 4/3 the half width is about 0.133.
  const float h = fov == 0.0f ? height * 0.5f : std::tan(fov * 0.5f) * clip_near;
  const float w = aspect * h;
  const float left = (frustum_x - 1.0f) * w, right = (frustum_x + 1.0f) * w;
  const float bottom = (frustum_y - 1.0f) * h, top = (frustum_y + 1.0f) * h;
  // Built completely before it replaces the old one, so a rejected lens
  // leaves the last good projection.
  const Matrix base = fov > 0.0f ? Matrix::frustum(left, right, bottom, top, clip_near, clip_far)
                                 : Matrix::ortho(left, right, bottom, top, clip_near, clip_far);
  // The rotation is multiplied on the left, so it turns clip coordinates and therefore the
  // finished image.
  proj_matrix = Matrix::rotation(rotate, Vector3(0.0f, 0.0f, 1.0f)) * base;
}

void Camera::update_object_matrix() {
  // The length is zero when look and up are parallel and can be non-finite for huge components;
  // either case falls back below.
  Vector3 right = cross(look_dir, up_dir);
  const float len = length(right);
  if (len > 0.0f && std::isfinite(len))
    right = right / len;
  else {
    // Looking along the up direction (straight down, say) leaves no right
    // vector; the last one keeps the image from turning into non-finite
    // values. Its part along the new look direction is taken out so the
    // basis stays orthonormal.
    right = right_dir - look_dir * dot(right_dir, look_dir);
    const float l = length(right);
    if (l > 0.0f && std::isfinite(l))
      right = right / l;
    else {
      // The last right vector lies along the look direction as well: any
      // axis across it will do.
      const Vector3 axis = std::fabs(look_dir[0]) < 0.9f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
      right = normalize(cross(look_dir, axis));
    }
  }
  // Right is a unit vector across the unit look direction in every branch, so this up is unit and
  // orthogonal. up_dir keeps the caller's value, and only the matrix uses this one.
  const Vector3 up = cross(right, look_dir);
  // Columns are right, up, the negated look direction (the eye looks down its -z) and the
  // position, matching the indices that set_object_matrix reads.
  const float m[16] = {right[0],     right[1],     right[2],     0.0f, up[0],       up[1],       up[2],       0.0f,
                       -look_dir[0], -look_dir[1], -look_dir[2], 0.0f, position[0], position[1], position[2], 1.0f};
  const Matrix object(m);
  // Computed before anything is stored: a singular placement throws and
  // leaves the last consistent matrices.
  const Matrix view = LinAl::inverse(static_cast<const Matrix::Base &>(object));
  matrix = object;
  view_matrix = view;
  right_dir = right;
}

Camera::Loader::Loader(Camera &camera) : DataFile::ObjectLoader<Camera>(camera) {
  add("aspect_ratio", &Loader::aspect_ratio);
  add("depth_clip", &Loader::depth_clip);
  add("field_of_view", &Loader::field_of_view);
  add("look_at", &Loader::look_at);
  add("look_direction", &Loader::look_direction);
  add("orthographic", &Loader::orthographic);
  add("position", &Loader::position);
  add("up_direction", &Loader::up_direction);
}

void Camera::Loader::aspect_ratio(float a) { get_object().set_aspect_ratio(a); }
void Camera::Loader::depth_clip(float n, float f) { get_object().set_depth_clip(n, f); }
// Degrees per radian: set_field_of_view takes radians.
void Camera::Loader::field_of_view(float degrees) {
  get_object().set_field_of_view(static_cast<float>(degrees / 57.29577951308232));
}
void Camera::Loader::look_at(float x, float y, float z) { get_object().look_at(Vector3(x, y, z)); }
void Camera::Loader::look_direction(float x, float y, float z) { get_object().set_look_direction(Vector3(x, y, z)); }
void Camera::Loader::orthographic(float w, float h) { get_object().set_orthographic(w, h); }
void Camera::Loader::position(float x, float y, float z) { get_object().set_position(Vector3(x, y, z)); }
void Camera::Loader::up_direction(float x, float y, float z) { get_object().set_up_direction(Vector3(x, y, z)); }

} // namespace GL
} // namespace Kvt
