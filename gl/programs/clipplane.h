#ifndef KVT_GL_PROGRAMS_CLIPPLANE_H
#define KVT_GL_PROGRAMS_CLIPPLANE_H

#include "core/linal/vector.h"

namespace Kvt {
namespace GL {

class Matrix;
class ProgramData;

// One user clip plane: a point (x, y, z, w) survives when
// a·x + b·y + c·z + d·w >= 0. In legacy mode it is loaded into a GL clip plane
// through the unit table; in shader mode it reaches shaders as a uniform.
class ClipPlane {
public:
  using Vector3 = LinAl::Vector<float, 3>;
  using Vector4 = LinAl::Vector<float, 4>;

  // (0, 0, 0, 1): keeps everything.
  ClipPlane();
  explicit ClipPlane(const Vector4 &equation);
  // The normal as given, not normalised.
  ClipPlane(const Vector3 &point, const Vector3 &normal);
  // A copy holds no GL clip plane.
  ClipPlane(const ClipPlane &other);
  // Takes the other's equation, as set_equation does.
  ClipPlane &operator=(const ClipPlane &other);
  // Leaves every GL clip plane and every clipping that holds it.
  ~ClipPlane();

  // Reloads the GL clip plane that holds this plane, if any.
  void set_equation(const Vector4 &equation);
  // With the normal normalised.
  void set_plane(const Vector3 &point, const Vector3 &normal);
  const Vector4 &get_equation() const { return equation; }

  // Writes the equation times the matrix as "clip_planes[<slot>].equation".
  void update_shader_data(ProgramData &data, const Matrix &matrix, unsigned slot) const;

  // Loads the plane into the GL clip plane of that number; requires
  // GL_KVT_clipping and GL_KVT_legacy_features. A plane already there costs
  // no call.
  void bind_to(unsigned slot) const;
  static void unbind_from(unsigned slot);

private:
  friend class ClipUnit;

  Vector4 equation;

  void update(unsigned index) const;
};

} // namespace GL
} // namespace Kvt

#endif
