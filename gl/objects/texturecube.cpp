/*
 * Implements cube textures on GL's six face targets. Static tables in face order give each face's
 * name, centre direction and s and t axes, and get_face_index turns a face into an index into
 * them. Storage is defined once, either by storage or by the first image call, which takes its
 * size from the image. After that each face is uploaded on its own: through sub_image when
 * ARB_texture_storage is present, and through glTexImage2D otherwise. after_upload collects the
 * faces that have level 0 and starts mipmap generation once all six do.
 */
#include "gl/objects/texturecube.h"

#include "gl/objects/textureupload.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include "core/enumtext.h"
#include "datafile/collection.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// The faces in GL's order, which is also the order of the layers of a
// cube's storage and of the faces stacked in one image.
const EnumName<TextureCubeFace> face_names[6] = {{"POSITIVE_X", POSITIVE_X}, {"NEGATIVE_X", NEGATIVE_X},
                                                 {"POSITIVE_Y", POSITIVE_Y}, {"NEGATIVE_Y", NEGATIVE_Y},
                                                 {"POSITIVE_Z", POSITIVE_Z}, {"NEGATIVE_Z", NEGATIVE_Z}};

using Vector3 = TextureCube::Vector3;

const Vector3 directions[6] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(-1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f),
                               Vector3(0.0f, -1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, -1.0f)};
// The s and t axes of each face as directions of the table above; they follow
// GL's face selection, so a direction built from them samples its texel.
const unsigned s_axes[6] = {5, 4, 0, 0, 0, 1};
// For example, POSITIVE_X (index 0) has s along -Z (entry 5) and t along -Y (entry 3).
const unsigned t_axes[6] = {3, 3, 4, 5, 3, 3};

unsigned cube_target() {
  // Being static, the requirement is made on the first call only, so the extension is checked
  // once, before the first cube's Texture base is built.
  static Require cube_map(ARB_texture_cube_map);
  return GL_TEXTURE_CUBE_MAP;
}

} // namespace

void operator<<(LexicalConverter &conv, TextureCubeFace face) {
  write_enum(conv, face, face_names, "TextureCubeFace");
}

void operator>>(const LexicalConverter &conv, TextureCubeFace &face) {
  read_enum(conv, face, face_names, "TextureCubeFace");
}

TextureCube::TextureCube() : Texture(cube_target()) {}

TextureCubeFace TextureCube::enumerate_faces(unsigned index) {
  if (index >= 6)
    throw std::out_of_range("TextureCube::enumerate_faces");
  return face_names[index].value;
}

unsigned TextureCube::get_face_index(TextureCubeFace face) {
  // The subtraction is unsigned, so a value below POSITIVE_X wraps to a huge number, and the
  // single check below rejects values on either side of the range.
  unsigned index = static_cast<unsigned>(face) - POSITIVE_X;
  if (index >= 6)
    throw std::invalid_argument("TextureCube::get_face_index");
  return index;
}

const Vector3 &TextureCube::get_face_direction(TextureCubeFace face) { return directions[get_face_index(face)]; }

const Vector3 &TextureCube::get_s_direction(TextureCubeFace face) {
  return directions[s_axes[get_face_index(face)]];
}

const Vector3 &TextureCube::get_t_direction(TextureCubeFace face) {
  return directions[t_axes[get_face_index(face)]];
}

Vector3 TextureCube::get_texel_direction(TextureCubeFace face, unsigned u, unsigned v) const {
  unsigned i = get_face_index(face);
  float n = static_cast<float>(size);
  // Maps texel centres into -1..1: with size 4, u 0 gives -0.75 and u 3 gives 0.75.
  float s = (u + 0.5f) * 2.0f / n - 1.0f;
  float t = (v + 0.5f) * 2.0f / n - 1.0f;
  // Example: POSITIVE_X, size 4, texel (0, 0) gives (1,0,0) + (0,0,-1)*-0.75 + (0,-1,0)*-0.75 =
  // (1, 0.75, 0.75).
  return directions[i] + directions[s_axes[i]] * s + directions[t_axes[i]] * t;
}

void TextureCube::storage(PixelFormat fmt, unsigned sz, unsigned lv) {
  // size is set only after define_storage returns, so a call that throws leaves the texture
  // without storage.
  define_storage("TextureCube::storage", fmt, sz != 0, full_chain(sz), lv);
  size = sz;
}

// The callback gives level i of every face storage by uploading null data, which at level 0 does
// not count as a filled face.
void TextureCube::allocate(unsigned level) {
  // The faces are uploaded through the bound texture, and so is the storage
  // made.
  allocate_level("TextureCube::allocate", level, {2, size, size, 1, full_chain(size), true, false},
                 [this](unsigned i, PixelFormat base, DataType type) {
                   for (const auto &face : face_names)
                     image(face.value, i, base, type, nullptr);
                 });
}

void TextureCube::image(TextureCubeFace face, unsigned level, PixelFormat fmt, DataType type, const void *data) {
  if (!size)
    throw invalid_operation("TextureCube::image");
  get_face_index(face);
  // Example: size 8 gives 8, 4, 2 and 1 for levels 0 to 3, and 0 from level 4 on, which throws.
  unsigned s = get_level_size(level);
  if (!s)
    throw std::out_of_range("TextureCube::image");
  // With storage from ARB_texture_storage, the whole level is written as one full-size sub-image
  // instead.
  if (ARB_texture_storage) {
    sub_image(face, level, 0, 0, s, s, fmt, type, data);
    return;
  }
  BindRestore<Texture> bind(*this);
  glTexImage2D(face, level, format, s, s, 0, get_upload_format(fmt), type, data);
  // An empty allocation of level 0 is no upload: it must not count towards
  // the faces that mipmaps are generated from.
  if (data || level)
    after_upload(face, level);
  allocated |= 1u << level;
}

void TextureCube::sub_image(TextureCubeFace face, unsigned level, int x, int y, unsigned w, unsigned h,
                            PixelFormat fmt, DataType type, const void *data) {
  if (!size)
    throw invalid_operation("TextureCube::sub_image");
  get_face_index(face);
  BindRestore<Texture> bind(*this);
  // Gives the level storage first, so the sub-image has somewhere to go.
  allocate(level);
  glTexSubImage2D(face, level, x, y, w, h, get_upload_format(fmt), type, data);
  after_upload(face, level);
}

void TextureCube::after_upload(TextureCubeFace face, unsigned level) {
  if (level)
    return;
  filled_faces |= 1u << get_face_index(face);
  // 0x3F is the six low bits, one per face index, so generation waits until every face has level
  // 0.
  if (!auto_gen_mipmap || filled_faces != 0x3F)
    return;
  auto_generate_mipmap();
  if (!ARB_texture_storage && EXT_framebuffer_object)
    allocated |= level_bits(full_chain(size));
}

void TextureCube::image(const Graphics::Image &img, bool srgb) {
  unsigned w = img.get_width(), h = img.get_height();
  // The image must be a strip of six square faces: a width of 64 needs a height of 384.
  if (!w || h != 6 * w)
    throw incompatible_data("TextureCube::image");
  if (!size)
    storage(pixelformat_from_graphics(img.get_format(), srgb), w, is_mipmapped(min_filter) ? mipmap_levels : 1);
  else if (w != size)
    throw incompatible_data("TextureCube::image");
  PixelFormat upload = pixelformat_from_graphics(img.get_format());
  // Face i starts i * w rows down: with w 64 and a stride of 256 bytes, face 2 begins 32768 bytes
  // in.
  ImagePixels pixels(img);
  // Each face is addressed inside the one image: no copies.
  for (unsigned i = 0; i < 6; ++i)
    image(face_names[i].value, 0, upload, UNSIGNED_BYTE, img.get_pixels() + std::size_t(i) * w * img.get_stride());
}

void TextureCube::image(TextureCubeFace face, const Graphics::Image &img, bool srgb) {
  unsigned w = img.get_width(), h = img.get_height();
  get_face_index(face);
  if (!size) {
    if (!w || w != h)
      throw incompatible_data("TextureCube::image");
    storage(pixelformat_from_graphics(img.get_format(), srgb), w, 0);
  } else if (w != size || h != size)
    throw incompatible_data("TextureCube::image");
  ImagePixels pixels(img);
  image(face, 0, pixelformat_from_graphics(img.get_format()), UNSIGNED_BYTE, img.get_pixels());
}

void TextureCube::raw_data(TextureCubeFace face, const std::string &data) {
  // Checks the string against a size by size level in the storage's format before anything is
  // uploaded.
  PixelFormat base = get_raw_data_format("TextureCube::image", data, size, size);
  ClientPixels client;
  image(face, 0, base, UNSIGNED_BYTE, data.data());
}

Resource::AsyncLoader *TextureCube::load(IO::Seekable &, const TextureSettings *) { return nullptr; }

std::uint64_t TextureCube::get_data_size() const {
  if (!id || !size)
    return 0;
  // Counts only level 0 of the six faces; the cast comes first so the product is 64-bit. Size 256
  // at 4 bytes gives 1572864.
  return std::uint64_t(size) * size * 6 * get_storage_pixel_size();
}

TextureCube::Loader::Loader(TextureCube &t) : DataFile::DerivedObjectLoader<TextureCube, Texture::Loader>(t) {
  init();
}

TextureCube::Loader::Loader(TextureCube &t, DataFile::Collection &c)
    : DataFile::DerivedObjectLoader<TextureCube, Texture::Loader>(t, c) {
  init();
}

void TextureCube::Loader::init() {
  add("storage", &Loader::storage);
  add("raw_data", &Loader::raw_data);
  add("image_data", &Loader::image_data);
  add("external_image", &Loader::external_image);
}

void TextureCube::Loader::storage(PixelFormat fmt, unsigned s) {
  // Levels 0 means the full chain; the format is made sRGB when the loader's srgb flag is set.
  obj.storage(srgb ? get_srgb_pixelformat(fmt) : fmt, s, 0);
}

void TextureCube::Loader::raw_data(TextureCubeFace face, const std::string &data) { obj.raw_data(face, data); }

void TextureCube::Loader::image_data(TextureCubeFace face, const std::string &data) {
  Graphics::Image img;
  read_image_data(data, img);
  obj.image(face, img, srgb);
}

void TextureCube::Loader::external_image(TextureCubeFace face, const std::string &name) {
  Graphics::Image img;
  read_external_image(name, typeid(TextureCube), img);
  obj.image(face, img, srgb);
}

} // namespace GL
} // namespace Kvt
