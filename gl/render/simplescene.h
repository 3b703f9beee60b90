#ifndef KVT_GL_RENDER_SIMPLESCENE_H
#define KVT_GL_RENDER_SIMPLESCENE_H

#include "gl/render/scene.h"

#include <set>
#include <vector>

namespace Kvt {
namespace GL {

// A scene of members in no promised order: they are drawn in the order
// they were added until a removal, then in an order of the implementation's
// choosing.
class SimpleScene : public Scene {
public:
  SimpleScene();

  void add(Renderable &r) override;
  void remove(Renderable &r) override;

  void setup_frame(Renderer &renderer) override;
  void finish_frame() override;
  void render(Renderer &renderer, Tag tag) const override;

private:
  void populate_cache() const;

  std::set<Renderable *> renderables;
  // The members as a flat list, rebuilt after a removal; walking a vector
  // costs less per frame than walking the set.
  mutable std::vector<Renderable *> cache;
};

} // namespace GL
} // namespace Kvt

#endif
