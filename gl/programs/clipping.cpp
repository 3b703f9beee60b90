#include "gl/programs/clipping.h"

#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"
#include "gl/platform/matrix.h"
#include "gl/programs/clipplane.h"
#include "gl/programs/clipunit.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

const Clipping *current_clipping = nullptr;
// The mode of the last binding; it outlives an unbind.
bool current_legacy = false;

// Every clipping alive, so that a destroyed plane can leave them all. At
// namespace scope, so that it outlives every clipping made after start-up.
std::vector<Clipping *> clippings;

std::vector<Clipping *> &registry() { return clippings; }

} // namespace

Clipping::Clipping() { registry().push_back(this); }

Clipping::~Clipping() {
  if (current_clipping == this)
    unbind();
  auto &all = registry();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void Clipping::forget_everywhere(const ClipPlane &plane) {
  for (Clipping *clipping : registry())
    for (unsigned i = 0; i < clipping->planes.size(); ++i)
      if (clipping->planes[i] == &plane) {
        clipping->planes[i] = nullptr;
        // In legacy mode the plane has left its unit already.
        if (clipping == current_clipping && !current_legacy)
          disable(GL_CLIP_DISTANCE0 + i);
      }
}

void Clipping::slot_off(unsigned slot, bool legacy) {
  if (legacy)
    ClipPlane::unbind_from(slot);
  else
    disable(GL_CLIP_DISTANCE0 + slot);
}

void Clipping::attach(unsigned slot, const ClipPlane &plane) {
  if (slot >= ClipUnit::get_n_units())
    throw std::out_of_range("Clipping::attach");
  if (planes.size() <= slot)
    planes.resize(slot + 1, nullptr);
  planes[slot] = &plane;
  if (current_clipping == this) {
    if (current_legacy)
      plane.bind_to(slot);
    else
      enable(GL_CLIP_DISTANCE0 + slot);
  }
}

void Clipping::detach(unsigned slot) {
  if (slot >= planes.size())
    return;
  planes[slot] = nullptr;
  if (current_clipping == this)
    slot_off(slot, current_legacy);
}

const ClipPlane *Clipping::get_plane(unsigned slot) const { return slot < planes.size() ? planes[slot] : nullptr; }

void Clipping::update_shader_data(ProgramData &data, const Matrix &matrix) const {
  Matrix inverse(LinAl::inverse(static_cast<const Matrix::Base &>(matrix)));
  for (unsigned i = 0; i < planes.size(); ++i)
    if (planes[i])
      planes[i]->update_shader_data(data, inverse, i);
}

void Clipping::bind(bool legacy) const {
  // Bound in this mode already: the requirements held then.
  if (current_clipping == this && current_legacy == legacy)
    return;
  static Require clipping(KVT_clipping);
  if (legacy) {
    static Require legacy_features(KVT_legacy_features);
  }
  const Clipping *previous = nullptr;
  if (current_clipping && current_legacy != legacy) {
    // Another mode: the old clipping's planes go off in the old mode, and
    // nothing of it is left for this binding to clean up.
    const Clipping *old = current_clipping;
    current_clipping = nullptr;
    for (unsigned i = 0; i < old->planes.size(); ++i)
      if (old->planes[i])
        slot_off(i, current_legacy);
  } else if (current_clipping)
    previous = current_clipping;
  current_clipping = this;
  current_legacy = legacy;
  for (unsigned i = 0; i < planes.size(); ++i) {
    if (!planes[i])
      slot_off(i, legacy);
    else if (legacy)
      planes[i]->bind_to(i);
    else
      enable(GL_CLIP_DISTANCE0 + i);
  }
  if (previous)
    for (unsigned i = static_cast<unsigned>(planes.size()); i < previous->planes.size(); ++i)
      slot_off(i, legacy);
}

void Clipping::unbind() {
  const Clipping *old = current_clipping;
  if (!old)
    return;
  current_clipping = nullptr;
  for (unsigned i = 0; i < old->planes.size(); ++i)
    if (old->planes[i])
      slot_off(i, current_legacy);
}

const Clipping *Clipping::current() { return current_clipping; }

} // namespace GL
} // namespace Kvt
