/*
 * Keeps texture pointers by unit and binds them through Texture::bind_to and unbind_from.
 * last_legacy remembers the flag of the last bind, so that set_attachment, acting on the current
 * set, binds with the same mode.
 */
#include "gl/objects/texturing.h"

#include "gl/objects/texture.h"
#include "gl/objects/texunit.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// The legacy flag of the last bind; it outlives an unbind.
bool last_legacy = true;

} // namespace

// Empties the GL units when the current set is destroyed.
Texturing::~Texturing() {
  if (is_recorded())
    unbind();
}

void Texturing::set_attachment(unsigned unit, const Texture *tex) {
  if (unit >= TexUnit::get_n_units())
    throw std::out_of_range("Texturing::set_attachment");
  if (textures.size() < unit + 1)
    textures.resize(unit + 1, nullptr);
  textures[unit] = tex;
  if (current() == this) {
    if (tex)
      tex->bind_to(unit, last_legacy);
    else
      Texture::unbind_from(unit);
  }
}

const Texture *Texturing::get_attached_texture(unsigned unit) const {
  return unit < textures.size() ? textures[unit] : nullptr;
}

void Texturing::bind(bool legacy) const {
  const Texturing *previous = current();
  // A bind is skipped only for the same set with the same flag; a changed flag rebinds every unit.
  if (previous == this && last_legacy == legacy)
    return;
  set_current(this);
  last_legacy = legacy;
  for (unsigned i = 0; i < textures.size(); ++i)
    bind_attachment(i, legacy);
  // Example: the previous set had 4 entries and this one has 2, so units 2 and 3 are emptied.
  if (previous)
    for (unsigned i = static_cast<unsigned>(textures.size()); i < previous->textures.size(); ++i)
      Texture::unbind_from(i);
}

void Texturing::unbind() {
  const Texturing *old = current();
  if (!old)
    return;
  set_current(nullptr);
  // Counts down from size - 1 to 0; the test-then-decrement form stops at 0 without unsigned wrap.
  for (unsigned i = static_cast<unsigned>(old->textures.size()); i-- > 0;)
    Texture::unbind_from(i);
}

void Texturing::bind_attachment(unsigned unit, bool legacy) const {
  if (const Texture *tex = get_attached_texture(unit))
    tex->bind_to(unit, legacy);
  else
    Texture::unbind_from(unit);
}

void Texturing::unbind_attachment(unsigned unit) { Texture::unbind_from(unit); }

} // namespace GL
} // namespace Kvt
