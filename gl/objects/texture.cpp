/*
 * Implements the texture base that every kind builds on. Sampling parameters live in fields and
 * reach GL through update_parameter, which sends them at once or leaves them in dirty_params for
 * bind_to to send. Storage is fixed by define_storage, whose set_format may swap luminance for red
 * or red-green storage plus a swizzle. allocate_level then gives levels GL storage, and
 * level_defined records uploads in the allocated bit mask. bind_to, unbind_from and the
 * BindRestore and ScopedBind guards keep the TexUnit records, GL's bindings and fixed-function
 * enables in step, and the Loader maps item-file keywords onto the setters and image uploads.
 */
#include "gl/objects/texture.h"

#include "datafile/collection.h"
#include "datafile/except.h"
#include "gl/objects/texturesettings.h"
#include "gl/objects/texunit.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"
#include "gl/platform/pixelstore.h"
#include "gl/platform/version.h"

#include "core/enumtext.h"
#include "graphics/image.h"
#include "io/except.h"
#include "io/memory.h"
#include "io/seekable.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// sRGB red storage (GL_EXT_texture_sRGB_R8): sRGB luminance emulated with a
// swizzle keeps its sRGB decoding.
constexpr PixelFormat SR8 = PixelFormat(0x8FBD);

// What a core context lacks for sRGB luminance storage, extension first.
const char SRGB_LUMINANCE_ALPHA_MISSING[] =
    "GL_ARB_compatibility (sRGB luminance with alpha: a core profile has no storage that decodes the grey and keeps "
    "the alpha linear)";
const char SRGB_LUMINANCE_MISSING[] = "GL_EXT_texture_sRGB_R8 (sRGB luminance: a core profile has no sRGB luminance "
                                      "storage)";

const EnumName<TextureFilter> filter_names[] = {{"NEAREST", NEAREST},
                                                {"LINEAR", LINEAR},
                                                {"NEAREST_MIPMAP_NEAREST", NEAREST_MIPMAP_NEAREST},
                                                {"NEAREST_MIPMAP_LINEAR", NEAREST_MIPMAP_LINEAR},
                                                {"LINEAR_MIPMAP_NEAREST", LINEAR_MIPMAP_NEAREST},
                                                {"LINEAR_MIPMAP_LINEAR", LINEAR_MIPMAP_LINEAR}};

const EnumName<TextureWrap> wrap_names[] = {
    {"REPEAT", REPEAT}, {"CLAMP_TO_EDGE", CLAMP_TO_EDGE}, {"MIRRORED_REPEAT", MIRRORED_REPEAT}};

// Indexed by FormatSwizzle, so the row order must follow that enum. NO_SWIZZLE is the identity;
// R_TO_LUMINANCE copies red into RGB with alpha one; RG_TO_LUMINANCE_ALPHA copies red into RGB and
// takes alpha from green.
const GLint swizzle_rows[3][4] = {{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
                                  {GL_RED, GL_RED, GL_RED, GL_ONE},
                                  {GL_RED, GL_RED, GL_RED, GL_GREEN}};

// Every GL call below uses this to choose between the by-name form and the form that acts on the
// texture bound to target.
bool dsa() { return static_cast<bool>(ARB_direct_state_access); }

} // namespace

bool is_mipmapped(TextureFilter filter) {
  return filter == NEAREST_MIPMAP_NEAREST || filter == NEAREST_MIPMAP_LINEAR || filter == LINEAR_MIPMAP_NEAREST ||
         filter == LINEAR_MIPMAP_LINEAR;
}

// Depth storage gets 16-bit unsigned components for its empty levels; every other base gets
// unsigned bytes.
DataType get_default_data_type(PixelFormat base) { return base == DEPTH_COMPONENT ? UNSIGNED_SHORT : UNSIGNED_BYTE; }

void operator<<(LexicalConverter &conv, TextureFilter filter) {
  write_enum(conv, filter, filter_names, "TextureFilter");
}

void operator>>(const LexicalConverter &conv, TextureFilter &filter) {
  read_enum(conv, filter, filter_names, "TextureFilter");
}

void operator<<(LexicalConverter &conv, TextureWrap wrap) { write_enum(conv, wrap, wrap_names, "TextureWrap"); }

void operator>>(const LexicalConverter &conv, TextureWrap &wrap) { read_enum(conv, wrap, wrap_names, "TextureWrap"); }

// Counts the halvings until the size reaches 0. For example, 256 goes 256, 128, ..., 1, which is 9
// levels, and 300 also gives 9, because after 1 the next shift gives 0.
unsigned Texture::full_chain(unsigned size) {
  unsigned n = 0;
  for (; size; size >>= 1)
    ++n;
  return n;
}

// With a manager no name is created here, so id stays 0 until a name is made; bind_to then asks
// the manager to load the texture before binding.
Texture::Texture(unsigned t, Manager *m) : target(t) {
  if (m)
    set_manager(m);
  else
    create_name();
}

// Units that still record this texture are emptied first, so no TexUnit keeps a pointer to it;
// Resource's destructor then leaves the manager.
Texture::~Texture() {
  leave_units();
  if (id) {
    GLuint name = id;
    glDeleteTextures(1, &name);
  }
}

// glCreateTextures makes the object for target at once, which the by-name calls need;
// glGenTextures only reserves a name, and the object is created on its first bind.
void Texture::create_name() {
  GLuint name = 0;
  if (dsa())
    glCreateTextures(target, 1, &name);
  else
    glGenTextures(1, &name);
  id = name;
}

// unbind_from empties that unit's record, so each pass removes one unit and find_unit returns null
// once no unit holds this texture.
void Texture::leave_units() const {
  while (TexUnit *unit = TexUnit::find_unit(this))
    unbind_from(unit->get_index());
}

void Texture::set_min_filter(TextureFilter f) {
  min_filter = f;
  update_parameter(MIN_FILTER);
}

void Texture::set_mag_filter(TextureFilter f) {
  mag_filter = f;
  update_parameter(MAG_FILTER);
}

// Magnification has no mipmap modes. For example, LINEAR_MIPMAP_NEAREST gives LINEAR
// magnification; only NEAREST stays nearest.
void Texture::set_filter(TextureFilter f) {
  set_min_filter(f);
  set_mag_filter(f == NEAREST ? NEAREST : LINEAR);
}

// The value is stored as given; send_parameters turns it into GL's maximum level, together with
// level_limit.
void Texture::set_mipmap_levels(unsigned n) {
  mipmap_levels = n;
  update_parameter(MIPMAP_LEVELS);
}

void Texture::set_max_anisotropy(float a) {
  // The negated test rejects NaN as well as values below 1. Exactly 1 needs no extension; without
  // the extension the value is stored and reported by the getter but never sent.
  if (!(a >= 1.0f))
    throw std::invalid_argument("Texture::set_max_anisotropy");
  if (a > 1.0f) {
    static Require anisotropic(EXT_texture_filter_anisotropic);
  }
  max_anisotropy = a;
  if (EXT_texture_filter_anisotropic)
    update_parameter(MAX_ANISOTROPY);
}

// R is set only where volume textures exist, so set_wrap works on contexts where set_wrap_r would
// fail its requirement.
void Texture::set_wrap(TextureWrap w) {
  set_wrap_s(w);
  set_wrap_t(w);
  if (EXT_texture3D) {
    wrap_r = w;
    update_parameter(WRAP_R);
  }
}

void Texture::set_wrap_s(TextureWrap w) {
  wrap_s = w;
  update_parameter(WRAP_S);
}

void Texture::set_wrap_t(TextureWrap w) {
  wrap_t = w;
  update_parameter(WRAP_T);
}

void Texture::set_wrap_r(TextureWrap w) {
  static Require texture3d(EXT_texture3D);
  wrap_r = w;
  update_parameter(WRAP_R);
}

void Texture::set_generate_mipmap(bool g) {
  // Only the path without framebuffer objects relies on GL_GENERATE_MIPMAP. With framebuffer
  // objects, auto_generate_mipmap regenerates through glGenerateMipmap, called from level_defined
  // after level 0 is uploaded.
  if (g && !EXT_framebuffer_object) {
    static Require generate(SGIS_generate_mipmap);
  }
  auto_gen_mipmap = g;
  // With framebuffer objects the kinds regenerate after their uploads.
  if (!EXT_framebuffer_object)
    update_parameter(GENERATE_MIPMAP);
}

void Texture::set_compare_enabled(bool c) {
  if (c) {
    static Require shadow(ARB_shadow);
  }
  compare = c;
  update_parameter(COMPARE);
}

void Texture::set_compare_func(Predicate f) {
  static Require shadow(ARB_shadow);
  compare_func = f;
  update_parameter(COMPARE_FUNC);
}

bool Texture::can_generate_mipmap() { return EXT_framebuffer_object || SGIS_generate_mipmap; }

// Without framebuffer objects GL regenerates by itself through the parameter, so nothing is done
// here. The form that is not by name acts on the texture bound to target on the active unit, so
// the caller must have this texture bound there.
void Texture::auto_generate_mipmap() {
  if (!EXT_framebuffer_object)
    return;
  if (dsa())
    glGenerateTextureMipmap(id);
  else
    glGenerateMipmap(target);
}

// Without direct state access, suppose the texture sits only on unit 3 while unit 0 is active:
// unit 3 is activated and stays active afterwards. A texture on no unit keeps its bits dirty until
// bind_to.
void Texture::update_parameter(unsigned mask) const {
  // Bits outside ALL_PARAMETERS are dropped, so dirty_params only ever holds known parameter bits.
  mask &= ALL_PARAMETERS;
  if (!mask)
    return;
  // Without a name there is nothing to send to; the first bind after the
  // name exists sends what waits.
  if (!id) {
    dirty_params |= mask;
    return;
  }
  if (!dsa()) {
    TexUnit &active = TexUnit::current();
    if (active.get_texture() != this) {
      TexUnit *unit = TexUnit::find_unit(this);
      if (!unit) {
        dirty_params |= mask;
        return;
      }
      unit->activate();
    }
  }
  send_parameters(mask);
}

void Texture::send_parameters(unsigned mask) const {
  // A parameter that the context doesn't know is left out: a full mask (after
  // a reload) holds every bit, supported or not.
  if (mask & MIN_FILTER)
    set_parameter_i(GL_TEXTURE_MIN_FILTER, min_filter);
  if (mask & MAG_FILTER)
    set_parameter_i(GL_TEXTURE_MAG_FILTER, mag_filter);
  if ((mask & MAX_ANISOTROPY) && EXT_texture_filter_anisotropic) {
    // Where anisotropic filtering costs far more than it gives, textures
    // are filtered plainly; the setting stays as made.
    const bool plain = max_anisotropy > 1.0f && is_anisotropy_slow();
    set_parameter_f(GL_TEXTURE_MAX_ANISOTROPY_EXT, plain ? 1.0f : max_anisotropy);
  }
  if (mask & WRAP_S)
    set_parameter_i(GL_TEXTURE_WRAP_S, wrap_s);
  if (mask & WRAP_T)
    set_parameter_i(GL_TEXTURE_WRAP_T, wrap_t);
  if ((mask & WRAP_R) && EXT_texture3D)
    set_parameter_i(GL_TEXTURE_WRAP_R, wrap_r);
  if ((mask & GENERATE_MIPMAP) && !EXT_framebuffer_object && SGIS_generate_mipmap)
    set_parameter_i(GL_GENERATE_MIPMAP, auto_gen_mipmap);
  if ((mask & COMPARE) && ARB_shadow)
    set_parameter_i(GL_TEXTURE_COMPARE_MODE, compare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
  if ((mask & COMPARE_FUNC) && ARB_shadow)
    set_parameter_i(GL_TEXTURE_COMPARE_FUNC, compare_func);
  // The row is taken from swizzle, so set_format must set swizzle before this bit is sent, and it
  // does.
  if ((mask & FORMAT_SWIZZLE) && ARB_texture_swizzle) {
    const GLint *row = swizzle_rows[swizzle];
    if (dsa())
      glTextureParameteriv(id, GL_TEXTURE_SWIZZLE_RGBA, row);
    else
      glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, row);
  }
  if (mask & MIPMAP_LEVELS) {
    // A count of n caps GL's maximum level at n - 1, and 0 starts from 1000. level_limit then caps
    // it further. For example, mipmap_levels 0 with level_limit 5 sends 4, and mipmap_levels 3
    // with level_limit 5 sends 2.
    unsigned last = mipmap_levels ? mipmap_levels - 1 : 1000;
    if (level_limit)
      last = std::min(last, level_limit - 1);
    set_parameter_i(GL_TEXTURE_MAX_LEVEL, static_cast<int>(last));
  }
}

void Texture::limit_levels(unsigned n) {
  // An unchanged limit returns early, so repeated calls from allocate_level send nothing.
  if (level_limit == n)
    return;
  level_limit = n;
  // A framebuffer checks the levels before the texture's next bind, so the
  // limit can't wait for it.
  if (id && !dsa()) {
    BindRestore<Texture> bind(*this);
    update_parameter(MIPMAP_LEVELS);
  } else
    update_parameter(MIPMAP_LEVELS);
}

void Texture::set_parameter_i(unsigned pname, int value) const {
  if (dsa())
    glTextureParameteri(id, pname, value);
  else
    glTexParameteri(target, pname, value);
}

void Texture::set_parameter_f(unsigned pname, float value) const {
  if (dsa())
    glTextureParameterf(id, pname, value);
  else
    glTexParameterf(target, pname, value);
}

void Texture::define_storage(const char *who, PixelFormat fmt, bool sized, unsigned full_levels, unsigned requested) {
  // levels is nonzero exactly when storage exists, and every storage call below checks it.
  if (levels)
    throw invalid_operation(who);
  if (!sized)
    throw std::invalid_argument(who);
  // The format is fixed before levels. If set_format throws, levels stays 0 and storage can still
  // be defined later.
  set_format(fmt);
  // A request longer than the chain is clamped. For example, with a full chain of 9, a request of
  // 12 gives 9, and a request of 0 also gives 9.
  levels = requested ? std::min(full_levels, requested) : full_levels;
}

void Texture::allocate_level(const char *who, unsigned level, const LevelLayout &layout,
                             const DefineEmptyLevel &define) {
  if (!levels)
    throw invalid_operation(who);
  if (level >= levels)
    throw std::invalid_argument(who);
  // Take 4 levels with whole_chain set and a request for level 2: levels 0 to 3 are each defined
  // unless their allocated bit is already set. If the full chain is 9, limit_levels(4) then caps
  // GL's maximum level at 3. A request for level 0, or whole_chain false, defines only that level.
  if (!ARB_texture_storage) {
    // GL takes a level past the base of a mutable texture (as a framebuffer
    // attachment) only when the texture is mipmap complete, so in a kind that
    // can be attached such a level brings every level of the storage with
    // it, as fixed storage would.
    bool chain = level && layout.whole_chain;
    PixelFormat base = get_storage_base_format();
    for (unsigned i = chain ? 0 : level; i < (chain ? levels : level + 1); ++i)
      if (!(allocated & (1u << i)))
        define(i, base, get_default_data_type(base));
    if (chain && levels < layout.full_levels)
      limit_levels(levels);
    return;
  }
  // Fixed storage is made once for every level and sets all their bits, so a set bit for the
  // requested level means the storage already exists.
  if (allocated & (1u << level))
    return;
  unsigned w = layout.width, h = layout.height, d = layout.depth;
  bool by_name = layout.by_name && dsa();
  // The guard exists only when storage is not made by name; its destructor puts unit 0 back when
  // the function returns.
  std::optional<BindRestore<Texture>> bind;
  if (!by_name)
    bind.emplace(*this);
  if (layout.dimensions == 1)
    by_name ? glTextureStorage1D(id, levels, format, w) : glTexStorage1D(target, levels, format, w);
  else if (layout.dimensions == 2)
    by_name ? glTextureStorage2D(id, levels, format, w, h) : glTexStorage2D(target, levels, format, w, h);
  else
    by_name ? glTextureStorage3D(id, levels, format, w, h, d) : glTexStorage3D(target, levels, format, w, h, d);
  // For example, 4 levels set bits 0 to 3 (0xF), so later calls for any of those levels return
  // early.
  allocated |= level_bits(levels);
}

PixelFormat Texture::get_raw_data_format(const char *who, const std::string &data, unsigned w, unsigned rows) const {
  if (!levels)
    throw invalid_operation(who);
  PixelFormat base = get_storage_base_format();
  // The data must cover everything the current pixel store reads for level 0 (see
  // get_unpack_size); surplus bytes are allowed.
  if (data.size() < get_unpack_size(w, rows, get_pixel_size(base)))
    throw incompatible_data(who);
  return base;
}

void Texture::level_defined(unsigned level, unsigned full_levels) {
  // After an upload to level 0 with regeneration on, the chain is filled, so the bits of every
  // level of the full chain are set too. An upload to any other level records only its own bit.
  allocated |= 1u << level;
  if (level == 0 && auto_gen_mipmap) {
    auto_generate_mipmap();
    allocated |= level_bits(full_levels);
  }
}

void Texture::set_format(PixelFormat fmt) {
  // Both the emulation tests and two_channels look at the storage format returned by
  // get_storage_pixelformat, not at the caller's fmt.
  fmt = get_storage_pixelformat(fmt);
  bool rg_swizzle = ARB_texture_rg && ARB_texture_swizzle;
  bool two_channels = fmt == LUMINANCE8_ALPHA8 || fmt == SLUMINANCE8_ALPHA8;
  // For example, LUMINANCE8 with red-green and swizzle support becomes R8 with R_TO_LUMINANCE, and
  // LUMINANCE8_ALPHA8 becomes RG8 with RG_TO_LUMINANCE_ALPHA.
  if (rg_swizzle && (fmt == LUMINANCE8 || fmt == LUMINANCE8_ALPHA8)) {
    require_pixelformat(two_channels ? RG8 : R8);
    format = two_channels ? RG8 : R8;
    swizzle = two_channels ? RG_TO_LUMINANCE_ALPHA : R_TO_LUMINANCE;
    update_parameter(FORMAT_SWIZZLE);
    return;
  }
  if ((fmt == SLUMINANCE8 || fmt == SLUMINANCE8_ALPHA8) && rg_swizzle) {
    // Linear red storage would lose the sRGB decoding. Luminance goes to sRGB
    // red storage where the context has it; with alpha, sRGB red-green storage
    // would decode the alpha too, and a core context has no way to unpack two
    // channels into red and alpha of sRGB colour storage, so only GL's own
    // sRGB luminance serves, which the compatibility profile alone keeps.
    if (!two_channels && is_supported("GL_EXT_texture_sRGB_R8")) {
      format = SR8;
      swizzle = R_TO_LUMINANCE;
      update_parameter(FORMAT_SWIZZLE);
      return;
    }
    // In a compatibility profile control falls through, and GL's own sRGB luminance format is kept
    // without a swizzle.
    if (!is_compatibility_profile())
      throw unsupported_extension(two_channels ? SRGB_LUMINANCE_ALPHA_MISSING : SRGB_LUMINANCE_MISSING);
  }
  // Every path that does not return above ends here, which clears any swizzle left from an earlier
  // format.
  require_pixelformat(fmt);
  format = fmt;
  swizzle = NO_SWIZZLE;
}

PixelFormat Texture::get_upload_format(PixelFormat fmt) const {
  // Luminance data follows the storage. For example, LUMINANCE data for R8 storage with
  // R_TO_LUMINANCE is handed over as RED; without emulation it takes the storage's own base
  // format. Other formats pass through unchanged.
  if (fmt == LUMINANCE || fmt == LUMINANCE_ALPHA) {
    if (swizzle == R_TO_LUMINANCE)
      return RED;
    if (swizzle == RG_TO_LUMINANCE_ALPHA)
      return RG;
    return get_base_pixelformat(format);
  }
  return fmt;
}

PixelFormat Texture::get_storage_base_format() const {
  if (swizzle == R_TO_LUMINANCE)
    return RED;
  if (swizzle == RG_TO_LUMINANCE_ALPHA)
    return RG;
  return get_base_pixelformat(format);
}

// Matches get_storage_base_format: emulated storage is 1 or 2 bytes per pixel whatever format
// holds.
unsigned Texture::get_storage_pixel_size() const {
  if (swizzle == R_TO_LUMINANCE)
    return 1;
  if (swizzle == RG_TO_LUMINANCE_ALPHA)
    return 2;
  return get_pixel_size(format);
}

void Texture::bind_to(unsigned unit, bool legacy) const {
  // A texture without a name asks its manager to load it first. If it still has none, the unit is
  // emptied, so nothing stale stays bound where this texture was wanted.
  if (!id) {
    if (manager)
      manager->resource_used(*this);
    if (!id) {
      unbind_from(unit);
      return;
    }
  }
  // Only targets whose enum value is below GL_TEXTURE_1D_ARRAY take a fixed-function enable; array
  // targets and later ones never do.
  bool flag = legacy && target < GL_TEXTURE_1D_ARRAY;
  TexUnit &u = TexUnit::get_unit(unit);
  const Texture *previous = u.get_texture();
  bool previous_legacy = u.is_legacy_bound();
  // set_texture returning false means the unit record did not change, so a repeated bind makes no
  // GL call and sends no dirty parameters.
  if (!u.set_texture(this, flag))
    return;
  if (manager)
    manager->resource_used(*this);
  bool enabled = u.is_legacy_bound();
  // glBindTextureUnit cannot switch a fixed-function target on or off, so the by-name path is
  // taken only when neither the old nor the new binding is legacy.
  if (dsa() && !previous_legacy && !enabled)
    glBindTextureUnit(unit, id);
  else {
    u.activate();
    // A target switched on for the previous texture goes off unless this
    // binding keeps it on; this one's goes on unless it already is.
    if (previous_legacy && (previous->target != target || !enabled))
      glDisable(previous->target);
    if (enabled && !(previous_legacy && previous->target == target))
      glEnable(target);
    glBindTexture(target, id);
  }
  // The mask is cleared before the update so the update starts from a clean state. The texture is
  // now on the active unit, or direct state access is in use, so update_parameter sends the bits
  // at once.
  if (dirty_params) {
    unsigned mask = dirty_params;
    dirty_params = 0;
    update_parameter(mask);
  }
}

void Texture::unbind_from(unsigned unit) {
  TexUnit &u = TexUnit::get_unit(unit);
  // The record is read before set_texture empties it; the GL target unbound, and any one disabled,
  // is that of the texture the unit recorded.
  const Texture *previous = u.get_texture();
  bool previous_legacy = u.is_legacy_bound();
  if (!u.set_texture(nullptr, true))
    return;
  if (dsa() && !previous_legacy)
    glBindTextureUnit(unit, 0);
  else {
    u.activate();
    glBindTexture(previous->target, 0);
    if (previous_legacy)
      glDisable(previous->target);
  }
}

const Texture *Texture::get_bound(unsigned unit) { return TexUnit::get_unit(unit).get_texture(); }

void Texture::load_image(const std::string &filename, bool srgb) {
  Graphics::Image img;
  img.load_file(filename);
  image(img, srgb);
}

Texture::Loader::Loader(Texture &t) : DataFile::CollectionObjectLoader<Texture>(t) { init(); }

Texture::Loader::Loader(Texture &t, DataFile::Collection &c) : DataFile::CollectionObjectLoader<Texture>(t, c) {
  init();
}

void Texture::Loader::init() {
  // srgb is read from the collection before any keyword is registered, so every image statement
  // sees the same setting.
  srgb = TextureSettings::srgb_conversion_of(coll);
  add("external_image", &Loader::external_image);
  add("filter", &Loader::filter);
  add("generate_mipmap", &Loader::generate_mipmap);
  add("image_data", &Loader::image_data);
  add("mag_filter", &Loader::mag_filter);
  add("max_anisotropy", &Loader::max_anisotropy);
  add("min_filter", &Loader::min_filter);
  add("mipmap_levels", &Loader::mipmap_levels);
  add("wrap", &Loader::wrap);
  add("wrap_r", &Loader::wrap_r);
  add("wrap_s", &Loader::wrap_s);
  add("wrap_t", &Loader::wrap_t);
}

void Texture::Loader::read_external_image(const std::string &name, const std::type_info &kind,
                                          Graphics::Image &img) const {
  if (!coll)
    throw DataFile::no_collection(kind);
  // The unique_ptr closes the file on every exit, including the rethrow below.
  std::unique_ptr<IO::Seekable> io(coll->open_raw(name));
  if (!io)
    throw IO::file_not_found(name);
  // The statement names the item file; a picture that fails to decode
  // (cut short, too large) is named too, as a picture item of its own is.
  try {
    img.load_io(*io);
  } catch (std::exception &e) {
    // The error is tagged with the source name, and the bare throw rethrows the same object, so
    // its dynamic type reaches the caller unchanged.
    DataFile::name_source_in_error(e, coll->get_source_name(name));
    throw;
  }
}

void Texture::Loader::read_image_data(const std::string &data, Graphics::Image &img) {
  IO::Memory io(data.data(), static_cast<unsigned>(data.size()));
  img.load_io(io);
}

void Texture::Loader::external_image(const std::string &name) {
  Graphics::Image img;
  read_external_image(name, typeid(Texture), img);
  obj.image(img, srgb && is_colour_layout(img.get_format()));
}

void Texture::Loader::filter(TextureFilter f) { obj.set_filter(f); }

void Texture::Loader::generate_mipmap(bool g) { obj.set_generate_mipmap(g); }

void Texture::Loader::image_data(const std::string &data) {
  Graphics::Image img;
  read_image_data(data, img);
  obj.image(img, srgb && is_colour_layout(img.get_format()));
}

void Texture::Loader::mag_filter(TextureFilter f) { obj.set_mag_filter(f); }

void Texture::Loader::max_anisotropy(float a) { obj.set_max_anisotropy(a); }

void Texture::Loader::min_filter(TextureFilter f) { obj.set_min_filter(f); }

void Texture::Loader::mipmap_levels(unsigned n) { obj.set_mipmap_levels(n); }

void Texture::Loader::wrap(TextureWrap w) { obj.set_wrap(w); }

void Texture::Loader::wrap_r(TextureWrap w) { obj.set_wrap_r(w); }

void Texture::Loader::wrap_s(TextureWrap w) { obj.set_wrap_s(w); }

void Texture::Loader::wrap_t(TextureWrap w) { obj.set_wrap_t(w); }

BindRestore<Texture>::BindRestore(const Texture &tex) {
  // Unit 0's state is saved only when this texture is not already there; armed tells the
  // destructor to put it back. Unit 0 is activated in both cases, because uploads that are not by
  // name act on the active unit.
  TexUnit &unit = TexUnit::get_unit(0);
  if (unit.get_texture() != &tex) {
    previous = unit.get_texture();
    previous_legacy = unit.is_legacy_bound();
    armed = true;
    // Not enabled for fixed-function texturing: the binding is only there for
    // the upload.
    tex.bind_to(0, false);
  }
  unit.activate();
}

BindRestore<Texture>::~BindRestore() {
  // The previous texture is rebound with its legacy flag, so a fixed-function enable it had comes
  // back; a unit 0 that was empty is emptied again.
  if (!armed)
    return;
  if (previous)
    previous->bind_to(0, previous_legacy);
  else
    Texture::unbind_from(0);
}

ScopedBind<Texture>::ScopedBind(const Texture *tex, unsigned u) : unit(u) {
  // legacy is passed as true, so the target is enabled in a fixed-function stage where the kind
  // allows it.
  if (tex) {
    tex->bind_to(unit, true);
    armed = true;
  } else
    Texture::unbind_from(unit);
}

ScopedBind<Texture>::~ScopedBind() {
  // Only a unit this guard bound is emptied; with null the constructor has already emptied it.
  if (armed)
    Texture::unbind_from(unit);
}

std::size_t get_unpack_size(unsigned w, unsigned h, unsigned pixel_size) {
  // Take row length 0, alignment 4 and no skips: w 10, h 2 and 3-byte pixels give a row of 30
  // bytes rounded up to 32, so 1 * 32 + 10 * 3 = 62 bytes. The last row is counted without its
  // padding.
  if (!w || !h)
    return 0;
  const PixelStore &store = *PixelStore::current();
  std::size_t skip_pixels = 0, skip_rows = 0;
  // The store's origin has no getters; only a store other than GL's initial
  // one can have moved it.
  if (&store != &PixelStore::default_object()) {
    skip_pixels = static_cast<std::size_t>(get_i(GL_UNPACK_SKIP_PIXELS));
    skip_rows = static_cast<std::size_t>(get_i(GL_UNPACK_SKIP_ROWS));
  }
  // A row length of 0 means rows are w pixels long, and an alignment of 0 or less counts as 1.
  std::size_t row_pixels = store.get_row_length() > 0 ? static_cast<std::size_t>(store.get_row_length()) : w;
  std::size_t alignment = store.get_alignment() > 0 ? static_cast<std::size_t>(store.get_alignment()) : 1;
  std::size_t row = (row_pixels * pixel_size + alignment - 1) / alignment * alignment;
  return (skip_rows + h - 1) * row + (skip_pixels + w) * pixel_size;
}

} // namespace GL
} // namespace Kvt
