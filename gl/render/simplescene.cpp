/*
 * Keeps the members in a set, which turns away duplicates, and mirrors them in a vector cache that
 * each frame walks. Adding appends to a filled cache; removing empties it, and the next
 * setup_frame or render refills it from the set.
 */
#include "gl/render/simplescene.h"

#include "gl/render/renderer.h"

namespace Kvt {
namespace GL {

SimpleScene::SimpleScene() = default;

void SimpleScene::add(Renderable &r) {
  // A duplicate add changes nothing; while the cache is empty it stays so, since populate_cache
  // copies the whole set.
  if (renderables.insert(&r).second && !cache.empty())
    cache.push_back(&r);
}

void SimpleScene::remove(Renderable &r) {
  renderables.erase(&r);
  cache.clear();
}

void SimpleScene::populate_cache() const {
  if (cache.empty() && !renderables.empty())
    cache.assign(renderables.begin(), renderables.end());
}

void SimpleScene::setup_frame(Renderer &renderer) {
  populate_cache();
  for (Renderable *r : cache)
    r->setup_frame(renderer);
}

void SimpleScene::finish_frame() {
  for (Renderable *r : cache)
    r->finish_frame();
}

void SimpleScene::render(Renderer &renderer, Tag tag) const {
  populate_cache();
  // False without a camera, and then every member is drawn.
  if (setup_frustum(renderer)) {
    for (Renderable *r : cache)
      if (!frustum_cull(*r))
        renderer.render(*r, tag);
  } else {
    for (Renderable *r : cache)
      renderer.render(*r, tag);
  }
}

} // namespace GL
} // namespace Kvt
