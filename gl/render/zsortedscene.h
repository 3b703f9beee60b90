#ifndef KVT_GL_RENDER_ZSORTEDSCENE_H
#define KVT_GL_RENDER_ZSORTEDSCENE_H

#include "gl/render/scene.h"

#include <set>
#include <vector>

namespace Kvt {
namespace GL {

// A scene drawn in order of depth along the camera's look direction, back
// to front (for blending) or front to back. Each frame starts from the
// previous frame's order, so members at equal depth keep their order and
// slowly moving members cost little to sort.
class ZSortedScene : public Scene {
public:
  enum SortOrder { FRONT_TO_BACK = 0, BACK_TO_FRONT = 1 };

  // Which point of a member's bounding sphere its depth is taken at.
  enum DepthReference { CLOSEST = 0, CENTER = 1, FURTHEST = 2 };

  struct SortedRenderable {
    Renderable *renderable;
    bool in_frustum;
    // Negated for BACK_TO_FRONT, so that the order is always ascending.
    float depth;
  };

  ZSortedScene();

  void add(Renderable &r) override;
  void remove(Renderable &r) override;

  void set_order(SortOrder o) { order = o; }
  SortOrder get_order() const { return order; }
  void set_reference(DepthReference r) { reference = r; }
  DepthReference get_reference() const { return reference; }

  void setup_frame(Renderer &renderer) override;
  void finish_frame() override;
  void render(Renderer &renderer, Tag tag) const override;

  // The order of the last frame, the drawn entries first.
  const std::vector<SortedRenderable> &get_sorted() const { return sorted; }

private:
  void populate_sorted() const;

  std::set<Renderable *> renderables;
  SortOrder order;
  DepthReference reference;
  mutable std::vector<SortedRenderable> sorted;
};

} // namespace GL
} // namespace Kvt

#endif
