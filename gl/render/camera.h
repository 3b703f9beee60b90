#ifndef KVT_GL_RENDER_CAMERA_H
#define KVT_GL_RENDER_CAMERA_H

#include "core/linal/vector.h"
#include "datafile/objectloader.h"
#include "gl/render/placeable.h"

namespace Kvt {
namespace GL {

// A placeable eye: its placement (position, look and up directions) gives
// the view matrix, its lens (a perspective field of view or an orthographic
// height, the aspect ratio, the depth clip, an off-axis shift and a turn of
// the image) the projection matrix; both follow every change. The placement
// matrix is the object matrix, world from eye.
class Camera : public Placeable {
public:
  class Loader;
  using Vector3 = LinAl::Vector<float, 3>;
  using Vector4 = LinAl::Vector<float, 4>;

  Camera();

  // The lens setters take any value and store it; when the projection can't
  // be built from the new values (Matrix::frustum or Matrix::ortho throw
  // std::invalid_argument), the old projection matrix stays.

  // Radians; 0 is orthographic.
  void set_field_of_view(float fov);
  // fov 0 and the height; the aspect becomes width / height unless width
  // is 0.
  void set_orthographic(float width, float height);
  void set_aspect_ratio(float aspect);
  void set_depth_clip(float near, float far);
  // Shifts the view volume off the view axis, in units of its half width
  // and half height: (1, 0) puts the axis on the left edge of the image.
  void set_frustum_axis(float x, float y);
  // Turns the image about the view axis; radians.
  void set_frustum_rotation(float angle);

  void set_position(const Vector3 &p);
  // Stored normalised.
  void set_look_direction(const Vector3 &d);
  void look_at(const Vector3 &point);
  // Stored normalised.
  void set_up_direction(const Vector3 &d);
  // Position from the translation column, look direction from the negated
  // third column, up direction from the second.
  void set_object_matrix(const Matrix &m);
  void set_matrix(const Matrix &m) override { set_object_matrix(m); }

  // Normalised device coordinates of a point (w 1 for the three-float
  // form).
  Vector3 project(const Vector4 &p) const;
  Vector3 project(const Vector3 &p) const;
  // The world point (p.w 1) or world direction (p.w 0) that a point of
  // normalised device space stands for. A singular projection throws
  // Kvt::LinAl::not_invertible.
  Vector4 unproject(const Vector4 &p) const;
  Vector3 unproject(const Vector3 &p) const;

  // Loads GL's projection and model-view stacks with the two matrices.
  void apply() const;

  float get_field_of_view() const { return fov; }
  float get_orthographic_height() const { return height; }
  float get_aspect_ratio() const { return aspect; }
  float get_near_clip() const { return clip_near; }
  float get_far_clip() const { return clip_far; }
  float get_frustum_axis_x() const { return frustum_x; }
  float get_frustum_axis_y() const { return frustum_y; }
  float get_frustum_rotation() const { return rotate; }
  const Vector3 &get_position() const { return position; }
  const Vector3 &get_look_direction() const { return look_dir; }
  const Vector3 &get_up_direction() const { return up_dir; }
  const Matrix &get_object_matrix() const { return matrix; }
  const Matrix &get_view_matrix() const { return view_matrix; }
  const Matrix &get_projection_matrix() const { return proj_matrix; }

private:
  float fov;
  float height = 0.0f;
  float aspect = 4.0f / 3.0f;
  float clip_near = 0.1f;
  float clip_far = 10.0f;
  float frustum_x = 0.0f;
  float frustum_y = 0.0f;
  float rotate = 0.0f;
  Vector3 position;
  Vector3 look_dir;
  Vector3 up_dir;
  Matrix view_matrix;
  Matrix proj_matrix;
  // The right vector of the last placement: what a look direction parallel
  // to the up direction keeps.
  Vector3 right_dir;

  void update_projection();
  void update_object_matrix();
};

// The ".camera" item vocabulary; angles in degrees.
class Camera::Loader : public DataFile::ObjectLoader<Camera> {
public:
  explicit Loader(Camera &camera);

private:
  void aspect_ratio(float a);
  void depth_clip(float near, float far);
  void field_of_view(float degrees);
  void look_at(float x, float y, float z);
  void look_direction(float x, float y, float z);
  void orthographic(float width, float height);
  void position(float x, float y, float z);
  void up_direction(float x, float y, float z);
};

} // namespace GL
} // namespace Kvt

#endif
