/*
 * Keeps one RenderPass per tag in a map and rewrites those passes when slots get replacements.
 * Each replace method walks every pass and reports whether any changed. The InheritLoader
 * statements call them on the passes that inherit copied from a parent, so replacements reach only
 * the copies. A duplicate tag throws key_error both in add_pass and in the loader's pass
 * statement.
 */
#include "gl/render/technique.h"

#include "core/except.h"
#include "datafile/collection.h"
#include "gl/objects/texture.h"
#include "gl/programs/programdata.h"
#include "gl/programs/uniform.h"
#include "gl/render/material.h"

#include <memory>
#include <vector>

namespace Kvt {
namespace GL {

const RenderPass &Technique::get_pass(Tag tag) const {
  auto it = passes.find(tag);
  if (it == passes.end())
    throw key_error(tag.id);
  return it->second;
}

RenderPass &Technique::add_pass(Tag tag) {
  if (passes.count(tag))
    throw key_error(tag.id);
  // The count check comes first because operator[] would otherwise hand back the existing pass.
  return passes[tag];
}

bool Technique::replace_texture(const std::string &slot, const Texture &texture) {
  bool replaced = false;
  for (auto &p : passes) {
    // A negative index means this pass has no texture slot by that name.
    int index = p.second.get_texture_index(slot);
    if (index >= 0) {
      p.second.set_texture(static_cast<unsigned>(index), texture);
      replaced = true;
    }
  }
  return replaced;
}

bool Technique::replace_material(const std::string &slot, const Material &material) {
  bool replaced = false;
  for (auto &p : passes) {
    const std::string &own = p.second.get_material_slot_name();
    // An empty name is a pass without a material slot; without this test, an empty slot argument
    // would match it.
    if (!own.empty() && own == slot) {
      p.second.set_material(&material);
      replaced = true;
    }
  }
  return replaced;
}

bool Technique::replace_uniforms(const ProgramData &values) {
  const std::vector<std::string> names = values.get_uniform_names();
  bool replaced = false;
  for (auto &p : passes) {
    RenderPass &pass = p.second;
    std::unique_ptr<ProgramData> data;
    // Every value that the pass has a slot for goes into one copy of its data, made at the first
    // such value. A pass with no matching slot keeps its shared data untouched.
    for (const std::string &name : names) {
      const std::string &slotted = pass.get_slotted_uniform_name(name);
      if (slotted.empty())
        continue;
      if (!data) {
        // A pass with slots but no values of its own starts from none.
        const ProgramData *current = pass.get_shader_data();
        data.reset(current ? new ProgramData(*current) : new ProgramData);
      }
      // Set under the pass's own uniform name for the slot, which may differ from the slot name.
      data->uniform(slotted, values.get_uniform(name));
    }
    if (data) {
      // A new object, never the shared one changed in place: techniques
      // copied from this one keep their values.
      pass.set_shader_program(pass.get_shader_program(), data.get());
      replaced = true;
    }
  }
  return replaced;
}

// Stops at the first pass with a program; false for a technique with no passes.
bool Technique::has_shaders() const {
  for (const auto &p : passes)
    if (p.second.get_shader_program())
      return true;
  return false;
}

Technique::Loader::Loader(Technique &t) : CollectionObjectLoader<Technique>(t) { init(); }

Technique::Loader::Loader(Technique &t, DataFile::Collection &c) : CollectionObjectLoader<Technique>(t, c) { init(); }

// Both constructors register the same two statements.
void Technique::Loader::init() {
  add("inherit", &Loader::inherit);
  add("pass", &Loader::pass);
}

// Replaces whatever passes were loaded so far with copies of the parent's, then reads the
// replacement block into those copies. When the parent is the technique itself, its passes are
// kept and the block still applies.
void Technique::Loader::inherit(const std::string &name) {
  DataFile::Collection &collection = get_collection();
  const Technique &parent = collection.get<Technique>(name);
  if (&parent != &obj)
    obj.passes = parent.passes;
  InheritLoader loader(obj, collection);
  load_sub(loader);
}

void Technique::Loader::pass(const std::string &name) {
  RenderPass loaded;
  // With a collection set, the pass loader gets it too; otherwise it is built without one.
  if (coll) {
    RenderPass::Loader loader(loaded, *coll);
    load_sub(loader);
  } else {
    RenderPass::Loader loader(loaded);
    load_sub(loader);
  }
  // Looked up only now, so a duplicate fails after its block was read.
  Tag tag(name);
  if (obj.passes.count(tag))
    throw key_error(tag.id);
  obj.passes.emplace(tag, loaded);
}

Technique::InheritLoader::InheritLoader(Technique &t, DataFile::Collection &c)
    : CollectionObjectLoader<Technique>(t, c) {
  add("material", &InheritLoader::material);
  add("texture", &InheritLoader::texture);
  add("uniforms", &InheritLoader::uniforms);
}

// The slot is first tried as a declared material slot; only when no pass declares it does it name
// a pass tag, and key_error follows when there is no such pass. For example, if passes "" and
// "shadow" share material M and neither declares slot "shadow", then material shadow X gives both
// of them X. A named pass with no material gets X alone.
void Technique::InheritLoader::material(const std::string &slot, const std::string &name) {
  const Material &m = get_collection().get<Material>(name);
  if (obj.replace_material(slot, m))
    return;
  Tag tag(slot);
  auto it = obj.passes.find(tag);
  if (it == obj.passes.end())
    throw key_error(tag.id);
  const Material *old = it->second.get_material();
  if (!old) {
    it->second.set_material(&m);
    return;
  }
  // Gathered first: the last pass to let go of an inline material deletes
  // it.
  std::vector<RenderPass *> sharing;
  for (auto &p : obj.passes)
    if (p.second.get_material() == old)
      sharing.push_back(&p.second);
  for (RenderPass *p : sharing)
    p->set_material(&m);
}

void Technique::InheritLoader::texture(const std::string &slot, const std::string &name) {
  const Texture &t = get_collection().get<Texture>(name);
  // key_error with the slot when no pass names it.
  if (!obj.replace_texture(slot, t))
    throw key_error(slot);
}

void Technique::InheritLoader::uniforms() {
  ProgramData values;
  ProgramData::Loader loader(values);
  load_sub(loader);
  // The result is ignored, so values that no pass has a slot for are dropped without error.
  obj.replace_uniforms(values);
}

} // namespace GL
} // namespace Kvt
