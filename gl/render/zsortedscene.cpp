#include "gl/render/zsortedscene.h"

#include "gl/render/boundingsphere.h"
#include "gl/render/camera.h"
#include "gl/render/renderer.h"

namespace Kvt {
namespace GL {

ZSortedScene::ZSortedScene() : order(BACK_TO_FRONT), reference(FURTHEST) {}

void ZSortedScene::add(Renderable &r) {
  if (renderables.insert(&r).second && !sorted.empty())
    sorted.push_back(SortedRenderable{&r, false, 0.0f});
}

void ZSortedScene::remove(Renderable &r) {
  renderables.erase(&r);
  sorted.clear();
}

void ZSortedScene::populate_sorted() const {
  if (!sorted.empty() || renderables.empty())
    return;
  sorted.reserve(renderables.size());
  for (Renderable *r : renderables)
    sorted.push_back(SortedRenderable{r, false, 0.0f});
}

void ZSortedScene::setup_frame(Renderer &renderer) {
  populate_sorted();
  for (const SortedRenderable &e : sorted)
    e.renderable->setup_frame(renderer);
}

void ZSortedScene::finish_frame() {
  for (const SortedRenderable &e : sorted)
    e.renderable->finish_frame();
}

void ZSortedScene::render(Renderer &renderer, Tag tag) const {
  if (renderables.empty())
    return;
  populate_sorted();

  const Camera *camera = renderer.get_camera();
  if (!camera) {
    for (const SortedRenderable &e : sorted)
      renderer.render(*e.renderable, tag);
    return;
  }

  const bool culling = setup_frustum(renderer);
  const Camera::Vector3 &eye = camera->get_position();
  const Camera::Vector3 &look = camera->get_look_direction();
  const float radius_factor = static_cast<float>(reference) - 1.0f;
  const float sign = 1.0f - 2.0f * static_cast<float>(order);

  // Culling and depth take the sphere's centre in scene space from one
  // product.
  for (SortedRenderable &e : sorted) {
    const Matrix *matrix = e.renderable->get_matrix();
    float depth = 0;
    if (matrix) {
      const float *m = matrix->data();
      const BoundingSphere *bs = e.renderable->get_bounding_sphere();
      if (bs && !bs->is_empty()) {
        float s[4];
        scene_centre(m, bs->get_center(), s);
        if (culling && sphere_outside(m, bs->get_radius(), s)) {
          e.in_frustum = false;
          continue;
        }
        depth = (s[0] - eye.x) * look.x + (s[1] - eye.y) * look.y + (s[2] - eye.z) * look.z +
                radius_factor * bs->get_radius();
      } else {
        depth = (m[12] - eye.x) * look.x + (m[13] - eye.y) * look.y + (m[14] - eye.z) * look.z;
      }
    }
    e.in_frustum = true;
    e.depth = depth * sign;
  }

  // One pass: each drawn entry joins the sorted front part, ahead of the
  // culled ones it passes, and sinks there only past strictly greater
  // depths, so equal depths keep the previous frame's order. Starting from
  // that order, slow movement means short moves.
  std::size_t n = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (!sorted[i].in_frustum)
      continue;
    const SortedRenderable e = sorted[i];
    std::size_t j = i;
    for (; j > n; --j)
      sorted[j] = sorted[j - 1];
    for (; j > 0 && sorted[j - 1].depth > e.depth; --j)
      sorted[j] = sorted[j - 1];
    sorted[j] = e;
    ++n;
  }

  for (std::size_t i = 0; i < n; ++i)
    renderer.render(*sorted[i].renderable, tag);
}

} // namespace GL
} // namespace Kvt
