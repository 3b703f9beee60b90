#ifndef KVT_GL_RENDER_OBJECTINSTANCE_H
#define KVT_GL_RENDER_OBJECTINSTANCE_H

#include "gl/render/renderable.h"

#include <cstdint>

namespace Kvt {
namespace GL {

class Object;

// An object drawn where the instance is placed. The object is not owned
// and must outlive its instances. Derived instances choose the level of
// detail and add their own state around the draw.
class ObjectInstance : public PlacedRenderable {
public:
  explicit ObjectInstance(const Object &object);

  const Object &get_object() const { return object; }

  // Instances of one object share it as their key.
  std::uintptr_t get_instance_key() const override { return reinterpret_cast<std::uintptr_t>(&object); }
  const BoundingSphere *get_bounding_sphere() const override;
  void render(Renderer &renderer, Tag tag) const override;
  // Through a renderer of its own, without a camera.
  virtual void render(Tag tag) const;
  // Places the draw: the renderer's matrix times the instance's.
  virtual void setup_render(Renderer &renderer, Tag tag) const;
  virtual void finish_render(Renderer &, Tag) const {}
  // Levels past the object's last draw the last.
  virtual unsigned get_level_of_detail(const Renderer &) const { return 0; }

protected:
  const Object &object;
};

} // namespace GL
} // namespace Kvt

#endif
