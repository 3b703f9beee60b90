#ifndef KVT_GL_RENDER_ORDEREDSCENE_H
#define KVT_GL_RENDER_ORDEREDSCENE_H

#include "gl/render/scene.h"

#include <list>

namespace Kvt {
namespace GL {

// A scene drawn in an explicit order; a renderable may appear more than
// once.
class OrderedScene : public Scene {
public:
  OrderedScene();

  // Appends.
  void add(Renderable &r) override;
  // Every occurrence.
  void remove(Renderable &r) override;
  void prepend(Renderable &r);
  // Before the element at the index; at the end when the index is past it.
  void insert(unsigned index, Renderable &r);
  // Before the first occurrence of ref; at the end when ref is absent.
  void insert_before(const Renderable &ref, Renderable &r);

  void setup_frame(Renderer &renderer) override;
  void finish_frame() override;
  void render(Renderer &renderer, Tag tag) const override;

private:
  std::list<Renderable *> renderables;
};

} // namespace GL
} // namespace Kvt

#endif
