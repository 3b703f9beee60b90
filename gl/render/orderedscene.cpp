/*
 * Keeps non-owned renderable pointers in a list and forwards frame setup, frame finish and drawing
 * to them in list order. Duplicates are allowed, so remove drops every match, and a repeated
 * renderable gets each call once per occurrence.
 */
#include "gl/render/orderedscene.h"

#include "gl/render/renderer.h"

#include <algorithm>

namespace Kvt {
namespace GL {

OrderedScene::OrderedScene() = default;

void OrderedScene::add(Renderable &r) {
  renderables.push_back(&r);
}

void OrderedScene::remove(Renderable &r) {
  renderables.remove(&r);
}

void OrderedScene::prepend(Renderable &r) {
  renderables.push_front(&r);
}

void OrderedScene::insert(unsigned index, Renderable &r) {
  // Takes at most index steps and stops at end(), so an index past the size appends. For example,
  // index 5 in a list of 3 inserts at the end.
  std::list<Renderable *>::iterator i = renderables.begin();
  for (; index > 0 && i != renderables.end(); --index)
    ++i;
  renderables.insert(i, &r);
}

void OrderedScene::insert_before(const Renderable &ref, Renderable &r) {
  // find returns end() when ref is absent, and inserting at end() appends.
  std::list<Renderable *>::iterator i = std::find(renderables.begin(), renderables.end(), &ref);
  renderables.insert(i, &r);
}

void OrderedScene::setup_frame(Renderer &renderer) {
  for (Renderable *r : renderables)
    r->setup_frame(renderer);
}

void OrderedScene::finish_frame() {
  for (Renderable *r : renderables)
    r->finish_frame();
}

void OrderedScene::render(Renderer &renderer, Tag tag) const {
  if (setup_frustum(renderer)) {
    for (Renderable *r : renderables)
      if (!frustum_cull(*r))
        renderer.render(*r, tag);
  } else {
    for (Renderable *r : renderables)
      renderer.render(*r, tag);
  }
}

} // namespace GL
} // namespace Kvt
