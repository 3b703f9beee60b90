/*
 * Delegates bounds and drawing to the shared Object. render hands the instance itself to the
 * object, and setup_render applies the instance's matrix to the renderer.
 */
#include "gl/render/objectinstance.h"

#include "gl/render/object.h"
#include "gl/render/renderer.h"

namespace Kvt {
namespace GL {

ObjectInstance::ObjectInstance(const Object &o) : object(o) {}

const BoundingSphere *ObjectInstance::get_bounding_sphere() const { return object.get_bounding_sphere(); }

void ObjectInstance::render(Renderer &renderer, Tag tag) const { object.render(renderer, *this, tag); }

void ObjectInstance::render(Tag tag) const {
  // A default-constructed renderer, so there is no camera.
  Renderer renderer;
  render(renderer, tag);
}

void ObjectInstance::setup_render(Renderer &renderer, Tag) const { renderer.transform(matrix); }

} // namespace GL
} // namespace Kvt
