/*
 * Keeps a two-dimensional texture's defined storage and fills it level by level: whole levels and
 * rectangles from pointers, decoded images, raw byte strings, or a pixel-unpack buffer filled by
 * an AsyncLoader. With texture storage, uploads pass through sub_image, which allocates the level
 * first; without it, image calls glTexImage2D and records the level with level_defined. width and
 * height are shared state; width 0 means no storage, and every upload then throws
 * invalid_operation. unload drops only the GL name, so a later AsyncLoader creates a new name and
 * refills level 0 against the kept sizes.
 */
#include "gl/objects/texture2d.h"

#include "gl/objects/texturesettings.h"
#include "gl/objects/textureupload.h"
#include "gl/objects/texunit.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extensions.h"
#include "gl/platform/pixelstore.h"

#include <algorithm>
#include <optional>

namespace Kvt {
namespace GL {

Texture2D::Texture2D(Manager *m) : Texture(GL_TEXTURE_2D, m) {}

Texture2D::~Texture2D() {
  // The manager forgets the texture while it is still whole.
  set_manager(nullptr);
}

void Texture2D::storage(PixelFormat fmt, unsigned w, unsigned h, unsigned lv) {
  // The chain length follows the longer side.
  define_storage("Texture2D::storage", fmt, w && h, full_chain(std::max(w, h)), lv);
  width = w;
  height = h;
}

unsigned Texture2D::get_n_levels() const { return width ? full_chain(std::max(width, height)) : 0; }

void Texture2D::get_level_size(unsigned level, unsigned &w, unsigned &h) {
  // The level < 32 guard keeps the shift below the width of unsigned, where C++ leaves it
  // undefined. Example for 256×64: level 7 gives 2 and 0, so h becomes 1; level 9 gives 0 and 0,
  // both kept as 0.
  w = level < 32 ? w >> level : 0;
  h = level < 32 ? h >> level : 0;
  if (!w && h)
    w = 1;
  else if (w && !h)
    h = 1;
}

void Texture2D::allocate(unsigned level) {
  allocate_level("Texture2D::allocate", level, {2, width, height, 1, get_n_levels(), true, true},
                 [this](unsigned i, PixelFormat base, DataType type) { image(i, base, type, nullptr); });
}

void Texture2D::image(unsigned level, PixelFormat fmt, DataType type, const void *data) {
  if (!width)
    throw invalid_operation("Texture2D::image");
  unsigned w = width, h = height;
  get_level_size(level, w, h);
  if (ARB_texture_storage) {
    sub_image(level, 0, 0, w, h, fmt, type, data);
    return;
  }
  BindRestore<Texture> bind(*this);
  glTexImage2D(GL_TEXTURE_2D, level, format, w, h, 0, get_upload_format(fmt), type, data);
  level_defined(level, get_n_levels());
}

void Texture2D::sub_image(unsigned level, int x, int y, unsigned w, unsigned h, PixelFormat fmt, DataType type,
                          const void *data) {
  if (!width)
    throw invalid_operation("Texture2D::sub_image");
  std::optional<BindRestore<Texture>> bind;
  if (!ARB_direct_state_access)
    bind.emplace(*this);
  allocate(level);
  if (ARB_direct_state_access)
    glTextureSubImage2D(id, level, x, y, w, h, get_upload_format(fmt), type, data);
  else
    glTexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, get_upload_format(fmt), type, data);
  if (level == 0 && auto_gen_mipmap)
    auto_generate_mipmap();
}

void Texture2D::image(const Graphics::Image &img, bool srgb) { image(img, srgb, false); }

void Texture2D::image(const Graphics::Image &img, bool srgb, bool from_buffer) {
  PixelFormat upload = pixelformat_from_graphics(img.get_format());
  if (!width)
    storage(pixelformat_from_graphics(img.get_format(), srgb), img.get_width(), img.get_height(),
            is_mipmapped(min_filter) ? mipmap_levels : 1);
  else if (img.get_width() != width || img.get_height() != height)
    throw incompatible_data("Texture2D::image");
  // Pixels in client memory must not be taken for an offset into a buffer
  // that some other code left bound.
  ClientPixels client(!from_buffer);
  PixelStore store = PixelStore::from_image(img);
  // Rows that follow each other without a gap need no row length, which
  // keeps drivers on their plain-copy path.
  if (store.get_row_length() == static_cast<int>(img.get_width()) &&
      img.get_stride() == img.get_width() * Graphics::get_pixel_size(img.get_format()))
    store.set_canvas_size(0, 0);
  // The pixel store stays in effect for the upload, and the earlier state comes back when restore
  // goes out of scope.
  BindRestore<PixelStore> restore(store);
  image(0, upload, UNSIGNED_BYTE, from_buffer ? nullptr : img.get_pixels());
}

void Texture2D::raw_data(const std::string &data) {
  PixelFormat base = get_raw_data_format("Texture2D::image", data, width, height);
  ClientPixels client;
  image(0, base, UNSIGNED_BYTE, data.data());
}

Resource::AsyncLoader *Texture2D::load(IO::Seekable &io, const TextureSettings *settings) {
  auto *loader = new AsyncLoader(*this, io);
  // sRGB conversion only when settings are given and ask for it.
  loader->set_srgb_conversion(settings && settings->get_srgb_conversion());
  return loader;
}

void Texture2D::unload() {
  // A unit still recording the old texture would take a later bind of the
  // reloaded one for a repeat and skip it.
  leave_units();
  if (id) {
    GLuint name = id;
    glDeleteTextures(1, &name);
  }
  id = 0;
  // Clearing allocated makes the next upload allocate GL storage again for the new name; width and
  // height stay, so the reloaded image must match them.
  allocated = 0;
  dirty_params = ALL_PARAMETERS;
}

std::uint64_t Texture2D::get_data_size() const {
  if (!id || !width)
    return 0;
  // Counts level 0 only; mipmap levels are left out.
  return std::uint64_t(width) * height * get_storage_pixel_size();
}

Texture2D::AsyncLoader::AsyncLoader(Texture2D &t, IO::Seekable &i)
    : texture(t), io(i), pixel_buffer(PIXEL_UNPACK_BUFFER) {}

Texture2D::AsyncLoader::~AsyncLoader() {
  // A loader dropped between phases 1 and 3 still holds the mapping.
  if (mapped)
    pixel_buffer.unmap();
}

bool Texture2D::AsyncLoader::process() {
  switch (phase) {
  case 0:
    decoded.load_io(io);
    // The stride is used instead of width times pixel size, so row padding is copied too.
    n_bytes = decoded.get_height() * decoded.get_stride();
    break;
  case 1:
    // Also reached again after a failed unmap, which specifies the buffer anew before mapping it
    // again.
    pixel_buffer.data(n_bytes, nullptr);
    // An empty buffer can't be mapped; the upload refuses the empty image.
    if (n_bytes)
      mapped = pixel_buffer.map(WRITE_ONLY);
    break;
  case 2:
    // Runs without a GL sync (needs_sync is false for even phases): only the mapped memory is
    // written.
    if (n_bytes && mapped)
      std::copy(decoded.get_pixels(), decoded.get_pixels() + n_bytes, static_cast<char *>(mapped));
    break;
  case 3: {
    ScopedBind<Buffer> bind(pixel_buffer, PIXEL_UNPACK_BUFFER);
    if (mapped) {
      mapped = nullptr;
      if (!pixel_buffer.unmap()) {
        // The contents were lost while mapped: fill the buffer again.
        phase = 1;
        return false;
      }
    }
    // An unloaded managed texture has no name; it gets one here, on the GL thread.
    if (!texture.id)
      texture.create_name();
    // from_buffer true: the pixels come from pixel_buffer, bound as the unpack buffer by bind
    // above.
    texture.image(decoded, srgb && is_colour_layout(decoded.get_format()), true);
    break;
  }
  default: return true;
  }
  // Phase 3 advances to 4 and reports done; later calls hit default and also report done.
  ++phase;
  return phase > 3;
}

Texture2D::Loader::Loader(Texture2D &t) : DataFile::DerivedObjectLoader<Texture2D, Texture::Loader>(t) { init(); }

Texture2D::Loader::Loader(Texture2D &t, DataFile::Collection &c)
    : DataFile::DerivedObjectLoader<Texture2D, Texture::Loader>(t, c) {
  init();
}

void Texture2D::Loader::init() {
  add("storage", &Loader::storage);
  add("raw_data", &Loader::raw_data);
}

void Texture2D::Loader::storage(PixelFormat fmt, unsigned w, unsigned h) {
  // Storage from a data file always asks for the full chain (levels 0).
  obj.storage(srgb ? get_srgb_pixelformat(fmt) : fmt, w, h, 0);
}

void Texture2D::Loader::raw_data(const std::string &data) { obj.raw_data(data); }

} // namespace GL
} // namespace Kvt
