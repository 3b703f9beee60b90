#ifndef KVT_GL_RENDER_RENDERABLE_H
#define KVT_GL_RENDER_RENDERABLE_H

#include "gl/platform/tag.h"
#include "gl/render/placeable.h"

#include <cstdint>

namespace Kvt {
namespace GL {

class BoundingSphere;
class Matrix;
class Renderer;

// Everything that can be drawn. render draws for the pass the tag names,
// through the renderer, which sends GL only what changed.
class Renderable {
public:
  virtual ~Renderable();
  // Renderables that draw the same model share a key; 0 for none.
  virtual std::uintptr_t get_instance_key() const { return 0; }
  // The placement in the parent's space; null when not placed.
  virtual const Matrix *get_matrix() const { return nullptr; }
  // In the renderable's own space; null for no bounds (never culled).
  virtual const BoundingSphere *get_bounding_sphere() const { return nullptr; }
  virtual void setup_frame(Renderer &) {}
  virtual void finish_frame() {}
  virtual void render(Renderer &renderer, Tag tag) const = 0;
};

// A renderable drawn where its placement says.
class PlacedRenderable : public Renderable, public Placeable {
public:
  const Matrix *get_matrix() const override { return Placeable::get_matrix(); }
};

} // namespace GL
} // namespace Kvt

#endif
