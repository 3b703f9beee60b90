#ifndef KVT_GL_RENDER_EFFECT_H
#define KVT_GL_RENDER_EFFECT_H

#include "gl/render/renderable.h"

#include <set>

namespace Kvt {
namespace GL {

// A renderable that wraps another one and changes how it is drawn in the
// passes of its enabled tags (at first only the default pass); in other
// passes a derived effect draws the wrapped renderable unchanged.
class Effect : public Renderable {
public:
  // Not owned.
  explicit Effect(Renderable &renderable);

  void enable_for_pass(Tag tag);
  void disable_for_pass(Tag tag);
  bool is_enabled_for_pass(Tag tag) const { return enabled_passes.count(tag) != 0; }

  const Matrix *get_matrix() const override;
  const BoundingSphere *get_bounding_sphere() const override;
  void setup_frame(Renderer &renderer) override;
  void finish_frame() override;

protected:
  Renderable &renderable;
  std::set<Tag> enabled_passes;
};

} // namespace GL
} // namespace Kvt

#endif
