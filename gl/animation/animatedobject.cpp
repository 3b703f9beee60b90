/*
 * Gives one object instance its own shader data, made only when the object's technique 0 has
 * shaders, and fills it during animation playback. set_pose_matrix keeps the link matrices packed
 * sixteen floats per link index and resends the whole array as the "pose" uniform. set_uniform
 * routes a value of one to four components to the matching uniform call. setup_render adds the
 * data after the instance's own setup, and the Loader changes the placement matrix one statement
 * at a time.
 */
#include "gl/animation/animatedobject.h"

#include "gl/platform/except.h"
#include "gl/programs/programdata.h"
#include "gl/render/object.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// Degrees per radian, as the item files' angles are written.
const double DEGREES_PER_RADIAN = 57.29577951308232;

} // namespace

AnimatedObject::AnimatedObject(const Object &obj) : ObjectInstance(obj) {
  const Technique *technique = obj.get_technique(0);
  if (technique && technique->has_shaders())
    shader_data.reset(new ProgramData);
}

AnimatedObject::~AnimatedObject() = default;

void AnimatedObject::set_pose_matrix(unsigned link_index, const Matrix &m) {
  // Without shader data the pose is not even stored, so get_pose_data stays empty.
  if (!shader_data)
    return;
  // In size_t, so that no index wraps around.
  const std::size_t base = 16 * static_cast<std::size_t>(link_index);
  // The array only grows: setting link 2 in an empty array gives base 32 and a size of 48, with
  // links 0 and 1 left as sixteen zeros each.
  if (base >= pose_data.size())
    pose_data.resize(base + 16, 0.0f);
  std::copy(m.data(), m.data() + 16, pose_data.begin() + static_cast<std::ptrdiff_t>(base));
  // The count is in whole matrices, 3 in that example, so every call resends all links.
  shader_data->uniform_matrix4_array("pose", static_cast<unsigned>(pose_data.size() / 16), pose_data.data());
}

ProgramData &AnimatedObject::get_shader_data() {
  if (!shader_data)
    throw invalid_operation("AnimatedObject::get_shader_data");
  return *shader_data;
}

const ProgramData &AnimatedObject::get_shader_data() const {
  if (!shader_data)
    throw invalid_operation("AnimatedObject::get_shader_data");
  return *shader_data;
}

void AnimatedObject::set_uniform(const std::string &name, const KeyFrame::AnimatedUniform &value) {
  // The size is checked first, so a bad size throws invalid_argument even when there is no shader
  // data.
  if (value.size < 1 || value.size > 4)
    throw std::invalid_argument("AnimatedObject::set_uniform");
  if (!shader_data)
    throw invalid_operation("AnimatedObject::set_uniform");
  switch (value.size) {
  case 1:
    shader_data->uniform(name, value.values[0]);
    break;
  case 2:
    shader_data->uniform2(name, value.values);
    break;
  case 3:
    shader_data->uniform3(name, value.values);
    break;
  default:
    shader_data->uniform4(name, value.values);
    break;
  }
}

void AnimatedObject::setup_render(Renderer &renderer, Tag tag) const {
  ObjectInstance::setup_render(renderer, tag);
  if (shader_data)
    renderer.add_shader_data(*shader_data);
}

AnimatedObject::Loader::Loader(AnimatedObject &o) : DataFile::ObjectLoader<AnimatedObject>(o) {
  add("position", &Loader::position);
  add("rotation", &Loader::rotation);
  add("scale", &Loader::scale);
  // Two handlers share this keyword, and the number of arguments picks between them.
  add("scale", &Loader::scale_uniform);
}

void AnimatedObject::Loader::position(float x, float y, float z) {
  Matrix m = *obj.get_matrix();
  obj.set_matrix(m.translate(Matrix::Vector3(x, y, z)));
}

void AnimatedObject::Loader::rotation(float angle, float x, float y, float z) {
  Matrix m = *obj.get_matrix();
  // Degrees become radians by division, so 90 gives about 1.5708.
  obj.set_matrix(m.rotate(static_cast<float>(angle / DEGREES_PER_RADIAN), Matrix::Vector3(x, y, z)));
}

void AnimatedObject::Loader::scale(float x, float y, float z) {
  Matrix m = *obj.get_matrix();
  obj.set_matrix(m.scale(Matrix::Vector3(x, y, z)));
}

void AnimatedObject::Loader::scale_uniform(float s) {
  scale(s, s, s);
}

} // namespace GL
} // namespace Kvt
