#include "gl/programs/clipplane.h"

#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"
#include "gl/platform/matrix.h"
#include "gl/programs/clipping.h"
#include "gl/programs/clipunit.h"
#include "gl/programs/programdata.h"

#include "core/formatter.h"

namespace Kvt {
namespace GL {

namespace {

// By component: g++ takes the element-wise constructor's loop for a 16-byte
// write into the first component and warns.
ClipPlane::Vector4 vector4(float a, float b, float c, float d) {
  ClipPlane::Vector4 v;
  v.x = a;
  v.y = b;
  v.z = c;
  v.w = d;
  return v;
}

} // namespace

ClipPlane::ClipPlane() : equation(vector4(0.0f, 0.0f, 0.0f, 1.0f)) {}

ClipPlane::ClipPlane(const Vector4 &e) : equation(e) {}

ClipPlane::ClipPlane(const Vector3 &point, const Vector3 &normal)
    : equation(vector4(normal[0], normal[1], normal[2], -dot(point, normal))) {}

ClipPlane::ClipPlane(const ClipPlane &other) : equation(other.equation) {}

ClipPlane &ClipPlane::operator=(const ClipPlane &other) {
  set_equation(other.equation);
  return *this;
}

ClipPlane::~ClipPlane() {
  // Units and clippings keep plain addresses: left behind, they would read a
  // dead plane, or take a new plane at the same address for one already
  // loaded.
  for (ClipUnit &unit : ClipUnit::table())
    if (unit.plane == this) {
      unit.plane = nullptr;
      disable(GL_CLIP_PLANE0 + unit.index);
    }
  Clipping::forget_everywhere(*this);
}

void ClipPlane::set_equation(const Vector4 &e) {
  equation = e;
  // Every unit holding the plane: it may sit at several slots.
  for (ClipUnit &unit : ClipUnit::table())
    if (unit.plane == this)
      update(unit.index);
}

void ClipPlane::set_plane(const Vector3 &point, const Vector3 &normal) {
  Vector3 n = normalize(normal);
  set_equation(vector4(n[0], n[1], n[2], -dot(point, n)));
}

void ClipPlane::update_shader_data(ProgramData &data, const Matrix &matrix, unsigned slot) const {
  Vector4 eye;
  for (unsigned j = 0; j < 4; ++j)
    eye[j] = equation[0] * matrix(0, j) + equation[1] * matrix(1, j) + equation[2] * matrix(2, j) +
             equation[3] * matrix(3, j);
  data.uniform(format("clip_planes[%d].equation", slot), eye);
}

void ClipPlane::bind_to(unsigned slot) const {
  Require clipping(KVT_clipping);
  Require legacy(KVT_legacy_features);
  ClipUnit &unit = ClipUnit::get_unit(slot);
  if (unit.set_plane(this)) {
    enable(GL_CLIP_PLANE0 + unit.get_index());
    update(unit.get_index());
  }
}

void ClipPlane::unbind_from(unsigned slot) {
  ClipUnit &unit = ClipUnit::get_unit(slot);
  if (unit.set_plane(nullptr))
    disable(GL_CLIP_PLANE0 + unit.get_index());
}

void ClipPlane::update(unsigned index) const {
  const double e[4] = {equation[0], equation[1], equation[2], equation[3]};
  glClipPlane(GL_CLIP_PLANE0 + index, e);
}

} // namespace GL
} // namespace Kvt
