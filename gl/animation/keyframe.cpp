/*
 * Loads keyframes from data files and keeps their pose. A named pose is shared from a collection
 * and not owned, while a pose written inline is owned by the keyframe. Each transform statement
 * multiplies the keyframe's matrix in the order it is read. Uniform statements are read in their
 * own sub-block and go into the keyframe's name-to-value map.
 */
#include "gl/animation/keyframe.h"

#include "gl/animation/pose.h"

#include <memory>

namespace Kvt {
namespace GL {

namespace {

// Degrees per radian, as item files convert their angles.
const double DEGREES_PER_RADIAN = 57.29577951308232;

} // namespace

KeyFrame::KeyFrame() = default;

KeyFrame::~KeyFrame() = default;

void KeyFrame::set_pose(const Pose &p) {
  // The reference is disowned before it is stored, so the keyframe holds the pointer without
  // owning the pose, and whoever supplied the pose must keep it alive.
  RefPtr<const Pose> ref(&p);
  ref.disown();
  pose = ref;
}

KeyFrame::Loader::Loader(KeyFrame &k) : DataFile::CollectionObjectLoader<KeyFrame>(k) {
  init();
}

KeyFrame::Loader::Loader(KeyFrame &k, DataFile::Collection &c) : DataFile::CollectionObjectLoader<KeyFrame>(k, c) {
  init();
}

void KeyFrame::Loader::init() {
  add("position", &Loader::position);
  add("rotation", &Loader::rotation);
  // "scaling" is registered twice, with one and with three arguments, for uniform and per-axis
  // scaling. "pose" likewise pairs a name form with an inline block.
  add("scaling", &Loader::scaling_uniform);
  add("scaling", &Loader::scaling);
  add("pose", &Loader::pose);
  add("pose", &Loader::pose_inline);
  add("uniforms", &Loader::uniforms);
}

void KeyFrame::Loader::position(float x, float y, float z) {
  obj.matrix.translate(Matrix::Vector3(x, y, z));
}

void KeyFrame::Loader::rotation(float angle, float x, float y, float z) {
  // The angle is divided by degrees per radian, so 90 becomes about 1.5708 radians.
  obj.matrix.rotate(static_cast<float>(angle / DEGREES_PER_RADIAN), Matrix::Vector3(x, y, z));
}

void KeyFrame::Loader::scaling_uniform(float s) {
  obj.matrix.scale(Matrix::Vector3(s, s, s));
}

void KeyFrame::Loader::scaling(float x, float y, float z) {
  obj.matrix.scale(Matrix::Vector3(x, y, z));
}

void KeyFrame::Loader::pose(const std::string &name) {
  // Named poses come from the collection and are only referred to, not owned.
  obj.set_pose(get_collection().get<Pose>(name));
}

void KeyFrame::Loader::pose_inline() {
  DataFile::Collection &c = get_collection();
  // The unique_ptr frees the pose if its block throws. Only after loading succeeds does the
  // keyframe's RefPtr take it over, so the keyframe owns an inline pose.
  std::unique_ptr<Pose> p(new Pose);
  Pose::Loader ldr(*p, c);
  load_sub(ldr);
  obj.pose = RefPtr<const Pose>(p.release());
}

void KeyFrame::Loader::uniforms() {
  // Uniforms reach the map through add_uniform, so a name repeated in the block keeps its first
  // value.
  UniformsLoader ldr(obj);
  load_sub(ldr);
}

KeyFrame::UniformsLoader::UniformsLoader(KeyFrame &k) : DataFile::ObjectLoader<KeyFrame>(k) {
  add("uniform1f", &UniformsLoader::uniform1f);
  add("uniform2f", &UniformsLoader::uniform2f);
  add("uniform3f", &UniformsLoader::uniform3f);
  add("uniform4f", &UniformsLoader::uniform4f);
}

void KeyFrame::UniformsLoader::uniform1f(const std::string &name, float x) {
  // A one-component uniform leaves its other three values at 0.
  obj.add_uniform(name, AnimatedUniform(1, x));
}

void KeyFrame::UniformsLoader::uniform2f(const std::string &name, float x, float y) {
  obj.add_uniform(name, AnimatedUniform(2, x, y));
}

void KeyFrame::UniformsLoader::uniform3f(const std::string &name, float x, float y, float z) {
  obj.add_uniform(name, AnimatedUniform(3, x, y, z));
}

void KeyFrame::UniformsLoader::uniform4f(const std::string &name, float x, float y, float z, float w) {
  obj.add_uniform(name, AnimatedUniform(4, x, y, z, w));
}

} // namespace GL
} // namespace Kvt
