/*
 * Defines and fills volume textures, and through the protected target constructor serves
 * two-dimensional arrays too, where the depth is a layer count that mipmaps do not halve. Storage
 * is defined once; width 0 means none, and uploads then throw invalid_operation. With texture
 * storage, whole levels go through sub_image, which allocates the level first; without it, image
 * uses glTexImage3D with the texture's target. Decoded images are cut into layers by load_image or
 * image, which check the layer shape, define storage when there is none and hand level 0 to
 * upload_image.
 */
#include "gl/objects/texture3d.h"

#include "gl/objects/textureupload.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

unsigned volume_target() {
  static Require texture3d(EXT_texture3D);
  return GL_TEXTURE_3D;
}

unsigned integer_sqrt(unsigned n) {
  // Returns the largest r with r * r <= n: 20 gives 4, 16 gives 4.
  unsigned r = 0;
  while ((r + 1) * (r + 1) <= n)
    ++r;
  return r;
}

} // namespace

Texture3D::Texture3D() : Texture(volume_target()) {}

Texture3D::Texture3D(unsigned t) : Texture(t) {}

bool Texture3D::is_volume() const { return target == GL_TEXTURE_3D; }

unsigned Texture3D::get_chain_levels(unsigned w, unsigned h, unsigned d) const {
  // For an array only width and height set the chain: 16×16 with 64 layers gets the chain of 16.
  return full_chain(std::max({w, h, is_volume() ? d : 1u}));
}

void Texture3D::storage(PixelFormat fmt, unsigned w, unsigned h, unsigned d, unsigned lv) {
  define_storage("Texture3D::storage", fmt, w && h && d, get_chain_levels(w, h, d), lv);
  width = w;
  height = h;
  depth = d;
}

void Texture3D::get_level_size(unsigned level, unsigned &w, unsigned &h, unsigned &d) const {
  w = level < 32 ? width >> level : 0;
  h = level < 32 ? height >> level : 0;
  d = is_volume() ? (level < 32 ? depth >> level : 0) : depth;
  // Example volume 64×16×4: level 3 gives 8, 2, 0, so d becomes 1; level 7 gives 0, 0, 0, kept as
  // is. With storage an array's depth is never 0, so even a level past its chain reports at least
  // 1×1.
  if (w || h || d) {
    w = std::max(w, 1u);
    h = std::max(h, 1u);
    d = std::max(d, 1u);
  }
}

void Texture3D::allocate(unsigned level) {
  allocate_level("Texture3D::allocate", level,
                 {3, width, height, depth, get_chain_levels(width, height, depth), true, true},
                 [this](unsigned i, PixelFormat base, DataType type) { image(i, base, type, nullptr); });
}

void Texture3D::image(unsigned level, PixelFormat fmt, DataType type, const void *data) {
  if (!width)
    throw invalid_operation("Texture3D::image");
  unsigned w, h, d;
  get_level_size(level, w, h, d);
  if (ARB_texture_storage) {
    sub_image(level, 0, 0, 0, w, h, d, fmt, type, data);
    return;
  }
  BindRestore<Texture> bind(*this);
  glTexImage3D(target, level, format, w, h, d, 0, get_upload_format(fmt), type, data);
  level_defined(level, get_chain_levels(width, height, depth));
}

void Texture3D::sub_image(unsigned level, int x, int y, int z, unsigned w, unsigned h, unsigned d, PixelFormat fmt,
                          DataType type, const void *data) {
  if (!width)
    throw invalid_operation("Texture3D::image");
  std::optional<BindRestore<Texture>> bind;
  if (!ARB_direct_state_access)
    bind.emplace(*this);
  allocate(level);
  if (ARB_direct_state_access)
    glTextureSubImage3D(id, level, x, y, z, w, h, d, get_upload_format(fmt), type, data);
  else
    glTexSubImage3D(target, level, x, y, z, w, h, d, get_upload_format(fmt), type, data);
  if (level == 0 && auto_gen_mipmap)
    auto_generate_mipmap();
}

void Texture3D::load_image(const std::string &filename, int dz) {
  // Only -1, -2 and positive counts are accepted.
  if (dz == 0 || dz < -2)
    throw std::invalid_argument("Texture3D::load_image");
  Graphics::Image img;
  img.load_file(filename);
  unsigned w = img.get_width(), h = img.get_height();
  unsigned d = 0, layer_height = 0;
  if (dz == -1) {
    // Example: a 64×256 image gives 4 layers of 64 rows.
    if (w && h % w == 0) {
      d = h / w;
      layer_height = w;
    }
  } else if (dz == -2) {
    // Example: height 256 gives n 16, so 16 layers 16 rows tall; height 250 is not a square and
    // leaves d at 0.
    unsigned n = integer_sqrt(h);
    if (n * n == h) {
      d = n;
      layer_height = n;
    }
  } else if (h % static_cast<unsigned>(dz) == 0) {
    d = static_cast<unsigned>(dz);
    layer_height = h / d;
  }
  // Any shape that did not divide leaves d and layer_height at 0 and ends here, as does a
  // zero-width image.
  if (!w || !d || !layer_height)
    throw incompatible_data("Texture3D::load_image");
  if (!width)
    storage(pixelformat_from_graphics(img.get_format(), false), w, layer_height, d, 0);
  else if (w != width || layer_height != height || d != depth)
    throw incompatible_data("Texture3D::load_image");
  upload_image(img);
}

void Texture3D::image(const Graphics::Image &img, bool srgb) {
  unsigned w = img.get_width(), h = img.get_height();
  if (width) {
    // Example: storage 32×32×4 takes only a 32×128 image.
    if (h % depth || w != width || h / depth != height)
      throw incompatible_data("Texture3D::load_image");
  } else {
    if (!w || !h || h % w)
      throw incompatible_data("Texture3D::load_image");
    // Square layers: a 32×128 image defines 32×32×4.
    storage(pixelformat_from_graphics(img.get_format(), srgb), w, w, h / w,
            is_mipmapped(min_filter) ? mipmap_levels : 1);
  }
  upload_image(img);
}

void Texture3D::upload_image(const Graphics::Image &img) {
  // The upload format ignores sRGB; only the storage format carries it.
  PixelFormat upload = pixelformat_from_graphics(img.get_format());
  ImagePixels pixels(img);
  image(0, upload, UNSIGNED_BYTE, img.get_pixels());
}

void Texture3D::raw_data(const std::string &data) {
  // The layers follow each other as rows of one tall image.
  PixelFormat base = get_raw_data_format("Texture3D::image", data, width, height * depth);
  ClientPixels client;
  image(0, base, UNSIGNED_BYTE, data.data());
}

// Returns no loader, so there is nothing to run asynchronously.
Resource::AsyncLoader *Texture3D::load(IO::Seekable &, const TextureSettings *) { return nullptr; }

std::uint64_t Texture3D::get_data_size() const {
  if (!id || !width)
    return 0;
  // Level 0 only, whole volume: 32×32×4 with 4-byte pixels gives 16384.
  return std::uint64_t(width) * height * depth * get_storage_pixel_size();
}

Texture3D::Loader::Loader(Texture3D &t) : DataFile::DerivedObjectLoader<Texture3D, Texture::Loader>(t) { init(); }

Texture3D::Loader::Loader(Texture3D &t, DataFile::Collection &c)
    : DataFile::DerivedObjectLoader<Texture3D, Texture::Loader>(t, c) {
  init();
}

void Texture3D::Loader::init() {
  add("storage", &Loader::storage);
  add("raw_data", &Loader::raw_data);
}

void Texture3D::Loader::storage(PixelFormat fmt, unsigned w, unsigned h, unsigned d) {
  // Storage from a data file always asks for the full chain (levels 0).
  obj.storage(srgb ? get_srgb_pixelformat(fmt) : fmt, w, h, d, 0);
}

void Texture3D::Loader::raw_data(const std::string &data) { obj.raw_data(data); }

} // namespace GL
} // namespace Kvt
