/*
 * Forwards the matrix, bounding sphere and frame setup and finish to the wrapped renderable, and
 * keeps the set of pass tags the effect applies to, starting with the default tag.
 */
#include "gl/render/effect.h"

namespace Kvt {
namespace GL {

Effect::Effect(Renderable &r) : renderable(r) { enabled_passes.insert(Tag()); }

void Effect::enable_for_pass(Tag tag) { enabled_passes.insert(tag); }

void Effect::disable_for_pass(Tag tag) { enabled_passes.erase(tag); }

const Matrix *Effect::get_matrix() const { return renderable.get_matrix(); }

const BoundingSphere *Effect::get_bounding_sphere() const { return renderable.get_bounding_sphere(); }

void Effect::setup_frame(Renderer &renderer) { renderable.setup_frame(renderer); }

void Effect::finish_frame() { renderable.finish_frame(); }

} // namespace GL
} // namespace Kvt
