/*
 * Tracks which light each fixed-function light unit holds, in a lazily grown static list. Callers
 * use the result of set_light to skip resending a light that is already there.
 */
#include "gl/render/lightunit.h"

#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <GL/gl.h>

#include <stdexcept>
#include <vector>

namespace Kvt {
namespace GL {

namespace {

std::vector<LightUnit> &units() {
  static std::vector<LightUnit> list;
  return list;
}

} // namespace

unsigned LightUnit::get_n_units() {
  static const unsigned n = [] {
    if (!KVT_legacy_features)
      return 0u;
    GLint max = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &max);
    // A zero or negative answer from GL is reported as no units.
    return max > 0 ? static_cast<unsigned>(max) : 0u;
  }();
  return n;
}

LightUnit &LightUnit::get_unit(unsigned index) {
  if (index >= get_n_units())
    throw std::out_of_range("LightUnit::get_unit");
  std::vector<LightUnit> &list = units();
  // Entries are created up to the asked index, and each one records its own number.
  while (list.size() <= index) {
    list.emplace_back();
    list.back().index = static_cast<unsigned>(list.size() - 1);
  }
  return list[index];
}

// Only searches units already created through get_unit.
LightUnit *LightUnit::find_unit(const Light *light) {
  for (LightUnit &u : units())
    if (u.light == light)
      return &u;
  return nullptr;
}

bool LightUnit::set_light(const Light *l) {
  if (l == light)
    return false;
  light = l;
  return true;
}

} // namespace GL
} // namespace Kvt
