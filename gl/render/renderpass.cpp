/*
 * Holds what one pass of a model needs and hands it to the renderer's current state in apply.
 * Copies share the program data, the material and the list of inline textures through reference
 * counts, and each builds a texturing of its own over the same texture pointers. The loaders fill
 * a pass from a data file. A texture unit's block is read by TextureLoader, which attaches the
 * texture when the block ends and gives an inline texture back to the pass so it outlives the
 * texturing.
 */
#include "gl/render/renderpass.h"

#include "datafile/collection.h"
#include "gl/objects/texture.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texturing.h"
#include "gl/platform/except.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/render/material.h"
#include "gl/render/renderer.h"

namespace Kvt {
namespace GL {

namespace {

// A reference that never deletes what it points to.
template <typename T>
RefPtr<T> borrowed(T *p) {
  RefPtr<T> ref(p);
  ref.disown();
  return ref;
}

} // namespace

RenderPass::RenderPass() = default;

RenderPass::RenderPass(const RenderPass &other) { copy_from(other); }

RenderPass &RenderPass::operator=(const RenderPass &other) {
  if (this != &other) {
    release();
    copy_from(other);
  }
  return *this;
}

RenderPass::~RenderPass() { release(); }

void RenderPass::release() {
  // The texturing goes before the textures it points to.
  texturing.reset();
  owned_textures = nullptr;
  shdata = nullptr;
  material = nullptr;
}

void RenderPass::copy_from(const RenderPass &other) {
  // Everything that can throw is made before any field changes.
  std::unique_ptr<Texturing> tex;
  if (other.texturing) {
    tex.reset(new Texturing);
    // Each unit is copied one by one, keeping empty units empty and the units' numbers unchanged.
    for (unsigned i = 0; i < other.texturing->size(); ++i)
      if (const Texture *t = other.texturing->get_attached_texture(i))
        tex->attach(i, *t);
  }
  std::map<std::string, std::string> slots = other.uniform_slots;
  std::string mslot = other.material_slot;
  std::map<std::string, unsigned> names = other.tex_names;

  shprog = other.shprog;
  shdata = other.shdata;
  uniform_slots.swap(slots);
  material = other.material;
  material_slot.swap(mslot);
  texturing = std::move(tex);
  tex_names.swap(names);
  back_faces = other.back_faces;
  owned_textures = other.owned_textures;
}

void RenderPass::set_shader_program(const Program *program, const ProgramData *data) {
  // The copy is made before any field changes, so a failed copy leaves the pass as it was.
  RefPtr<ProgramData> copy;
  if (data)
    copy = new ProgramData(*data);
  shprog = program;
  shdata = copy;
}

void RenderPass::set_material(const Material *m) { material = borrowed(m); }

void RenderPass::set_texture(unsigned index, const Texture &texture) {
  // A new texturing is installed only after the attach succeeds, so a unit past the GL's leaves no
  // empty texturing behind.
  std::unique_ptr<Texturing> created;
  Texturing *target = texturing.get();
  if (!target) {
    created.reset(new Texturing);
    target = created.get();
  }
  target->attach(index, texture);
  if (created)
    texturing = std::move(created);
}

int RenderPass::get_texture_index(const std::string &slot) const {
  auto it = tex_names.find(slot);
  return it == tex_names.end() ? -1 : static_cast<int>(it->second);
}

const std::string &RenderPass::get_slotted_uniform_name(const std::string &slot) const {
  // A static, so the reference returned for a missing slot stays valid after the call.
  static const std::string none;
  auto it = uniform_slots.find(slot);
  return it == uniform_slots.end() ? none : it->second;
}

void RenderPass::apply(Renderer &renderer) const {
  // set_texturing clears any single texture an earlier setter put in the renderer's state.
  renderer.set_texturing(texturing.get());
  renderer.set_material(material.get());
  // The pass's data joins the renderer's data list only when the pass has both a program and data.
  renderer.set_shader_program(shprog, shdata.get());
  renderer.set_reverse_winding(back_faces);
}

RenderPass::Loader::Loader(RenderPass &p) : CollectionObjectLoader<RenderPass>(p) { init(); }

RenderPass::Loader::Loader(RenderPass &p, DataFile::Collection &c) : CollectionObjectLoader<RenderPass>(p, c) {
  init();
}

void RenderPass::Loader::init() {
  // Two forms each of material and texunit: a material given by name or as a block, and a unit
  // with or without a slot name.
  add("shader", &Loader::shader);
  add("material", &Loader::material_inline);
  add("material", &Loader::material);
  add("material_slot", &Loader::material_slot);
  add("back_faces", &Loader::back_faces);
  add("texunit", &Loader::texunit);
  add("texunit", &Loader::texunit_named);
  add("uniforms", &Loader::uniforms);
  add("uniform_slot", &Loader::uniform_slot);
}

void RenderPass::Loader::shader(const std::string &name) { obj.shprog = &get_collection().get<Program>(name); }

void RenderPass::Loader::material_inline() {
  RefPtr<Material> m(new Material);
  // With a collection the inline block can refer to the collection's items; without one it uses
  // the plain loader.
  if (coll) {
    Material::Loader loader(*m, *coll);
    load_sub(loader);
  } else {
    Material::Loader loader(*m);
    load_sub(loader);
  }
  obj.material = m;
}

void RenderPass::Loader::material(const std::string &name) {
  obj.set_material(&get_collection().get<Material>(name));
}

void RenderPass::Loader::material_slot(const std::string &slot) { obj.material_slot = slot; }

void RenderPass::Loader::back_faces(bool b) { obj.back_faces = b; }

void RenderPass::Loader::texunit(unsigned index) {
  // Units of one pass share a texturing, made by the first texunit.
  if (!obj.texturing)
    obj.texturing.reset(new Texturing);
  RefPtr<Texture> owned;
  if (coll) {
    TextureLoader loader(*obj.texturing, *coll, index);
    load_sub(loader);
    // The inline texture is taken before the loader ends, so its destructor finds nothing to
    // release and the pass holds it.
    owned = loader.take_owned_texture();
  } else {
    TextureLoader loader(*obj.texturing, index);
    load_sub(loader);
    owned = loader.take_owned_texture();
  }
  if (owned) {
    if (!obj.owned_textures)
      obj.owned_textures = new std::vector<RefPtr<Texture>>;
    obj.owned_textures->push_back(owned);
  }
}

void RenderPass::Loader::texunit_named(unsigned index, const std::string &slot) {
  texunit(index);
  // The slot is recorded only after the unit loads, so a failed block leaves no slot naming it.
  obj.tex_names[slot] = index;
}

void RenderPass::Loader::uniforms() {
  if (!obj.shprog)
    throw invalid_operation("RenderPass::Loader::uniforms");
  // The data is made for the program set by an earlier shader keyword.
  RefPtr<ProgramData> data(new ProgramData(obj.shprog));
  ProgramData::Loader loader(*data);
  load_sub(loader);
  obj.shdata = data;
}

void RenderPass::Loader::uniform_slot(const std::string &name) { obj.uniform_slots[name] = name; }

void RenderPass::Loader::uniform_slot2(const std::string &slot, const std::string &uniform) {
  obj.uniform_slots[slot] = uniform;
}

RenderPass::TextureLoader::TextureLoader(Texturing &t, unsigned u) : CollectionObjectLoader<Texturing>(t), unit(u) {
  init();
}

RenderPass::TextureLoader::TextureLoader(Texturing &t, DataFile::Collection &c, unsigned u)
    : CollectionObjectLoader<Texturing>(t, c), unit(u) {
  init();
}

void RenderPass::TextureLoader::init() {
  add("texture", &TextureLoader::texture);
  add("texture2d", &TextureLoader::texture2d);
}

void RenderPass::TextureLoader::texture(const std::string &name) {
  // A later texture or texture2d in the same block replaces this one; finish attaches only the
  // last.
  tex = borrowed(&get_collection().get<Texture>(name));
}

void RenderPass::TextureLoader::texture2d() {
  RefPtr<Texture2D> t(new Texture2D);
  if (coll) {
    Texture2D::Loader loader(*t, *coll);
    load_sub(loader);
  } else {
    Texture2D::Loader loader(*t);
    load_sub(loader);
  }
  tex = t;
}

RenderPass::TextureLoader::~TextureLoader() {
  // An inline texture already on the unit that no pass took over must
  // outlive the texturing that points to it.
  if (attached && tex.owned())
    tex.release();
}

void RenderPass::TextureLoader::finish() {
  if (tex) {
    // attached records that the texturing now points to tex, which the destructor checks.
    obj.attach(unit, *tex);
    attached = true;
  }
}

RefPtr<Texture> RenderPass::TextureLoader::take_owned_texture() {
  RefPtr<Texture> taken;
  // A borrowed texture is not owned, so nothing is handed over for a named one.
  if (tex.owned())
    taken.swap(tex);
  return taken;
}

} // namespace GL
} // namespace Kvt
