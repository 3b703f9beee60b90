#ifndef KVT_GL_RENDER_SCENE_H
#define KVT_GL_RENDER_SCENE_H

#include "datafile/collection.h"
#include "gl/platform/matrix.h"
#include "gl/render/renderable.h"

#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

class Camera;
class Object;
class ObjectInstance;

// A renderable that draws other renderables, skipping those whose bounds
// lie wholly outside the camera's view frustum. Members added with add are
// not owned and must outlive their membership; the objects a loader
// creates belong to the scene.
class Scene : public Renderable {
public:
  // "object" NAME { position / rotation / scale ... }: an animated object of
  // the collection's object, placed by the block, owned by the scene.
  class Loader : public DataFile::CollectionObjectLoader<Scene> {
  public:
    // The instance that an "object" statement adds, and the loader that
    // reads the statement's block into it.
    struct Instance {
      std::unique_ptr<ObjectInstance> object;
      std::unique_ptr<DataFile::Loader> loader;
    };
    using InstanceMaker = Instance (*)(const GL::Object &model);

    explicit Loader(Scene &s);
    Loader(Scene &s, DataFile::Collection &c);

    // The statement places animated objects, a type of the animation layer
    // above this one, which fills this in (the engine's resource collection
    // does so when it is made). Until then the statement throws
    // Kvt::GL::invalid_operation "Scene::Loader::object".
    static void set_instance_maker(InstanceMaker maker);

  private:
    void object(const std::string &name);
  };

  ~Scene() override;
  Scene(const Scene &) = delete;
  Scene &operator=(const Scene &) = delete;

  virtual void add(Renderable &r) = 0;
  virtual void remove(Renderable &r) = 0;

  // Takes the renderer's model-view matrix and its camera's frustum; false
  // when the renderer has no camera. A camera whose view volume is shifted
  // off its axis or turned gives the planes of its projection matrix.
  // Drawing is const, so the frustum is kept as drawing state.
  bool setup_frustum(const Renderer &renderer) const;
  // Whether the renderable's bounding sphere lies wholly outside the
  // frustum of the last setup_frustum. Never for a renderable without a
  // matrix or without bounds, nor for bounds not known yet (empty).
  bool frustum_cull(const Renderable &r) const;

protected:
  // The centre of a bounding sphere in scene space, as (x, y, z, w), by the
  // renderable's matrix m (column-major).
  static void scene_centre(const float *m, const LinAl::Vector<float, 3> &c, float *s) {
    s[0] = m[0] * c.x + m[4] * c.y + m[8] * c.z + m[12];
    s[1] = m[1] * c.x + m[5] * c.y + m[9] * c.z + m[13];
    s[2] = m[2] * c.x + m[6] * c.y + m[10] * c.z + m[14];
    s[3] = m[3] * c.x + m[7] * c.y + m[11] * c.z + m[15];
  }
  // frustum_cull for a sphere of the radius at the scene-space centre s, by
  // the renderable's matrix m, whose scale applies to the radius: for a
  // caller that needs the centre too.
  bool sphere_outside(const float *m, float radius, const float *s) const;

  Scene();

  std::vector<Renderable *> owned_renderables;
  // Scene space to eye space.
  mutable Matrix culling_matrix;
  // In eye space, (a, b, c, d) with a point (x, y, z, w) outside when
  // a x + b y + c z + d w is positive; top, bottom, right, left, far, near.
  mutable float frustum_edges[6][4];
  // The same planes in scene space, through the model-view matrix: a
  // member's centre is tested without taking it into eye space. The
  // distances are those in eye space. By coefficient, for all the planes
  // at once; the last two of each are zero, which nothing lies beyond.
  mutable float scene_planes[4][8];

private:
  void edge_planes(const Camera &camera) const;
  void planes_from_projection(const Matrix &projection) const;
};

} // namespace GL
} // namespace Kvt

#endif
