#ifndef KVT_GL_RENDER_CAMERA_H
#define KVT_GL_RENDER_CAMERA_H

#include "core/linal/vector.h"
#include "gl/render/placeable.h"

namespace Kvt {
namespace GL {

// A placeable eye: its placement (position, look and up directions) gives
// the view matrix, its lens (a perspective field of view, or an orthographic
// height) the projection matrix; both follow every change. The placement
// matrix is the object matrix, world from eye.
class Camera : public Placeable {
public:
  using Vector3 = LinAl::Vector<float, 3>;

  Camera();

  // Radians; 0 is orthographic.
  void set_field_of_view(float fov);
  // fov 0 and the height; the aspect becomes width / height unless width
  // is 0.
  void set_orthographic(float width, float height);
  void set_aspect_ratio(float aspect);
  void set_depth_clip(float near, float far);

  void set_position(const Vector3 &p);
  // Stored normalised.
  void set_look_direction(const Vector3 &d);
  void look_at(const Vector3 &point);
  void set_up_direction(const Vector3 &d);
  // Position from the translation column, look direction from the negated
  // third column, up direction from the second.
  void set_object_matrix(const Matrix &m);
  void set_matrix(const Matrix &m) override { set_object_matrix(m); }

  float get_field_of_view() const { return fov; }
  float get_orthographic_height() const { return height; }
  float get_aspect_ratio() const { return aspect; }
  float get_near_clip() const { return clip_near; }
  float get_far_clip() const { return clip_far; }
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
  Vector3 position;
  Vector3 look_dir;
  Vector3 up_dir;
  Matrix view_matrix;
  Matrix proj_matrix;

  void update_projection();
  void update_object_matrix();
};

} // namespace GL
} // namespace Kvt

#endif
