/*
 * Gives a one-dimensional texture its storage once, then fills levels of it from raw pointers,
 * decoded one-row images or raw byte strings. With texture storage every upload goes through
 * sub_image, which first asks allocate for the level's GL storage; without it, image calls
 * glTexImage1D and records the level with level_defined. The width is the shared state: 0 means no
 * storage yet, and every upload path throws invalid_operation until storage has set it.
 */
#include "gl/objects/texture1d.h"

#include "gl/objects/textureupload.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"
#include "graphics/image.h"

#include <optional>

namespace Kvt {
namespace GL {

// The requirement is a function-local static, so it is checked once, at the first construction.
Texture1D::Texture1D() : Texture(GL_TEXTURE_1D) { static Require texture1d(KVT_texture1D); }

// width is set only after define_storage returns, so a call it rejects leaves the texture without
// storage.
void Texture1D::storage(PixelFormat fmt, unsigned w, unsigned lv) {
  define_storage("Texture1D::storage", fmt, w != 0, full_chain(w), lv);
  width = w;
}

unsigned Texture1D::get_n_levels() const { return width ? full_chain(width) : 0; }

void Texture1D::allocate(unsigned level) {
  // No framebuffer attaches a one-dimensional texture: a level past the base
  // needs no others beside it.
  allocate_level("Texture1D::allocate", level, {1, width, 1, 1, get_n_levels(), false, true},
                 [this](unsigned i, PixelFormat base, DataType type) { image(i, base, type, nullptr); });
}

void Texture1D::image(unsigned level, PixelFormat fmt, DataType type, const void *data) {
  if (!width)
    throw invalid_operation("Texture1D::image");
  // Example: width 256 at level 3 gives 32; at level 9 and past, the shift reaches 0.
  unsigned w = get_level_size(level);
  if (ARB_texture_storage) {
    sub_image(level, 0, w, fmt, type, data);
    return;
  }
  BindRestore<Texture> bind(*this);
  glTexImage1D(GL_TEXTURE_1D, level, format, w, 0, get_upload_format(fmt), type, data);
  level_defined(level, get_n_levels());
}

void Texture1D::sub_image(unsigned level, int x, unsigned w, PixelFormat fmt, DataType type, const void *data) {
  if (!width)
    throw invalid_operation("Texture1D::image");
  // The bind is taken only for the non-DSA path, held across allocate and the upload, and the
  // previous binding comes back when the function returns.
  std::optional<BindRestore<Texture>> bind;
  if (!ARB_direct_state_access)
    bind.emplace(*this);
  allocate(level);
  if (ARB_direct_state_access)
    glTextureSubImage1D(id, level, x, w, get_upload_format(fmt), type, data);
  else
    glTexSubImage1D(GL_TEXTURE_1D, level, x, w, get_upload_format(fmt), type, data);
  // Only an upload to level 0 regenerates the other levels.
  if (level == 0 && auto_gen_mipmap)
    auto_generate_mipmap();
}

void Texture1D::image(const Graphics::Image &img, bool srgb) {
  // The height is checked before anything else, so a refused image leaves storage untouched.
  if (img.get_height() != 1)
    throw incompatible_data("Texture1D::image");
  // The upload format leaves sRGB out; srgb only changes the storage format defined below.
  PixelFormat upload = pixelformat_from_graphics(img.get_format());
  if (!width)
    storage(pixelformat_from_graphics(img.get_format(), srgb), img.get_width(),
            is_mipmapped(min_filter) ? mipmap_levels : 1);
  else if (img.get_width() != width)
    throw incompatible_data("Texture1D::image");
  ClientPixels client;
  image(0, upload, UNSIGNED_BYTE, img.get_pixels());
}

void Texture1D::raw_data(const std::string &data) {
  PixelFormat base = get_raw_data_format("Texture1D::image", data, width, 1);
  ClientPixels client;
  image(0, base, UNSIGNED_BYTE, data.data());
}

// Counts level 0 only: a width of 256 with 4-byte pixels gives 1024.
std::uint64_t Texture1D::get_data_size() const {
  if (!id || !width)
    return 0;
  return std::uint64_t(width) * get_storage_pixel_size();
}

Texture1D::Loader::Loader(Texture1D &t) : DataFile::DerivedObjectLoader<Texture1D, Texture::Loader>(t) { init(); }

Texture1D::Loader::Loader(Texture1D &t, DataFile::Collection &c)
    : DataFile::DerivedObjectLoader<Texture1D, Texture::Loader>(t, c) {
  init();
}

void Texture1D::Loader::init() {
  add("storage", &Loader::storage);
  add("raw_data", &Loader::raw_data);
}

// Storage from a data file always asks for the full chain (levels 0), in the sRGB variant when the
// loader's srgb flag is set.
void Texture1D::Loader::storage(PixelFormat fmt, unsigned w) {
  obj.storage(srgb ? get_srgb_pixelformat(fmt) : fmt, w, 0);
}

void Texture1D::Loader::raw_data(const std::string &data) { obj.raw_data(data); }

} // namespace GL
} // namespace Kvt
