/*
 * Keeps the process-wide table of unit records, grown on demand up to the unit count, and tracks
 * the active unit so that glActiveTexture is sent only when it changes.
 */
#include "gl/objects/texunit.h"

#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace Kvt {
namespace GL {

namespace {

TexUnit *active = nullptr;

} // namespace

// Made at start-up, so that it outlives every texture made later, static ones
// included.
std::vector<std::unique_ptr<TexUnit>> TexUnit::table;

unsigned TexUnit::get_n_units() {
  // Runs once: combined image units with shaders, fixed-function units with multitexture only,
  // otherwise 1.
  static const unsigned count = [] {
    if (ARB_vertex_shader)
      return static_cast<unsigned>(get_i(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS));
    if (ARB_multitexture)
      return static_cast<unsigned>(get_i(GL_MAX_TEXTURE_UNITS));
    return 1u;
  }();
  return count;
}

unsigned TexUnit::get_n_legacy_units() {
  static const unsigned count = KVT_legacy_features ? static_cast<unsigned>(get_i(GL_MAX_TEXTURE_UNITS)) : 0u;
  return count;
}

TexUnit &TexUnit::make_unit(unsigned n) {
  // The static Require is made only the first time a unit above 0 is asked for, so the check runs
  // once.
  if (n > 0) {
    static Require multitexture(ARB_multitexture);
  }
  if (n >= get_n_units())
    throw std::out_of_range("TexUnit::get_unit");
  // Creates every missing unit up to n, so each unit's index equals its position: get_unit(3) on
  // an empty table makes units 0 to 3.
  while (table.size() <= n) {
    auto unit = std::make_unique<TexUnit>();
    unit->index = static_cast<unsigned>(table.size());
    unit->legacy = unit->index < get_n_legacy_units();
    table.push_back(std::move(unit));
  }
  return *table[n];
}

TexUnit &TexUnit::current() {
  if (!active) {
    TexUnit &first = get_unit(0);
    // GL starts with unit 0 active.
    active = &first;
  }
  return *active;
}

TexUnit *TexUnit::find_unit(const Texture *tex) {
  // Searching for null returns the first unit with no texture.
  for (auto &unit : table)
    if (unit->texture == tex)
      return unit.get();
  return nullptr;
}

void TexUnit::activate() {
  if (active == this)
    return;
  // Example: a first activate() on unit 2 sends glActiveTexture(GL_TEXTURE0 + 2); a first
  // activate() on unit 0 sends nothing.
  if (active || index != 0)
    glActiveTexture(GL_TEXTURE0 + index);
  active = this;
}

} // namespace GL
} // namespace Kvt
