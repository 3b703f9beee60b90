#ifndef KVT_GL_RENDER_OBJECT_H
#define KVT_GL_RENDER_OBJECT_H

#include "core/refptr.h"
#include "datafile/objectloader.h"
#include "gl/objects/resourceobserver.h"
#include "gl/render/boundingsphere.h"
#include "gl/render/renderable.h"

#include <vector>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {

class Mesh;
class ObjectInstance;
class RenderPass;
class Technique;

// A drawable model shared by its instances: levels of detail, each a mesh
// with the technique that draws it, and the bounds of the model. Level 0
// draws when the object itself is rendered. A managed level-0 mesh is
// watched, so that the bounds can be computed once its vertices arrive.
class Object : public Renderable, public ResourceObserver {
public:
  class LodLoader;
  class Loader;

  // Given by pointer, a mesh or technique is not owned; one read from an
  // inline block of an item file is, and goes with the last level using it.
  struct LevelOfDetail {
    RefPtr<const Mesh> mesh;
    RefPtr<const Technique> technique;
  };

  // One level with neither mesh nor technique, empty bounds.
  Object();
  Object(const Mesh *mesh, const Technique *technique);
  ~Object() override;
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  unsigned get_n_lods() const { return static_cast<unsigned>(lods.size()); }
  // Null past the last level.
  const Mesh *get_mesh(unsigned lod = 0) const;
  const Technique *get_technique(unsigned lod = 0) const;

  // Levels are added one at a time past the last, each starting as a copy
  // of the one before, and only once level 0 has a mesh and a technique:
  // std::out_of_range for a level further on, Kvt::GL::invalid_operation
  // while level 0 is incomplete. Both carry the operation's name.
  void set_mesh(unsigned lod, const Mesh *mesh);
  void set_mesh(const Mesh *mesh) { set_mesh(0, mesh); }
  void set_technique(unsigned lod, const Technique *technique);
  void set_technique(const Technique *technique) { set_technique(0, technique); }
  // The level by the same rules, the context being the message.
  LevelOfDetail &get_lod(unsigned index, const char *context);

  // Null when the technique has no pass for the tag; std::logic_error "no
  // technique" when the level has none. The level must exist.
  const RenderPass *get_pass(Tag tag, unsigned lod = 0) const;

  // From the vertices of every level's mesh that is loaded; left as it is
  // when none has any.
  void update_bounding_sphere();
  void set_bounding_sphere(const BoundingSphere &s) { bounding_sphere = s; }

  // The identity: an object drawn by itself is not placed.
  const Matrix *get_matrix() const override;
  const BoundingSphere *get_bounding_sphere() const override { return &bounding_sphere; }

  // Level 0 in the technique's pass for the tag; nothing when there is no
  // such pass or the level has no mesh. The renderer's state is restored
  // also when drawing throws.
  void render(Renderer &renderer, Tag tag) const override;
  // For an instance: the level it asks for (the last one past the end),
  // placed by the instance's hooks.
  virtual void render(Renderer &renderer, const ObjectInstance &instance, Tag tag) const;
  // Hooks around the draw of the mesh, inside the pass's state.
  virtual void setup_render(Renderer &, Tag) const {}
  virtual void finish_render(Renderer &, Tag) const {}

  void resource_loaded(Resource &resource) override;
  void resource_removed(Resource &resource) override;

  bool is_watching_mesh() const { return lod0_watched; }

private:
  std::vector<LevelOfDetail> lods;
  BoundingSphere bounding_sphere;
  bool lod0_watched = false;

  void assign_mesh(unsigned lod, const RefPtr<const Mesh> &mesh, const char *context);
  void assign_technique(unsigned lod, const RefPtr<const Technique> &technique, const char *context);
  void unwatch();
  void draw_level(Renderer &renderer, const LevelOfDetail &level, const ObjectInstance *instance, Tag tag) const;
};

// Reads one level of an object: "mesh" with a mesh's block or the name of a
// collection item, "technique" likewise.
class Object::LodLoader : public DataFile::CollectionObjectLoader<Object> {
public:
  // The level rules apply: the level may be the one past the last.
  LodLoader(Object &object, unsigned index);
  LodLoader(Object &object, unsigned index, DataFile::Collection &collection);

private:
  // An index, not a reference: a later level may move the list.
  unsigned index;

  void init();
  void mesh_inline();
  void mesh(const std::string &name);
  void technique_inline();
  void technique(const std::string &name);
};

// Reads ".object" items: level 0's statements, "bounding_sphere_hint" x y z
// radius for bounds while the meshes have no vertices, and
// "level_of_detail" index { level }.
class Object::Loader : public LodLoader {
public:
  explicit Loader(Object &object);
  Loader(Object &object, DataFile::Collection &collection);

protected:
  // The bounds from whatever vertices the meshes now hold.
  void finish() override;

private:
  void init();
  void bounding_sphere_hint(float x, float y, float z, float radius);
  void level_of_detail(unsigned index);
};

} // namespace GL
} // namespace Kvt

#endif
