#ifndef KVT_GL_ANIMATION_ANIMATEDOBJECT_H
#define KVT_GL_ANIMATION_ANIMATEDOBJECT_H

#include "datafile/objectloader.h"
#include "gl/animation/keyframe.h"
#include "gl/platform/matrix.h"
#include "gl/render/objectinstance.h"

#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

class ProgramData;

// An object instance with shader data of its own, which animations fill
// with animated uniform values and the matrices of an armature's pose (the
// uniform array "pose", one 4x4 matrix per link index). Only an object
// whose first level's technique has shaders gets shader data.
class AnimatedObject : public ObjectInstance {
public:
  // "position" X Y Z, "rotation" DEGREES X Y Z, "scale" X Y Z or "scale" S:
  // each multiplies the placement on the right, in statement order.
  class Loader : public DataFile::ObjectLoader<AnimatedObject> {
  public:
    explicit Loader(AnimatedObject &o);

  private:
    void position(float x, float y, float z);
    void rotation(float angle, float x, float y, float z);
    void scale(float x, float y, float z);
    void scale_uniform(float s);
  };

  explicit AnimatedObject(const Object &object);
  ~AnimatedObject() override;

  // Links skipped on the way hold zero matrices until set. Nothing without
  // shader data.
  void set_pose_matrix(unsigned link_index, const Matrix &m);
  const std::vector<float> &get_pose_data() const { return pose_data; }

  bool has_shader_data() const { return shader_data != nullptr; }
  // Without shader data: invalid_operation "AnimatedObject::get_shader_data".
  ProgramData &get_shader_data();
  const ProgramData &get_shader_data() const;

  // A float uniform of the value's size. Another size:
  // std::invalid_argument, no shader data: invalid_operation, both
  // "AnimatedObject::set_uniform".
  void set_uniform(const std::string &name, const KeyFrame::AnimatedUniform &value);

  // Places the draw as the instance does, then adds the shader data.
  void setup_render(Renderer &renderer, Tag tag) const override;

private:
  std::vector<float> pose_data;
  std::unique_ptr<ProgramData> shader_data;
};

} // namespace GL
} // namespace Kvt

#endif
