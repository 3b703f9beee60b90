/*
 * Holds a model as a list of levels, each pairing a mesh with a technique, and draws one of them
 * in the pass its technique gives for a tag. Meshes and techniques given by pointer are wrapped so
 * that they are not owned, while those built from inline blocks are owned by the levels that share
 * them. A managed level-0 mesh is watched, so the bounds can be computed when its vertices arrive.
 * Every mesh change recomputes the bounding sphere from all loaded levels. Loaders fill level 0
 * directly and other levels through "level_of_detail" blocks.
 */
#include "gl/render/object.h"

#include "datafile/collection.h"
#include "gl/objects/mesh.h"
#include "gl/objects/vertexarray.h"
#include "gl/objects/vertexformat.h"
#include "gl/platform/except.h"
#include "gl/platform/matrix.h"
#include "gl/render/objectinstance.h"
#include "gl/render/renderer.h"
#include "gl/render/renderpass.h"
#include "gl/render/technique.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

template <typename T>
RefPtr<const T> borrowed(const T *p) {
  RefPtr<const T> ref(p);
  // After disown the RefPtr still refers to the object but leaves its lifetime to the caller.
  ref.disown();
  return ref;
}

const char *const NO_TECHNIQUE = "no technique";

} // namespace

Object::Object() : lods(1) {}

Object::Object(const Mesh *mesh, const Technique *technique) : lods(1) {
  assign_mesh(0, borrowed(mesh), "Object::Object");
  lods[0].technique = borrowed(technique);
}

Object::~Object() { unwatch(); }

void Object::unwatch() {
  if (!lod0_watched)
    return;
  lod0_watched = false;
  const Mesh *mesh = lods[0].mesh.get();
  if (mesh && mesh->get_manager())
    mesh->get_manager()->unwatch_resource(const_cast<Mesh &>(*mesh), *this);
}

const Mesh *Object::get_mesh(unsigned lod) const { return lod < lods.size() ? lods[lod].mesh.get() : nullptr; }

const Technique *Object::get_technique(unsigned lod) const {
  return lod < lods.size() ? lods[lod].technique.get() : nullptr;
}

Object::LevelOfDetail &Object::get_lod(unsigned index, const char *context) {
  const std::size_t n = lods.size();
  // Example: with one level, index 1 appends a copy of level 0, while index 2 throws
  // std::out_of_range.
  if (index > n)
    throw std::out_of_range(context);
  if (index > 0 && (!lods[0].mesh || !lods[0].technique))
    throw invalid_operation(context);
  if (index == n) {
    // Copied first because push_back may reallocate and leave a reference to back() dangling. The
    // copy shares the RefPtrs, so an owned mesh lives as long as any level uses it.
    LevelOfDetail copy = lods.back();
    lods.push_back(copy);
  }
  return lods[index];
}

void Object::set_mesh(unsigned lod, const Mesh *mesh) { assign_mesh(lod, borrowed(mesh), "Object::set_mesh"); }

void Object::set_technique(unsigned lod, const Technique *technique) {
  assign_technique(lod, borrowed(technique), "Object::set_technique");
}

void Object::assign_mesh(unsigned lod, const RefPtr<const Mesh> &mesh, const char *context) {
  LevelOfDetail &level = get_lod(lod, context);
  if (lod == 0) {
    // The old level-0 mesh is unwatched before it is replaced, so the manager never reports to
    // this object about a mesh it no longer uses.
    unwatch();
    level.mesh = mesh;
    if (mesh && mesh->get_manager()) {
      mesh->get_manager()->watch_resource(const_cast<Mesh &>(*mesh), *this);
      lod0_watched = true;
    }
  } else {
    level.mesh = mesh;
  }
  update_bounding_sphere();
}

void Object::assign_technique(unsigned lod, const RefPtr<const Technique> &technique, const char *context) {
  get_lod(lod, context).technique = technique;
}

const RenderPass *Object::get_pass(Tag tag, unsigned lod) const {
  // at() throws std::out_of_range for a level that does not exist.
  const Technique *technique = lods.at(lod).technique.get();
  if (!technique)
    throw std::logic_error(NO_TECHNIQUE);
  return technique->find_pass(tag);
}

void Object::update_bounding_sphere() {
  std::vector<BoundingSphere::Vector3> points;
  for (const LevelOfDetail &level : lods) {
    const Mesh *mesh = level.mesh.get();
    if (!mesh || !mesh->is_loaded())
      continue;
    const VertexArray &vertices = mesh->get_vertices();
    const VertexFormat &format = vertices.get_format();
    const unsigned stride = format.stride();
    // A zero stride is skipped, since the vertex count below divides by it.
    if (!stride)
      continue;
    int offset = format.offset(VERTEX3);
    bool flat = false;
    if (offset < 0) {
      offset = format.offset(VERTEX2);
      flat = true;
    }
    if (offset < 0)
      continue;
    // Stride and offset count floats. Example: 480 bytes with a stride of 6 gives 480 / 4 / 6 = 20
    // vertices.
    const unsigned count = vertices.get_data_size() / sizeof(float) / stride;
    const float *data = vertices.get_data();
    points.reserve(points.size() + count);
    for (unsigned i = 0; i < count; ++i) {
      const float *v = data + i * stride + offset;
      points.emplace_back(v[0], v[1], flat ? 0.0f : v[2]);
    }
  }
  // With no vertices, the previous bounds, such as a loaded hint, are kept.
  if (!points.empty())
    bounding_sphere = BoundingSphere::from_points(points);
}

const Matrix *Object::get_matrix() const {
  // One shared instance, so the returned pointer stays valid.
  static const Matrix identity;
  return &identity;
}

void Object::render(Renderer &renderer, Tag tag) const { draw_level(renderer, lods[0], nullptr, tag); }

void Object::render(Renderer &renderer, const ObjectInstance &instance, Tag tag) const {
  unsigned lod = instance.get_level_of_detail(renderer);
  const unsigned last = static_cast<unsigned>(lods.size() - 1);
  // Example: with three levels, a request for level 5 draws level 2.
  if (lod > last)
    lod = last;
  draw_level(renderer, lods[lod], &instance, tag);
}

void Object::draw_level(Renderer &renderer, const LevelOfDetail &level, const ObjectInstance *instance,
                        Tag tag) const {
  const Technique *technique = level.technique.get();
  if (!technique)
    throw std::logic_error(NO_TECHNIQUE);
  const RenderPass *pass = technique->find_pass(tag);
  // A level without a mesh has nothing to draw: it is one being loaded or
  // set up, and the rest of the frame should go on.
  if (!pass || !level.mesh)
    return;
  // The pass changes renderer state; the matching pop, including the one in the catch, restores it
  // after the draw or after a throw.
  renderer.push_state();
  try {
    // Hooks nest inside one another: the object's setup wraps the instance's, and they finish in
    // reverse order.
    pass->apply(renderer);
    setup_render(renderer, tag);
    if (instance)
      instance->setup_render(renderer, tag);
    level.mesh->draw(renderer);
    if (instance)
      instance->finish_render(renderer, tag);
    finish_render(renderer, tag);
  } catch (...) {
    renderer.pop_state();
    throw;
  }
  renderer.pop_state();
}

void Object::resource_loaded(Resource &resource) {
  // Only empty bounds are recomputed, so a hint or an earlier result is kept.
  if (&resource == static_cast<const Resource *>(lods[0].mesh.get()) && bounding_sphere.empty)
    update_bounding_sphere();
}

void Object::resource_removed(Resource &resource) {
  // The manager has dropped the mesh, so unwatch() must not call it again.
  if (&resource == static_cast<const Resource *>(lods[0].mesh.get()))
    lod0_watched = false;
}

Object::LodLoader::LodLoader(Object &o, unsigned i) : CollectionObjectLoader<Object>(o), index(i) { init(); }

Object::LodLoader::LodLoader(Object &o, unsigned i, DataFile::Collection &c)
    : CollectionObjectLoader<Object>(o, c), index(i) {
  init();
}

void Object::LodLoader::init() {
  // Creates the level before any statement is read, so the level rules throw at once and the
  // handlers can index it.
  obj.get_lod(index, "Object::LodLoader::LodLoader");
  add("mesh", &LodLoader::mesh_inline);
  // The statement's form decides the handler: a block builds a new mesh, a name looks one up in
  // the collection.
  add("mesh", &LodLoader::mesh);
  add("technique", &LodLoader::technique_inline);
  add("technique", &LodLoader::technique);
}

void Object::LodLoader::mesh_inline() {
  Mesh *mesh = new Mesh;
  // Held as the level holds it, so that no converted copy of the pointer
  // is made.
  RefPtr<const Mesh> owned(mesh);
  Mesh::Loader loader(*mesh);
  load_sub(loader);
  obj.assign_mesh(index, owned, "Object::LodLoader::mesh");
}

// A collection item is not owned by the level; set_mesh wraps it without ownership.
void Object::LodLoader::mesh(const std::string &name) { obj.set_mesh(index, &get_collection().get<Mesh>(name)); }

void Object::LodLoader::technique_inline() {
  Technique *technique = new Technique;
  RefPtr<const Technique> owned(technique);
  // The collection, when one is given, is passed on so the technique can refer to its items.
  if (coll) {
    Technique::Loader loader(*technique, *coll);
    load_sub(loader);
  } else {
    Technique::Loader loader(*technique);
    load_sub(loader);
  }
  obj.assign_technique(index, owned, "Object::LodLoader::technique");
}

void Object::LodLoader::technique(const std::string &name) {
  obj.set_technique(index, &get_collection().get<Technique>(name));
}

// Works on level 0 with every LodLoader statement, and adds the object-wide ones.
Object::Loader::Loader(Object &o) : LodLoader(o, 0) { init(); }

Object::Loader::Loader(Object &o, DataFile::Collection &c) : LodLoader(o, 0, c) { init(); }

void Object::Loader::init() {
  add("bounding_sphere_hint", &Loader::bounding_sphere_hint);
  add("level_of_detail", &Loader::level_of_detail);
}

void Object::Loader::bounding_sphere_hint(float x, float y, float z, float radius) {
  obj.bounding_sphere = BoundingSphere(BoundingSphere::Vector3(x, y, z), radius);
}

void Object::Loader::level_of_detail(unsigned i) {
  if (coll) {
    LodLoader loader(obj, i, *coll);
    load_sub(loader);
  } else {
    LodLoader loader(obj, i);
    load_sub(loader);
  }
}

// Runs after all statements, so meshes loaded inline are counted; when none has vertices, a hint
// stays.
void Object::Loader::finish() { obj.update_bounding_sphere(); }

} // namespace GL
} // namespace Kvt
