#ifndef KVT_GL_RENDER_RENDERPASS_H
#define KVT_GL_RENDER_RENDERPASS_H

#include "core/refptr.h"
#include "datafile/objectloader.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {

class Material;
class Program;
class ProgramData;
class Renderer;
class Texture;
class Texturing;

// How a model is drawn in one pass: a program with its data, a material,
// textures on units and the face to cull. Copies share the program data and
// the material and get a texturing of their own, so a copy's textures can
// change without touching the source. Slot names mark what a technique that
// inherits the pass may replace: a uniform, the material, a texture unit.
class RenderPass {
public:
  class Loader;
  class TextureLoader;

  RenderPass();
  RenderPass(const RenderPass &other);
  RenderPass &operator=(const RenderPass &other);
  ~RenderPass();

  // The data is copied into a new set owned by the pass and shared by its
  // copies; null data leaves the pass without any.
  void set_shader_program(const Program *program, const ProgramData *data);
  const Program *get_shader_program() const { return shprog; }
  const ProgramData *get_shader_data() const { return shdata.get(); }

  // Held without ownership; null clears.
  void set_material(const Material *material);
  const Material *get_material() const { return material.get(); }
  void set_material_slot_name(const std::string &slot) { material_slot = slot; }
  const std::string &get_material_slot_name() const { return material_slot; }

  // std::out_of_range "Texturing::set_attachment" for a unit past the GL's.
  void set_texture(unsigned index, const Texture &texture);
  // Null while the pass has no texture.
  const Texturing *get_texturing() const { return texturing.get(); }
  // The unit of the texture slot; -1 when the pass has no such slot.
  int get_texture_index(const std::string &slot) const;
  const std::map<std::string, unsigned> &get_texture_names() const { return tex_names; }

  // The uniform behind the slot, empty when the pass has no such slot.
  const std::string &get_slotted_uniform_name(const std::string &slot) const;
  const std::map<std::string, std::string> &get_uniform_slots() const { return uniform_slots; }

  // Culls the other face: for surfaces seen from behind.
  void set_back_faces(bool b) { back_faces = b; }
  bool get_back_faces() const { return back_faces; }

  // Records the pass in the renderer's state; GL is reached at the draw.
  void apply(Renderer &renderer) const;

private:
  const Program *shprog = nullptr;
  RefPtr<ProgramData> shdata;
  std::map<std::string, std::string> uniform_slots;
  RefPtr<const Material> material;
  std::string material_slot;
  std::unique_ptr<Texturing> texturing;
  std::map<std::string, unsigned> tex_names;
  bool back_faces = false;
  // Textures defined inside the pass's item text. The texturing refers to
  // them by plain pointer, so they stay as long as any copy of the pass,
  // shared like the material.
  RefPtr<std::vector<RefPtr<Texture>>> owned_textures;

  void release();
  void copy_from(const RenderPass &other);
};

// Reads a pass: "shader" name; "material" name or block; "material_slot";
// "back_faces"; "texunit" index with an optional slot name and a block of
// "texture" name or "texture2d" block; "uniforms" block (after "shader": the
// values must be uniforms of the program); "uniform_slot" name.
class RenderPass::Loader : public DataFile::CollectionObjectLoader<RenderPass> {
public:
  explicit Loader(RenderPass &pass);
  Loader(RenderPass &pass, DataFile::Collection &collection);

  // A slot whose name differs from the uniform's.
  void uniform_slot2(const std::string &slot, const std::string &uniform);

private:
  void init();
  void shader(const std::string &name);
  void material_inline();
  void material(const std::string &name);
  void material_slot(const std::string &slot);
  void back_faces(bool b);
  void texunit(unsigned index);
  void texunit_named(unsigned index, const std::string &slot);
  void uniforms();
  void uniform_slot(const std::string &name);
};

// Reads the texture of one unit of a pass: "texture" with the name of a
// collection item, or "texture2d" with the texture's own block. The texture
// goes onto the unit once the block has been read; a block with neither
// leaves the unit alone.
class RenderPass::TextureLoader : public DataFile::CollectionObjectLoader<Texturing> {
public:
  TextureLoader(Texturing &texturing, unsigned unit);
  TextureLoader(Texturing &texturing, DataFile::Collection &collection, unsigned unit);
  ~TextureLoader() override;

  // The texture read from an inline block, for its pass to keep; empty for
  // a named texture or none.
  RefPtr<Texture> take_owned_texture();

protected:
  void finish() override;

private:
  unsigned unit;
  RefPtr<Texture> tex;
  bool attached = false;

  void init();
  void texture(const std::string &name);
  void texture2d();
};

} // namespace GL
} // namespace Kvt

#endif
