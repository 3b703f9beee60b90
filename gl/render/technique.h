#ifndef KVT_GL_RENDER_TECHNIQUE_H
#define KVT_GL_RENDER_TECHNIQUE_H

#include "datafile/objectloader.h"
#include "gl/platform/tag.h"
#include "gl/render/renderpass.h"

#include <map>
#include <string>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {

class Material;
class ProgramData;
class Texture;

// How a model is drawn in each pass of a pipeline: one render pass per pass
// tag, the empty tag being the main pass. A model has nothing to draw in a
// pass the technique lacks. Copies copy the passes, which share program
// data and materials with the originals.
class Technique {
public:
  class Loader;
  class InheritLoader;

  using PassMap = std::map<Tag, RenderPass>;

  bool has_pass(Tag tag) const { return passes.count(tag) != 0; }
  // Kvt::key_error with the tag when absent.
  const RenderPass &get_pass(Tag tag) const;
  // Null when absent.
  const RenderPass *find_pass(Tag tag) const {
    auto it = passes.find(tag);
    return it == passes.end() ? nullptr : &it->second;
  }
  // A new default pass; Kvt::key_error with the tag when it exists.
  RenderPass &add_pass(Tag tag);
  const PassMap &get_passes() const { return passes; }

  // Each pass that names the texture slot gets the texture on that unit;
  // true when some pass did.
  bool replace_texture(const std::string &slot, const Texture &texture);
  // Each pass whose material slot is the slot gets the material; true when
  // some pass did.
  bool replace_material(const std::string &slot, const Material &material);
  // Each pass that has slots for some of the values gets new program data:
  // a copy of its own with those values set. The other passes keep the
  // data they share. True when some value was set.
  bool replace_uniforms(const ProgramData &values);
  // Whether some pass has a program.
  bool has_shaders() const;

private:
  PassMap passes;
};

// Reads techniques: "inherit" name { replacements } copies the passes of
// the named technique, "pass" name { pass } adds a pass.
class Technique::Loader : public DataFile::CollectionObjectLoader<Technique> {
public:
  explicit Loader(Technique &technique);
  Loader(Technique &technique, DataFile::Collection &collection);

private:
  void init();
  void inherit(const std::string &name);
  void pass(const std::string &name);
};

// The replacements after "inherit": "material" slot name, "texture" slot
// name, "uniforms" { values }. A material slot that no pass declares names
// a pass; every pass that shares that pass's material gets the new one.
class Technique::InheritLoader : public DataFile::CollectionObjectLoader<Technique> {
public:
  InheritLoader(Technique &technique, DataFile::Collection &collection);

private:
  void material(const std::string &slot, const std::string &name);
  void texture(const std::string &slot, const std::string &name);
  void uniforms();
};

} // namespace GL
} // namespace Kvt

#endif
