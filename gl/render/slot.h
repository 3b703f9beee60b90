#ifndef KVT_GL_RENDER_SLOT_H
#define KVT_GL_RENDER_SLOT_H

#include "gl/render/renderable.h"

namespace Kvt {
namespace GL {

// A place in a scene whose content can be swapped: it stands for its
// target in everything, and is nothing while empty. The target is not
// owned.
class Slot : public Renderable {
public:
  Slot() : target(nullptr) {}

  // Null empties the slot.
  void set(Renderable *r) { target = r; }
  Renderable *get() const { return target; }

  const Matrix *get_matrix() const override;
  const BoundingSphere *get_bounding_sphere() const override;
  void setup_frame(Renderer &renderer) override;
  void finish_frame() override;
  // Through the renderer, so that excluding the target excludes it here.
  void render(Renderer &renderer, Tag tag) const override;

private:
  Renderable *target;
};

} // namespace GL
} // namespace Kvt

#endif
