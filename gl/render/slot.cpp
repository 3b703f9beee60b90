/*
 * Forwards each query and frame call to the target while there is one; while empty, matrix and
 * bounds are null, so a scene's frustum_cull never culls the slot, and drawing does nothing.
 */
#include "gl/render/slot.h"

#include "gl/render/renderer.h"

namespace Kvt {
namespace GL {

const Matrix *Slot::get_matrix() const {
  return target ? target->get_matrix() : nullptr;
}

const BoundingSphere *Slot::get_bounding_sphere() const {
  return target ? target->get_bounding_sphere() : nullptr;
}

void Slot::setup_frame(Renderer &renderer) {
  if (target)
    target->setup_frame(renderer);
}

void Slot::finish_frame() {
  if (target)
    target->finish_frame();
}

void Slot::render(Renderer &renderer, Tag tag) const {
  if (target)
    renderer.render(*target, tag);
}

} // namespace GL
} // namespace Kvt
