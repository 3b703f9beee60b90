#ifndef KVT_GL_OBJECTS_TEXTURESETTINGS_H
#define KVT_GL_OBJECTS_TEXTURESETTINGS_H

namespace Kvt {
namespace DataFile {
class Collection;
}

namespace GL {

// What loaders of textures and colours ask of the collection they read
// from. The engine's resource collection answers; it sits above the GL
// objects, so they ask through this instead of knowing it.
class TextureSettings {
public:
  // Whether colours and colour images in item files are sRGB.
  virtual bool get_srgb_conversion() const = 0;

  // The collection's settings; null for a collection that has none (then
  // the defaults hold: no sRGB conversion).
  static const TextureSettings *of(const DataFile::Collection *collection);
  // Whether the collection has sRGB conversion on.
  static bool srgb_conversion_of(const DataFile::Collection *collection);

protected:
  // Never owned through this interface.
  ~TextureSettings() = default;
};

} // namespace GL
} // namespace Kvt

#endif
