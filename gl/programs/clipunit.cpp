/*
 * Keeps one process-wide table of GL clip plane records. get_unit grows the table on demand,
 * numbers each new unit by its position and never goes past the count GL_MAX_CLIP_PLANES reports.
 * set_plane reports whether the plane changed, so callers can skip redundant GL calls.
 */
#include "gl/programs/clipunit.h"

#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"

#include <GL/gl.h>

#include <stdexcept>
#include <vector>

namespace Kvt {
namespace GL {

namespace {

// At namespace scope, so that it outlives every plane made after start-up,
// static ones included.
std::vector<ClipUnit> units;

} // namespace

std::vector<ClipUnit> &ClipUnit::table() { return units; }

bool ClipUnit::set_plane(const ClipPlane *p) {
  bool changed = p != plane;
  plane = p;
  return changed;
}

unsigned ClipUnit::get_n_units() {
  static Require clipping(KVT_clipping);
  // Read on the first call only; the static keeps that value for the whole process.
  static const unsigned count = static_cast<unsigned>(get_i(GL_MAX_CLIP_PLANES));
  return count;
}

ClipUnit &ClipUnit::get_unit(unsigned index) {
  if (index < units.size())
    return units[index];
  static Require clipping(KVT_clipping);
  if (index >= get_n_units())
    throw std::out_of_range("ClipUnit::get_unit");
  // Growing may reallocate the vector, which is why earlier references go stale.
  while (units.size() <= index) {
    units.emplace_back();
    // A default unit has index 0, so each new one is numbered here.
    units.back().index = static_cast<unsigned>(units.size() - 1);
  }
  return units[index];
}

ClipUnit *ClipUnit::find_unit(const ClipPlane &p) {
  for (ClipUnit &unit : units)
    if (unit.plane == &p)
      return &unit;
  return nullptr;
}

} // namespace GL
} // namespace Kvt
