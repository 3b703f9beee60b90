#ifndef KVT_GL_ANIMATION_KEYFRAME_H
#define KVT_GL_ANIMATION_KEYFRAME_H

#include "core/refptr.h"
#include "datafile/collection.h"
#include "gl/platform/matrix.h"

#include <map>
#include <string>

namespace Kvt {
namespace GL {

class Pose;

// One key of an animation: a placement matrix, named uniform values and
// optionally a pose.
class KeyFrame {
public:
  // A uniform value of one to four float components; the rest are 0.
  struct AnimatedUniform {
    unsigned size;
    float values[4];

    AnimatedUniform(unsigned s, float v0, float v1 = 0, float v2 = 0, float v3 = 0) : size(s), values{v0, v1, v2, v3} {}
  };

  using UniformMap = std::map<std::string, AnimatedUniform>;

  // Keyframe files. Transforms multiply the matrix on the right, in
  // statement order; "rotation" takes degrees. "pose" needs a collection.
  class Loader : public DataFile::CollectionObjectLoader<KeyFrame> {
  public:
    explicit Loader(KeyFrame &k);
    Loader(KeyFrame &k, DataFile::Collection &c);

  private:
    void init();
    void position(float x, float y, float z);
    void rotation(float angle, float x, float y, float z);
    void scaling_uniform(float s);
    void scaling(float x, float y, float z);
    void pose(const std::string &name);
    void pose_inline();
    void uniforms();
  };

  // "uniform1f" to "uniform4f" NAME VALUES...; the first value given for a
  // name stays.
  class UniformsLoader : public DataFile::ObjectLoader<KeyFrame> {
  public:
    explicit UniformsLoader(KeyFrame &k);

  private:
    void uniform1f(const std::string &name, float x);
    void uniform2f(const std::string &name, float x, float y);
    void uniform3f(const std::string &name, float x, float y, float z);
    void uniform4f(const std::string &name, float x, float y, float z, float w);
  };

  KeyFrame();
  ~KeyFrame();
  KeyFrame(const KeyFrame &) = delete;
  KeyFrame &operator=(const KeyFrame &) = delete;

  void set_matrix(const Matrix &m) { matrix = m; }
  const Matrix &get_matrix() const { return matrix; }

  // Refers to the pose without owning it; a pose the keyframe owned goes.
  void set_pose(const Pose &p);
  // Null without a pose.
  const Pose *get_pose() const { return pose.get(); }

  // Adds the value unless the name already has one.
  void add_uniform(const std::string &name, const AnimatedUniform &value) { uniforms.emplace(name, value); }
  const UniformMap &get_uniforms() const { return uniforms; }

private:
  Matrix matrix;
  UniformMap uniforms;
  RefPtr<const Pose> pose;
};

} // namespace GL
} // namespace Kvt

#endif
