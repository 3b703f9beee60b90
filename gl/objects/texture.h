#ifndef KVT_GL_OBJECTS_TEXTURE_H
#define KVT_GL_OBJECTS_TEXTURE_H

#include "datafile/objectloader.h"
#include "gl/objects/resource.h"
#include "gl/platform/bindable.h"
#include "gl/platform/datatype.h"
#include "gl/platform/pixelformat.h"
#include "gl/platform/predicate.h"

#include <cstddef>
#include <functional>
#include <string>
#include <typeinfo>

namespace Kvt {
class LexicalConverter;
namespace Graphics {
class Image;
}
namespace GL {

enum TextureFilter : unsigned {
  NEAREST = 0x2600,
  LINEAR = 0x2601,
  NEAREST_MIPMAP_NEAREST = 0x2700,
  LINEAR_MIPMAP_NEAREST = 0x2701,
  NEAREST_MIPMAP_LINEAR = 0x2702,
  LINEAR_MIPMAP_LINEAR = 0x2703
};

enum TextureWrap : unsigned { REPEAT = 0x2901, CLAMP_TO_EDGE = 0x812F, MIRRORED_REPEAT = 0x8370 };

bool is_mipmapped(TextureFilter filter);
// The type in which an empty level of a storage format's base is allocated.
DataType get_default_data_type(PixelFormat base);

// Text forms: the GL names without "GL_"; input takes exactly those.
void operator<<(LexicalConverter &conv, TextureFilter filter);
void operator>>(const LexicalConverter &conv, TextureFilter &filter);
void operator<<(LexicalConverter &conv, TextureWrap wrap);
void operator>>(const LexicalConverter &conv, TextureWrap &wrap);

// The base of every texture kind: one GL texture name and its sampling
// parameters. A parameter goes to GL at once when that disturbs no binding
// (direct state access, or the texture sits on a unit); otherwise it waits in
// a dirty mask for the next bind. Luminance storage is emulated with red or
// red-green storage and a swizzle where the context can.
class Texture : public Resource {
public:
  enum FormatSwizzle { NO_SWIZZLE, R_TO_LUMINANCE, RG_TO_LUMINANCE_ALPHA };

  enum ParameterMask : unsigned {
    MIN_FILTER = 0x001,
    MAG_FILTER = 0x002,
    WRAP_S = 0x004,
    WRAP_T = 0x008,
    WRAP_R = 0x010,
    GENERATE_MIPMAP = 0x020,
    COMPARE = 0x040,
    COMPARE_FUNC = 0x080,
    MAX_ANISOTROPY = 0x100,
    FORMAT_SWIZZLE = 0x200,
    MIPMAP_LEVELS = 0x400,
    ALL_PARAMETERS = 0x7FF
  };

  // The keywords common to every texture item file.
  class Loader : public DataFile::CollectionObjectLoader<Texture> {
  public:
    explicit Loader(Texture &t);
    Loader(Texture &t, DataFile::Collection &c);

    bool get_srgb() const { return srgb; }

  protected:
    // Decodes a file of the collection: DataFile::no_collection naming kind
    // without a collection, IO::file_not_found when it has no such file. The
    // file is closed when this returns.
    void read_external_image(const std::string &name, const std::type_info &kind, Graphics::Image &img) const;
    // Decodes an image whose file is held in a statement's data.
    static void read_image_data(const std::string &data, Graphics::Image &img);

    // Colour images go to sRGB storage: set when the collection is the
    // engine's and asks for sRGB conversion. Grey images stay linear
    // (is_colour_layout).
    bool srgb = false;

  private:
    void init();
    void external_image(const std::string &name);
    void filter(TextureFilter f);
    void generate_mipmap(bool g);
    void image_data(const std::string &data);
    void mag_filter(TextureFilter f);
    void max_anisotropy(float a);
    void min_filter(TextureFilter f);
    void mipmap_levels(unsigned n);
    void wrap(TextureWrap w);
    void wrap_r(TextureWrap w);
    void wrap_s(TextureWrap w);
    void wrap_t(TextureWrap w);
  };

  ~Texture() override;

  AsyncLoader *load(IO::Seekable &io, const TextureSettings *settings) override = 0;
  std::uint64_t get_data_size() const override { return 0; }
  void unload() override = 0;

  void set_min_filter(TextureFilter f);
  void set_mag_filter(TextureFilter f);
  // The minification filter, and NEAREST or LINEAR magnification to match.
  void set_filter(TextureFilter f);
  // 0: no limit.
  void set_mipmap_levels(unsigned n);
  // std::invalid_argument "Texture::set_max_anisotropy" below 1; above 1
  // requires GL_EXT_texture_filter_anisotropic.
  void set_max_anisotropy(float a);
  // S and T, and R where the context has volume textures.
  void set_wrap(TextureWrap w);
  void set_wrap_s(TextureWrap w);
  void set_wrap_t(TextureWrap w);
  // Requires GL_EXT_texture3D.
  void set_wrap_r(TextureWrap w);
  // Regenerates the mipmaps after each upload to level 0.
  void set_generate_mipmap(bool g);
  // Requires GL_ARB_shadow to switch on.
  void set_compare_enabled(bool c);
  // Requires GL_ARB_shadow.
  void set_compare_func(Predicate f);

  // Whether the context can regenerate mipmaps.
  static bool can_generate_mipmap();

  unsigned get_id() const { return id; }
  unsigned get_target() const { return target; }
  PixelFormat get_format() const { return format; }
  FormatSwizzle get_swizzle() const { return swizzle; }
  TextureFilter get_min_filter() const { return min_filter; }
  TextureFilter get_mag_filter() const { return mag_filter; }
  unsigned get_mipmap_levels() const { return mipmap_levels; }
  float get_max_anisotropy() const { return max_anisotropy; }
  TextureWrap get_wrap_s() const { return wrap_s; }
  TextureWrap get_wrap_t() const { return wrap_t; }
  TextureWrap get_wrap_r() const { return wrap_r; }
  bool get_generate_mipmap() const { return auto_gen_mipmap; }
  bool get_compare_enabled() const { return compare; }
  Predicate get_compare_func() const { return compare_func; }
  unsigned get_dirty_parameters() const { return dirty_params; }
  // The levels of the storage; 0 until storage is defined.
  unsigned get_levels() const { return levels; }
  // The levels that have GL storage, bit n for level n.
  unsigned get_allocated() const { return allocated; }

  // Binds to the unit (with the target enabled in a fixed-function stage when
  // legacy is set and the kind allows it), then sends dirty parameters. A
  // binding that changes no unit record sends nothing.
  void bind_to(unsigned unit, bool legacy = true) const;
  static void unbind_from(unsigned unit);
  // The texture that the unit records, or null.
  static const Texture *get_bound(unsigned unit);

  // Decodes the file and hands the image to image().
  virtual void load_image(const std::string &filename, bool srgb);
  // Defines storage from the image when there is none, and uploads it.
  virtual void image(const Graphics::Image &img, bool srgb) = 0;

protected:
  Texture(unsigned target, Manager *m = nullptr);

  // The number of levels of a full mipmap chain from a largest side of
  // size down to 1x1; 0 for 0.
  static unsigned full_chain(unsigned size);
  // The bits of levels 0 to n - 1, as the allocated-levels masks keep them.
  static unsigned level_bits(unsigned n) { return n >= 32 ? ~0u : (1u << n) - 1; }

  // What allocate_level needs to know of a kind.
  struct LevelLayout {
    // The sides of level 0 that fixed storage is made with, as many as the
    // kind has dimensions (1 to 3): a cube gives its face, an array its
    // layers as the third.
    unsigned dimensions;
    unsigned width, height, depth;
    // The levels of a full mipmap chain for the storage size.
    unsigned full_levels;
    // Whether a level past the base of a mutable texture brings every level
    // of the storage with it (see allocate_level).
    bool whole_chain;
    // Whether fixed storage may be made by name where the context has direct
    // state access; otherwise the texture is bound for it.
    bool by_name;
  };

  // Fixes the format and the levels of new storage (levels 0: the full
  // chain). Kvt::GL::invalid_operation who when the texture has storage,
  // std::invalid_argument who when sized is false (a side of 0).
  void define_storage(const char *who, PixelFormat fmt, bool sized, unsigned full_levels, unsigned requested);
  // Gives one level of a mutable texture (every face of it) an empty image in
  // the storage's base format.
  using DefineEmptyLevel = std::function<void(unsigned level, PixelFormat base, DataType type)>;
  // The body of every kind's allocate: gives the level GL storage (all levels
  // at once with texture storage), or throws Kvt::GL::invalid_operation who
  // without storage and std::invalid_argument who for a level past it.
  void allocate_level(const char *who, unsigned level, const LevelLayout &layout, const DefineEmptyLevel &define);
  // The storage's base format, in which raw data of level 0 (w x rows pixels)
  // is uploaded: Kvt::GL::invalid_operation who without storage,
  // Kvt::GL::incompatible_data who when the data is shorter than the current
  // pixel store reads.
  PixelFormat get_raw_data_format(const char *who, const std::string &data, unsigned w, unsigned rows) const;
  // Records a level that a whole-level upload to a mutable texture defined,
  // and the levels that regenerating the mipmaps from level 0 defines.
  void level_defined(unsigned level, unsigned full_levels);
  // Fixes the storage format, emulating luminance where the context can.
  void set_format(PixelFormat fmt);
  // Caps GL's maximum level at the storage's last, at once, as fixed storage
  // does by itself: without it a mutable texture whose storage is shorter
  // than the full chain is never mipmap complete.
  void limit_levels(unsigned n);
  // The format in which pixel data of fmt is handed to GL for this storage.
  PixelFormat get_upload_format(PixelFormat fmt) const;
  // The unsized format of the storage: what its empty levels and raw data
  // are given in.
  PixelFormat get_storage_base_format() const;
  // Bytes per pixel of the storage.
  unsigned get_storage_pixel_size() const;
  // Sends the parameters of the mask, or keeps them dirty (see the class).
  void update_parameter(unsigned mask) const;
  void auto_generate_mipmap();
  // The texture must be on the active unit without direct state access.
  void set_parameter_i(unsigned pname, int value) const;
  void set_parameter_f(unsigned pname, float value) const;
  // A new GL name, as the constructor makes one.
  void create_name();
  // Unbinds the texture from every unit that records it.
  void leave_units() const;

  unsigned id = 0;
  unsigned target;
  PixelFormat format = RGB;
  FormatSwizzle swizzle = NO_SWIZZLE;
  TextureFilter min_filter = NEAREST_MIPMAP_LINEAR;
  TextureFilter mag_filter = LINEAR;
  unsigned mipmap_levels = 0;
  float max_anisotropy = 1.0f;
  TextureWrap wrap_s = REPEAT;
  TextureWrap wrap_t = REPEAT;
  TextureWrap wrap_r = REPEAT;
  bool auto_gen_mipmap = false;
  bool compare = false;
  Predicate compare_func = LEQUAL;
  mutable unsigned dirty_params = 0;
  // Levels that GL's maximum level is kept within; 0: no limit but the user's.
  unsigned level_limit = 0;
  unsigned levels = 0;
  unsigned allocated = 0;

private:
  void send_parameters(unsigned mask) const;
};

// Binds a texture on unit 0, made the active unit, for the length of a scope
// (an upload without direct state access), then puts back what unit 0 held,
// also when an exception leaves the scope.
template <>
class BindRestore<Texture> {
public:
  explicit BindRestore(const Texture &tex);
  ~BindRestore();
  BindRestore(const BindRestore &) = delete;
  BindRestore &operator=(const BindRestore &) = delete;

private:
  const Texture *previous = nullptr;
  bool previous_legacy = false;
  bool armed = false;
};

// Binds a texture on a unit for the length of a scope and empties the unit at
// its end, also when an exception leaves it. With null it empties the unit at
// once and does nothing later.
template <>
class ScopedBind<Texture> {
public:
  ScopedBind(const Texture &tex, unsigned unit) : ScopedBind(&tex, unit) {}
  ScopedBind(const Texture *tex, unsigned unit);
  ~ScopedBind();
  ScopedBind(const ScopedBind &) = delete;
  ScopedBind &operator=(const ScopedBind &) = delete;

private:
  unsigned unit;
  bool armed = false;
};

// The bytes that an upload of w x h pixels of pixel_size bytes reads under the
// current pixel-store state.
std::size_t get_unpack_size(unsigned w, unsigned h, unsigned pixel_size);

} // namespace GL
} // namespace Kvt

#endif
