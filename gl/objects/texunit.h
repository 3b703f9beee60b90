#ifndef KVT_GL_OBJECTS_TEXUNIT_H
#define KVT_GL_OBJECTS_TEXUNIT_H

#include <memory>
#include <vector>

namespace Kvt {
namespace GL {

class Texture;

// The engine's record of one GL texture unit: the texture bound there and
// whether that binding enabled the texture's target in the fixed-function
// stage. The process-wide table of units lets textures skip redundant binds,
// find the unit that already holds them and switch the active unit only when
// needed. Units keep their addresses for the life of the program.
class TexUnit {
public:
  TexUnit() = default;
  TexUnit(const TexUnit &) = delete;
  TexUnit &operator=(const TexUnit &) = delete;

  // Units the context has: combined image units with shaders, fixed-function
  // units without, else 1. Read once.
  static unsigned get_n_units();
  // Units with a fixed-function stage (0 without legacy features). Read once.
  static unsigned get_n_legacy_units();
  // std::out_of_range "TexUnit::get_unit" at or past the unit count; a unit
  // above 0 requires GL_ARB_multitexture.
  static TexUnit &get_unit(unsigned n);
  // The active unit; unit 0 (without a GL call) while none has been activated.
  static TexUnit &current();
  // The unit of lowest index recording the texture, or null. Null finds the
  // first empty unit of the table.
  static TexUnit *find_unit(const Texture *tex);

  // Makes this the active unit, with glActiveTexture only when it changes.
  void activate();
  // Records a binding; true when the texture or the enabled state changed.
  // The enabled state is kept only on a unit with a fixed-function stage.
  bool set_texture(const Texture *tex, bool legacy) {
    bool effective = legacy && tex && this->legacy;
    bool changed = tex != texture || effective != legacy_bound;
    texture = tex;
    legacy_bound = effective;
    return changed;
  }

  unsigned get_index() const { return index; }
  bool has_legacy_stage() const { return legacy; }
  const Texture *get_texture() const { return texture; }
  bool is_legacy_bound() const { return legacy_bound; }

private:
  // Owned one by one, so that growing the table never moves a unit that the
  // active-unit record or a caller points at.
  static std::vector<std::unique_ptr<TexUnit>> table;

  static TexUnit &make_unit(unsigned n);

  unsigned index = 0;
  bool legacy = false;
  const Texture *texture = nullptr;
  bool legacy_bound = false;
};

// Inline: every texture bind starts here.
inline TexUnit &TexUnit::get_unit(unsigned n) {
  // A unit in the table passed make_unit's checks.
  if (n < table.size())
    return *table[n];
  return make_unit(n);
}

} // namespace GL
} // namespace Kvt

#endif
