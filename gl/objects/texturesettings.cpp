/*
 * Finds a collection's TextureSettings by dynamic_cast, so a collection that doesn't implement it
 * gives null and sRGB conversion off.
 */
#include "gl/objects/texturesettings.h"

#include "datafile/collection.h"

namespace Kvt {
namespace GL {

const TextureSettings *TextureSettings::of(const DataFile::Collection *collection) {
  return dynamic_cast<const TextureSettings *>(collection);
}

bool TextureSettings::srgb_conversion_of(const DataFile::Collection *collection) {
  const TextureSettings *settings = of(collection);
  return settings && settings->get_srgb_conversion();
}

} // namespace GL
} // namespace Kvt
