#ifndef KVT_GL_PROGRAMS_CLIPUNIT_H
#define KVT_GL_PROGRAMS_CLIPUNIT_H

#include <vector>

namespace Kvt {
namespace GL {

class ClipPlane;

// The record of one GL clip plane: which plane is loaded there. One
// process-wide table, grown on demand up to GL_MAX_CLIP_PLANES; the unit at
// position i has index i. Units refer to planes by address and don't own
// them; a plane clears its units when it is destroyed.
class ClipUnit {
public:
  ClipUnit() = default;

  // True when the plane differs from the one held before.
  bool set_plane(const ClipPlane *plane);
  const ClipPlane *get_plane() const { return plane; }
  unsigned get_index() const { return index; }

  // GL_MAX_CLIP_PLANES, read once; requires GL_KVT_clipping.
  static unsigned get_n_units();
  // std::out_of_range "ClipUnit::get_unit" at or past the unit count. The
  // reference is good until the next get_unit.
  static ClipUnit &get_unit(unsigned index);
  // The first unit holding the plane, or null.
  static ClipUnit *find_unit(const ClipPlane &plane);

private:
  friend class ClipPlane;

  static std::vector<ClipUnit> &table();

  unsigned index = 0;
  const ClipPlane *plane = nullptr;
};

} // namespace GL
} // namespace Kvt

#endif
