#ifndef KVT_GL_ANIMATION_POSE_H
#define KVT_GL_ANIMATION_POSE_H

#include "datafile/collection.h"
#include "gl/platform/matrix.h"

#include <vector>

namespace Kvt {
namespace GL {

class Armature;

// A matrix for every link of one armature, built by turning links about
// their base points. A link's matrix takes its parent's as it was when the
// link was last turned, so poses are built parent first.
class Pose {
public:
  using Vector3 = LinAl::Vector<float, 3>;

  // Pose files: "armature" NAME first, then "link" NAME { rotation ... }.
  class Loader : public DataFile::CollectionObjectLoader<Pose> {
  public:
    explicit Loader(Pose &p);
    Loader(Pose &p, DataFile::Collection &c);

  private:
    void init();
    void armature(const std::string &name);
    void link(const std::string &name);
  };

  // A link block: "rotation" ANGLE X Y Z, the angle in radians.
  class LinkLoader : public DataFile::ObjectLoader<Pose> {
  public:
    LinkLoader(Pose &p, unsigned index);

  private:
    void rotation(float angle, float x, float y, float z);

    unsigned index;
  };

  Pose() : armature(nullptr) {}
  explicit Pose(const Armature &a);

  // Once only: a second call throws invalid_operation "Pose::set_armature".
  // The armature is not owned.
  void set_armature(const Armature &a);
  const Armature *get_armature() const { return armature; }

  // Turns the link by the angle (radians) about the axis through its base
  // point. Index past the entries: std::out_of_range "Pose::rotate_link".
  void rotate_link(unsigned index, float angle, const Vector3 &axis);
  // Index past the entries: std::out_of_range "Pose::get_link_matrix".
  const Matrix &get_link_matrix(unsigned index) const;
  // One entry per index from 0 to the armature's largest link index.
  unsigned get_n_links() const { return static_cast<unsigned>(links.size()); }

private:
  struct LinkPose {
    Matrix matrix;
    Matrix local;
  };

  const Armature *armature;
  std::vector<LinkPose> links;
};

} // namespace GL
} // namespace Kvt

#endif
