/*
 * Makes a Texture3D with the two-dimensional array target and adds uploads of one layer at a time,
 * from a pointer or a decoded image, plus a data-file keyword that reads a layer from an external
 * image. Each layer upload is a sub_image box one texel deep at depth offset z.
 */
#include "gl/objects/texture2darray.h"

#include "gl/objects/textureupload.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include "datafile/collection.h"

namespace Kvt {
namespace GL {

namespace {

unsigned array_target() {
  // Checked in a function called from the base initializer, since the base constructor runs before
  // any body of this one; the static makes it a one-time check.
  static Require texture_array(EXT_texture_array);
  return GL_TEXTURE_2D_ARRAY;
}

} // namespace

Texture2DArray::Texture2DArray() : Texture3D(array_target()) {}

void Texture2DArray::layer_image(unsigned level, unsigned z, PixelFormat fmt, DataType type, const void *data) {
  unsigned w, h, d;
  get_level_size(level, w, h, d);
  // The level's depth is ignored; only one layer is written.
  sub_image(level, 0, 0, static_cast<int>(z), w, h, 1, fmt, type, data);
}

void Texture2DArray::layer_image(unsigned level, unsigned z, const Graphics::Image &img) {
  if (!width)
    throw invalid_operation("Texture2DArray::layer_image");
  if (img.get_width() != width || img.get_height() != height)
    throw incompatible_data("Texture2DArray::layer_image");
  ImagePixels pixels(img);
  layer_image(level, z, pixelformat_from_graphics(img.get_format()), UNSIGNED_BYTE, img.get_pixels());
}

Texture2DArray::Loader::Loader(Texture2DArray &t)
    : DataFile::DerivedObjectLoader<Texture2DArray, Texture3D::Loader>(t) {
  init();
}

Texture2DArray::Loader::Loader(Texture2DArray &t, DataFile::Collection &c)
    : DataFile::DerivedObjectLoader<Texture2DArray, Texture3D::Loader>(t, c) {
  init();
}

void Texture2DArray::Loader::init() { add("external_image", &Loader::external_image); }

void Texture2DArray::Loader::external_image(unsigned layer, const std::string &name) {
  Graphics::Image img;
  read_external_image(name, typeid(Texture2DArray), img);
  obj.layer_image(0, layer, img);
}

} // namespace GL
} // namespace Kvt
