#ifndef KVT_GL_OBJECTS_TEXTURING_H
#define KVT_GL_OBJECTS_TEXTURING_H

#include "gl/platform/bindable.h"

#include <vector>

namespace Kvt {
namespace GL {

class Texture;

// A set of textures assigned to units, as a material or a render pass uses
// them. Binding it binds each entry to its unit and empties the units that
// the previous set used beyond this one's size. The textures are not owned.
class Texturing : public Bindable<Texturing> {
public:
  Texturing() = default;
  ~Texturing();

  void attach(unsigned unit, const Texture &tex) { set_attachment(unit, &tex); }
  void detach(unsigned unit) { set_attachment(unit, nullptr); }
  // std::out_of_range "Texturing::set_attachment" at or past the unit count.
  // Applied to GL at once while this set is current.
  void set_attachment(unsigned unit, const Texture *tex);
  // Null for an empty entry or one past the end.
  const Texture *get_attached_texture(unsigned unit) const;
  unsigned size() const { return static_cast<unsigned>(textures.size()); }

  // Binding the current set again with the same flag sends nothing.
  void bind(bool legacy = true) const;
  static void unbind();

  void bind_attachment(unsigned unit, bool legacy) const;
  static void unbind_attachment(unsigned unit);

private:
  std::vector<const Texture *> textures;
};

} // namespace GL
} // namespace Kvt

#endif
