#ifndef KVT_GL_RESOURCES_RESOURCES_H
#define KVT_GL_RESOURCES_RESOURCES_H

#include "datafile/builtinsource.h"
#include "datafile/collection.h"
#include "gl/objects/texture.h"
#include "gl/objects/texturesettings.h"

namespace Kvt {
namespace GL {

class Mesh;
class Program;
class ResourceManager;
class Texture2D;

// The engine's resource collection: the engine's item types, the built-in
// shader modules as its first source, and the defaults that the textures
// and loaders it creates read.
class Resources : virtual public DataFile::Collection, public TextureSettings {
public:
  Resources();
  ~Resources() override;

  // The filter and anisotropy of textures the collection creates from
  // images. Nothing already created changes.
  // Unless set, mipmapped where the context can make mipmaps, else LINEAR;
  // the context is asked at the first get, so that a collection can be made
  // before any context exists.
  void set_default_texture_filter(TextureFilter f) { default_texture_filter = f; }
  TextureFilter get_default_texture_filter() const;
  void set_default_texture_anisotropy(float a) { default_texture_anisotropy = a; }
  float get_default_texture_anisotropy() const { return default_texture_anisotropy; }

  // Whether colours and colour images in item files are sRGB; grey images
  // hold data and stay linear (is_colour_layout). Nothing already created
  // changes.
  void set_srgb_conversion(bool c) { srgb_conversion = c; }
  bool get_srgb_conversion() const override { return srgb_conversion; }

  // Not owned; null clears it.
  void set_resource_manager(ResourceManager *m) { resource_manager = m; }
  ResourceManager *get_resource_manager() const { return resource_manager; }

  // The built-in source shared by the whole process, alive until exit.
  static DataFile::BuiltinSource &get_builtins();

  // A program compiled and linked from the ".glsl" module of the name, its
  // imports opened through this collection; null for a ".shader" item,
  // which the program loader reads, and for a name no source has.
  Program *create_program(const std::string &name);
  // With a resource manager, an empty mesh that the manager fills later
  // from the file of the name; null without a manager or a file, so the
  // mesh loader reads it.
  Mesh *create_mesh(const std::string &name);
  // A texture made from an image file (PNG, JPEG or BMP, told by its
  // bytes), with the default filter and anisotropy; with a resource manager
  // empty, for the manager to load. Null for ".tex2d" names, which the
  // texture loader reads, and for names no source has. Decoder errors pass
  // out, and nothing is made.
  Texture2D *create_texture2d(const std::string &name);

private:
  mutable TextureFilter default_texture_filter = TextureFilter(0);
  float default_texture_anisotropy = 1.0f;
  bool srgb_conversion = false;
  ResourceManager *resource_manager = nullptr;
};

} // namespace GL
} // namespace Kvt

#endif
