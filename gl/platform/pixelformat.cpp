/*
 * Describes GL pixel formats through one table, formats, which gives each known format its name,
 * its unsized form, its sRGB-free base, its component count and its bytes per component. Every
 * lookup goes through find, a linear scan of that table. A value missing from the table gets a
 * per-function fallback: it is passed through, counted as 0, or rejected with
 * std::invalid_argument. Sized forms are picked by family and byte size, and the 32-bit depth form
 * asks the current context whether it has float depth buffers. require_pixelformat turns each
 * format into the extensions it needs, and the stream operators give the text form.
 */
#include "gl/platform/pixelformat.h"

#include "core/enumtext.h"
#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <cstring>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// For an unsized row, unsized is the format itself; for a sized row it is the family, and base
// drops the sRGB side too, so SRGB8 has unsized SRGB and base RGB.
struct FormatInfo {
  PixelFormat fmt;
  const char *name;
  PixelFormat unsized;
  PixelFormat base;
  unsigned components;
  unsigned component_size; // 0 for unsized formats
};

// The fourteen unsized rows carry component_size 0, and operator>> uses that 0 to tell them from
// the sized rows; each fmt appears once, so find has at most one match.
const FormatInfo formats[] = {
    {STENCIL_INDEX, "STENCIL_INDEX", STENCIL_INDEX, STENCIL_INDEX, 1, 0},
    {DEPTH_COMPONENT, "DEPTH_COMPONENT", DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 0},
    {RED, "RED", RED, RED, 1, 0},
    {RGB, "RGB", RGB, RGB, 3, 0},
    {RGBA, "RGBA", RGBA, RGBA, 4, 0},
    {LUMINANCE, "LUMINANCE", LUMINANCE, LUMINANCE, 1, 0},
    {LUMINANCE_ALPHA, "LUMINANCE_ALPHA", LUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 0},
    {BGR, "BGR", BGR, BGR, 3, 0},
    {BGRA, "BGRA", BGRA, BGRA, 4, 0},
    {RG, "RG", RG, RG, 2, 0},
    {SRGB, "SRGB", SRGB, RGB, 3, 0},
    {SRGB_ALPHA, "SRGB_ALPHA", SRGB_ALPHA, RGBA, 4, 0},
    {SLUMINANCE_ALPHA, "SLUMINANCE_ALPHA", SLUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 0},
    {SLUMINANCE, "SLUMINANCE", SLUMINANCE, LUMINANCE, 1, 0},

    {R8, "R8", RED, RED, 1, 1},
    {R16F, "R16F", RED, RED, 1, 2},
    {R32F, "R32F", RED, RED, 1, 4},
    {RG8, "RG8", RG, RG, 2, 1},
    {RG16F, "RG16F", RG, RG, 2, 2},
    {RG32F, "RG32F", RG, RG, 2, 4},
    {RGB8, "RGB8", RGB, RGB, 3, 1},
    {RGB16F, "RGB16F", RGB, RGB, 3, 2},
    {RGB32F, "RGB32F", RGB, RGB, 3, 4},
    {RGBA8, "RGBA8", RGBA, RGBA, 4, 1},
    {RGBA16F, "RGBA16F", RGBA, RGBA, 4, 2},
    {RGBA32F, "RGBA32F", RGBA, RGBA, 4, 4},
    {LUMINANCE8, "LUMINANCE8", LUMINANCE, LUMINANCE, 1, 1},
    {LUMINANCE8_ALPHA8, "LUMINANCE8_ALPHA8", LUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 1},
    {SRGB8, "SRGB8", SRGB, RGB, 3, 1},
    {SRGB8_ALPHA8, "SRGB8_ALPHA8", SRGB_ALPHA, RGBA, 4, 1},
    {SLUMINANCE8, "SLUMINANCE8", SLUMINANCE, LUMINANCE, 1, 1},
    {SLUMINANCE8_ALPHA8, "SLUMINANCE8_ALPHA8", SLUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 1},
    {DEPTH_COMPONENT16, "DEPTH_COMPONENT16", DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 2},
    {DEPTH_COMPONENT24, "DEPTH_COMPONENT24", DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 3},
    {DEPTH_COMPONENT32, "DEPTH_COMPONENT32", DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 4},
    {DEPTH_COMPONENT32F, "DEPTH_COMPONENT32F", DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 4},
};

// Returns null for any value outside the table, such as a compressed format held in the enum.
const FormatInfo *find(PixelFormat fmt) {
  for (const FormatInfo &info : formats)
    if (info.fmt == fmt)
      return &info;
  return nullptr;
}

// The float format where the context has ARB_depth_buffer_float, else the fixed-point 32-bit one.
PixelFormat depth32() {
  return ARB_depth_buffer_float ? DEPTH_COMPONENT32F : DEPTH_COMPONENT32;
}

// Every failure path of get_sized_pixelformat ends here, so callers see one std::invalid_argument
// message whatever the cause.
[[noreturn]] void no_sized_form() { throw std::invalid_argument("get_sized_pixelformat"); }

// One function-local static per feature, so that a failed requirement is
// checked again on the next call rather than remembered.
void require_depth_texture() { static Require req(ARB_depth_texture); }
void require_required_internalformat() { static Require req(OES_required_internalformat); }
void require_texture_rg() { static Require req(ARB_texture_rg); }
void require_texture_float() { static Require req(ARB_texture_float); }

} // namespace

// The padding byte of RGBX and BGRX is uploaded as a fourth component, and the byte order of the
// data is kept.
PixelFormat pixelformat_from_graphics(Graphics::PixelFormat layout) {
  switch (layout) {
  case Graphics::LUMINANCE: return LUMINANCE;
  case Graphics::LUMINANCE_ALPHA: return LUMINANCE_ALPHA;
  case Graphics::RGB: return RGB;
  case Graphics::RGBA: return RGBA;
  case Graphics::RGBX: return RGBA;
  case Graphics::BGR: return BGR;
  case Graphics::BGRA: return BGRA;
  case Graphics::BGRX: return BGRA;
  // COLOR_INDEX, like any value outside the enum, falls through to the throw below.
  case Graphics::COLOR_INDEX: break;
  }
  throw std::invalid_argument("pixelformat_from_graphics");
}

// Storage ignores component order and padding: all four three-byte layouts map to RGB or SRGB, and
// both alpha layouts map to RGBA or SRGB_ALPHA.
PixelFormat pixelformat_from_graphics(Graphics::PixelFormat layout, bool srgb) {
  switch (layout) {
  case Graphics::LUMINANCE: return srgb ? SLUMINANCE : LUMINANCE;
  case Graphics::LUMINANCE_ALPHA: return srgb ? SLUMINANCE_ALPHA : LUMINANCE_ALPHA;
  case Graphics::RGB:
  case Graphics::RGBX:
  case Graphics::BGR:
  case Graphics::BGRX: return srgb ? SRGB : RGB;
  case Graphics::RGBA:
  case Graphics::BGRA: return srgb ? SRGB_ALPHA : RGBA;
  case Graphics::COLOR_INDEX: break;
  }
  throw std::invalid_argument("pixelformat_from_graphics");
}

// Every layout other than the two grey ones counts as colour, COLOR_INDEX included.
bool is_colour_layout(Graphics::PixelFormat layout) {
  return layout != Graphics::LUMINANCE && layout != Graphics::LUMINANCE_ALPHA;
}

// Unknown formats come back unchanged, so a compressed value passes through.
PixelFormat get_base_pixelformat(PixelFormat fmt) {
  const FormatInfo *info = find(fmt);
  return info ? info->base : fmt;
}

PixelFormat get_unsized_pixelformat(PixelFormat fmt) {
  const FormatInfo *info = find(fmt);
  return info ? info->unsized : fmt;
}

// A sized input maps within its own family: for example, (SRGB8_ALPHA8, 1) finds unsized
// SRGB_ALPHA, matches that family and returns SRGB8_ALPHA8.
PixelFormat get_sized_pixelformat(PixelFormat fmt, unsigned component_size) {
  if (component_size < 1 || component_size > 4)
    no_sized_form();
  const FormatInfo *info = find(fmt);
  if (!info)
    no_sized_form();
  // Index 0..3 by bytes per component; 0 where the family has no such size.
  static const struct {
    PixelFormat unsized;
    // Families listed with a single format have their other slots zero-initialised, so sizes 2 to
    // 4 throw for grey and sRGB formats.
    PixelFormat sized[4];
  } families[] = {
      {RED, {R8, R16F, PixelFormat(0), R32F}},
      {RG, {RG8, RG16F, PixelFormat(0), RG32F}},
      {RGB, {RGB8, RGB16F, PixelFormat(0), RGB32F}},
      {RGBA, {RGBA8, RGBA16F, PixelFormat(0), RGBA32F}},
      {LUMINANCE, {LUMINANCE8}},
      {LUMINANCE_ALPHA, {LUMINANCE8_ALPHA8}},
      {SRGB, {SRGB8}},
      {SRGB_ALPHA, {SRGB8_ALPHA8}},
      {SLUMINANCE, {SLUMINANCE8}},
      {SLUMINANCE_ALPHA, {SLUMINANCE8_ALPHA8}},
  };
  // Depth has no 1-byte form, so size 1 throws, and size 4 follows depth32.
  if (info->unsized == DEPTH_COMPONENT) {
    switch (component_size) {
    case 2: return DEPTH_COMPONENT16;
    case 3: return DEPTH_COMPONENT24;
    case 4: return depth32();
    default: no_sized_form();
    }
  }
  // STENCIL_INDEX, BGR and BGRA match no family and reach the throw after the loop.
  for (const auto &family : families)
    if (family.unsized == info->unsized) {
      // The index is the size minus one: RGB with 2 picks RGB16F, while RGB with 3 lands on the
      // zero slot and throws.
      PixelFormat sized = family.sized[component_size - 1];
      if (!sized)
        no_sized_form();
      return sized;
    }
  no_sized_form();
}

// Depth goes straight to its 32-bit form; every other format asks for 1 byte, which throws for
// stencil, BGR and BGRA.
PixelFormat get_sized_pixelformat(PixelFormat fmt) {
  const FormatInfo *info = find(fmt);
  if (!info)
    no_sized_form();
  if (info->unsized == DEPTH_COMPONENT)
    return depth32();
  return get_sized_pixelformat(fmt, 1);
}

// These are exactly the families of the table in get_sized_pixelformat plus DEPTH_COMPONENT; sized
// formats, STENCIL_INDEX, BGR and BGRA answer false.
bool has_sized_form(PixelFormat fmt) {
  switch (fmt) {
  case RED:
  case RG:
  case RGB:
  case RGBA:
  case LUMINANCE:
  case LUMINANCE_ALPHA:
  case SRGB:
  case SRGB_ALPHA:
  case SLUMINANCE:
  case SLUMINANCE_ALPHA:
  case DEPTH_COMPONENT: return true;
  default: return false;
  }
}

// has_sized_form is tested first, so the extension is consulted only for formats that could
// change.
PixelFormat get_storage_pixelformat(PixelFormat fmt) {
  return has_sized_form(fmt) && OES_required_internalformat ? get_sized_pixelformat(fmt) : fmt;
}

// Float formats and formats already in sRGB form are returned unchanged.
PixelFormat get_srgb_pixelformat(PixelFormat fmt) {
  switch (fmt) {
  case RGB: return SRGB;
  case RGBA: return SRGB_ALPHA;
  case LUMINANCE: return SLUMINANCE;
  case LUMINANCE_ALPHA: return SLUMINANCE_ALPHA;
  case RGB8: return SRGB8;
  case RGBA8: return SRGB8_ALPHA8;
  case LUMINANCE8: return SLUMINANCE8;
  case LUMINANCE8_ALPHA8: return SLUMINANCE8_ALPHA8;
  default: return fmt;
  }
}

// Unknown formats throw here instead of reporting a count.
unsigned get_component_count(PixelFormat fmt) {
  const FormatInfo *info = find(fmt);
  if (!info)
    throw std::invalid_argument("get_component_count");
  return info->components;
}

// Unlike get_component_count this never throws; unsized and unknown formats both give 0.
unsigned get_component_size(PixelFormat fmt) {
  const FormatInfo *info = find(fmt);
  return info ? info->component_size : 0;
}

// Example: RGB16F gives 3 × 2 = 6 bytes, unsized RGB gives 3 × 1 = 3, and DEPTH_COMPONENT24 gives
// 1 × 3 = 3.
unsigned get_pixel_size(PixelFormat fmt) {
  const FormatInfo *info = find(fmt);
  if (!info)
    throw std::invalid_argument("get_component_count");
  return info->components * (info->component_size ? info->component_size : 1);
}

void require_pixelformat(PixelFormat fmt) {
  switch (fmt) {
  case STENCIL_INDEX: {
    static Require req(OES_texture_stencil8);
    break;
  }
  // Unsized depth needs only depth textures; the sized depth formats below also need sized storage
  // formats.
  case DEPTH_COMPONENT: require_depth_texture(); break;
  case DEPTH_COMPONENT16:
  case DEPTH_COMPONENT24:
  case DEPTH_COMPONENT32:
    require_depth_texture();
    require_required_internalformat();
    break;
  case DEPTH_COMPONENT32F: {
    static Require req(ARB_depth_buffer_float);
    break;
  }
  case RED:
  case RG:
  case R8:
  case RG8: require_texture_rg(); break;
  // The one- and two-component float formats need both RG and float textures, while the RGB and
  // RGBA float formats need only float textures.
  case R16F:
  case R32F:
  case RG16F:
  case RG32F:
    require_texture_rg();
    require_texture_float();
    break;
  case RGB16F:
  case RGB32F:
  case RGBA16F:
  case RGBA32F: require_texture_float(); break;
  case RGB8:
  case RGBA8: require_required_internalformat(); break;
  case BGR:
  case BGRA: {
    static Require req(EXT_bgra);
    break;
  }
  case SRGB:
  case SRGB8:
  case SRGB_ALPHA:
  case SRGB8_ALPHA8:
  case SLUMINANCE:
  case SLUMINANCE8:
  case SLUMINANCE_ALPHA:
  case SLUMINANCE8_ALPHA8: {
    static Require req(EXT_texture_sRGB);
    break;
  }
  // Core formats require nothing.
  case RGB:
  case RGBA:
  case LUMINANCE:
  case LUMINANCE_ALPHA:
  case LUMINANCE8:
  case LUMINANCE8_ALPHA8: break;
  }
}

void operator<<(LexicalConverter &conv, PixelFormat fmt) {
  if (const FormatInfo *info = find(fmt))
    conv.set_result(info->name);
  else
    conv.set_result(format("PixelFormat(%#x)", static_cast<unsigned>(fmt)));
}

// A name found in a sized row is refused through its nonzero component_size, with the same error
// as an unknown name.
void operator>>(const LexicalConverter &conv, PixelFormat &fmt) {
  // The sized formats' names are written but never read.
  const std::string &text = conv.get();
  const FormatInfo *info = find_enum_name(formats, text);
  if (!info || info->component_size)
    throw_enum_conversion_error(text, "PixelFormat");
  fmt = info->fmt;
}

} // namespace GL
} // namespace Kvt
