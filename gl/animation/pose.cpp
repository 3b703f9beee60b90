/*
 * Keeps, for each link index, a local matrix accumulated from the rotations given to that link,
 * and a full matrix that puts the parent's full matrix in front of it. The loader binds the
 * armature from the collection before any link block, because link names resolve through it and
 * the entry count comes from its largest index.
 */
#include "gl/animation/pose.h"

#include "gl/animation/armature.h"
#include "gl/platform/except.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

Pose::Pose(const Armature &a) : armature(nullptr) {
  set_armature(a);
}

void Pose::set_armature(const Armature &a) {
  if (armature)
    throw invalid_operation("Pose::set_armature");
  armature = &a;
  // Entries cover indices 0 to the largest: links 0, 2 and 5 give six entries, and entries 1, 3
  // and 4 are never turned by a link.
  links.resize(a.get_max_link_index() + 1);
}

void Pose::rotate_link(unsigned index, float angle, const Vector3 &axis) {
  if (index >= links.size())
    throw std::out_of_range("Pose::rotate_link");
  // An index within range that no link carries throws key_error.
  const Armature::Link &link = armature->get_link(index);
  LinkPose &entry = links[index];
  entry.local.rotate(angle, axis);
  // Put the base point back where it was, so the link turns about it.
  const Vector3 &b = link.get_base();
  // Computes where the local matrix now takes the base point (column-major, with the translation
  // in elements 12 to 14), then prepends a translation back to the base. Example: a quarter turn
  // about z moves base (1,0,0) to (0,1,0), and the shift (1,-1,0) returns it, so the link pivots
  // on its base.
  const Matrix &l = entry.local;
  Vector3 moved(l[0] * b.x + l[4] * b.y + l[8] * b.z + l[12], l[1] * b.x + l[5] * b.y + l[9] * b.z + l[13],
                l[2] * b.x + l[6] * b.y + l[10] * b.z + l[14]);
  entry.local = Matrix::translation(b - moved) * entry.local;
  // Uses the parent's matrix as it is now; turning the parent later does not update this link.
  if (const Armature::Link *parent = link.get_parent())
    entry.matrix = links.at(parent->get_index()).matrix * entry.local;
  else
    entry.matrix = entry.local;
}

const Matrix &Pose::get_link_matrix(unsigned index) const {
  if (index >= links.size())
    throw std::out_of_range("Pose::get_link_matrix");
  return links[index].matrix;
}

Pose::Loader::Loader(Pose &p) : DataFile::CollectionObjectLoader<Pose>(p) {
  init();
}

Pose::Loader::Loader(Pose &p, DataFile::Collection &c) : DataFile::CollectionObjectLoader<Pose>(p, c) {
  init();
}

void Pose::Loader::init() {
  add("armature", &Loader::armature);
  add("link", &Loader::link);
}

void Pose::Loader::armature(const std::string &name) {
  obj.set_armature(get_collection().get<Armature>(name));
}

void Pose::Loader::link(const std::string &name) {
  // Without an armature no name can be resolved and no entries exist.
  if (!obj.armature)
    throw std::logic_error("Armature must be specified first");
  LinkLoader ldr(obj, obj.armature->get_link(name).get_index());
  load_sub(ldr);
}

Pose::LinkLoader::LinkLoader(Pose &p, unsigned i) : DataFile::ObjectLoader<Pose>(p), index(i) {
  add("rotation", &LinkLoader::rotation);
}

void Pose::LinkLoader::rotation(float angle, float x, float y, float z) {
  obj.rotate_link(index, angle, Vector3(x, y, z));
}

} // namespace GL
} // namespace Kvt
