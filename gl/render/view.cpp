/*
 * Drives one frame: it clears the target, then, when there is content, runs setup_frame, render
 * with the empty tag and finish_frame through a renderer, and drops that renderer if any step
 * throws. set_camera and synchronize_camera fit a camera's aspect ratio to the target's size when
 * it is given.
 */
#include "gl/render/view.h"

#include "gl/objects/framebuffer.h"
#include "gl/platform/tag.h"
#include "gl/render/camera.h"
#include "gl/render/renderable.h"
#include "gl/render/renderer.h"

namespace Kvt {
namespace GL {

View::View() : target(Framebuffer::system()) {}

View::View(Framebuffer &t) : target(t) {}

View::~View() = default;

unsigned View::get_width() const { return target.get_width(); }

unsigned View::get_height() const { return target.get_height(); }

void View::render() {
  // Cleared even without content, so an empty view still shows a blank frame.
  target.clear(COLOR_BUFFER_BIT | DEPTH_BUFFER_BIT);
  if (!content)
    return;
  // Without a camera a new renderer starts from the identity projection.
  if (!renderer || !camera)
    renderer.reset(new Renderer(camera));
  else
    renderer->begin(camera);
  try {
    content->setup_frame(*renderer);
    content->render(*renderer, Tag());
    content->finish_frame();
    renderer->end();
  } catch (...) {
    // Gone with whatever the failed frame left pushed; GL back to neutral.
    renderer.reset();
    throw;
  }
}

Renderer &View::get_renderer() {
  if (!renderer)
    renderer.reset(new Renderer(camera));
  return *renderer;
}

void View::set_camera(Camera *c) {
  camera = c;
  // A null camera skips the fit.
  if (camera)
    fit_aspect_ratio(*camera, get_width(), get_height());
}

void View::set_content(Renderable *r) { content = r; }

void View::synchronize_camera(Camera &c) {
  // Adding the same camera twice lists it twice.
  synced_cameras.push_back(&c);
  fit_aspect_ratio(c, get_width(), get_height());
}

void View::fit_aspect_ratio(Camera &c, unsigned width, unsigned height) {
  if (width && height)
    c.set_aspect_ratio(static_cast<float>(width) / height);
}

} // namespace GL
} // namespace Kvt
