#include "gl/platform/pixelformat.h"

#include "gl/platform/extensions.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

struct FormatInfo {
  PixelFormat format;
  PixelFormat unsized;
  PixelFormat base;
  unsigned components;
  unsigned component_size; // 0: unsized
};

const FormatInfo formats[] = {
    {STENCIL_INDEX, STENCIL_INDEX, STENCIL_INDEX, 1, 0},
    {DEPTH_COMPONENT, DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 0},
    {RED, RED, RED, 1, 0},
    {RGB, RGB, RGB, 3, 0},
    {RGBA, RGBA, RGBA, 4, 0},
    {LUMINANCE, LUMINANCE, LUMINANCE, 1, 0},
    {LUMINANCE_ALPHA, LUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 0},
    {BGR, BGR, BGR, 3, 0},
    {BGRA, BGRA, BGRA, 4, 0},
    {RG, RG, RG, 2, 0},
    {SRGB, SRGB, RGB, 3, 0},
    {SRGB_ALPHA, SRGB_ALPHA, RGBA, 4, 0},
    {SLUMINANCE_ALPHA, SLUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 0},
    {SLUMINANCE, SLUMINANCE, LUMINANCE, 1, 0},
    {R8, RED, RED, 1, 1},
    {R16F, RED, RED, 1, 2},
    {R32F, RED, RED, 1, 4},
    {RG8, RG, RG, 2, 1},
    {RG16F, RG, RG, 2, 2},
    {RG32F, RG, RG, 2, 4},
    {RGB8, RGB, RGB, 3, 1},
    {RGB16F, RGB, RGB, 3, 2},
    {RGB32F, RGB, RGB, 3, 4},
    {RGBA8, RGBA, RGBA, 4, 1},
    {RGBA16F, RGBA, RGBA, 4, 2},
    {RGBA32F, RGBA, RGBA, 4, 4},
    {LUMINANCE8, LUMINANCE, LUMINANCE, 1, 1},
    {LUMINANCE8_ALPHA8, LUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 1},
    {SRGB8, SRGB, RGB, 3, 1},
    {SRGB8_ALPHA8, SRGB_ALPHA, RGBA, 4, 1},
    {SLUMINANCE8, SLUMINANCE, LUMINANCE, 1, 1},
    {SLUMINANCE8_ALPHA8, SLUMINANCE_ALPHA, LUMINANCE_ALPHA, 2, 1},
    {DEPTH_COMPONENT16, DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 2},
    {DEPTH_COMPONENT24, DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 3},
    {DEPTH_COMPONENT32, DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 4},
    {DEPTH_COMPONENT32F, DEPTH_COMPONENT, DEPTH_COMPONENT, 1, 4},
};

const FormatInfo *find(PixelFormat fmt) {
  for (const FormatInfo &f : formats)
    if (f.format == fmt)
      return &f;
  return nullptr;
}

[[noreturn]] void no_sized_form() {
  throw std::invalid_argument("get_sized_pixelformat");
}

PixelFormat depth32() {
  return ARB_depth_buffer_float ? DEPTH_COMPONENT32F : DEPTH_COMPONENT32;
}

} // namespace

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
  default: throw std::invalid_argument("pixelformat_from_graphics");
  }
}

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
  default: throw std::invalid_argument("pixelformat_from_graphics");
  }
}

PixelFormat get_base_pixelformat(PixelFormat fmt) {
  const FormatInfo *f = find(fmt);
  return f ? f->base : fmt;
}

PixelFormat get_unsized_pixelformat(PixelFormat fmt) {
  const FormatInfo *f = find(fmt);
  return f ? f->unsized : fmt;
}

PixelFormat get_sized_pixelformat(PixelFormat fmt, unsigned size) {
  if (size < 1 || size > 4 || !find(fmt))
    no_sized_form();
  static const PixelFormat float_forms[][4] = {
      {RED, R8, R16F, R32F}, {RG, RG8, RG16F, RG32F}, {RGB, RGB8, RGB16F, RGB32F}, {RGBA, RGBA8, RGBA16F, RGBA32F}};
  static const PixelFormat byte_forms[][2] = {{LUMINANCE, LUMINANCE8},
                                              {LUMINANCE_ALPHA, LUMINANCE8_ALPHA8},
                                              {SRGB, SRGB8},
                                              {SRGB_ALPHA, SRGB8_ALPHA8},
                                              {SLUMINANCE, SLUMINANCE8},
                                              {SLUMINANCE_ALPHA, SLUMINANCE8_ALPHA8}};
  PixelFormat unsized = get_unsized_pixelformat(fmt);
  for (const auto &row : float_forms)
    if (row[0] == unsized) {
      if (size == 3)
        no_sized_form();
      return row[size == 4 ? 3 : size];
    }
  for (const auto &row : byte_forms)
    if (row[0] == unsized) {
      if (size != 1)
        no_sized_form();
      return row[1];
    }
  if (unsized == DEPTH_COMPONENT) {
    switch (size) {
    case 2: return DEPTH_COMPONENT16;
    case 3: return DEPTH_COMPONENT24;
    case 4: return depth32();
    }
  }
  no_sized_form();
}

PixelFormat get_sized_pixelformat(PixelFormat fmt) {
  if (get_unsized_pixelformat(fmt) == DEPTH_COMPONENT)
    return depth32();
  return get_sized_pixelformat(fmt, 1);
}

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

unsigned get_component_count(PixelFormat fmt) {
  const FormatInfo *f = find(fmt);
  if (!f)
    throw std::invalid_argument("get_component_count");
  return f->components;
}

unsigned get_component_size(PixelFormat fmt) {
  const FormatInfo *f = find(fmt);
  return f ? f->component_size : 0;
}

unsigned get_pixel_size(PixelFormat fmt) {
  unsigned size = get_component_size(fmt);
  return get_component_count(fmt) * (size ? size : 1);
}

void require_pixelformat(PixelFormat fmt) {
  switch (fmt) {
  case STENCIL_INDEX: {
    static Require r(OES_texture_stencil8);
    break;
  }
  case DEPTH_COMPONENT: {
    static Require r(ARB_depth_texture);
    break;
  }
  case DEPTH_COMPONENT16:
  case DEPTH_COMPONENT24:
  case DEPTH_COMPONENT32: {
    static Require r1(ARB_depth_texture);
    static Require r2(OES_required_internalformat);
    break;
  }
  case DEPTH_COMPONENT32F: {
    static Require r(ARB_depth_buffer_float);
    break;
  }
  case RED:
  case RG:
  case R8:
  case RG8: {
    static Require r(ARB_texture_rg);
    break;
  }
  case R16F:
  case R32F:
  case RG16F:
  case RG32F: {
    static Require r1(ARB_texture_rg);
    static Require r2(ARB_texture_float);
    break;
  }
  case RGB16F:
  case RGB32F:
  case RGBA16F:
  case RGBA32F: {
    static Require r(ARB_texture_float);
    break;
  }
  case RGB8:
  case RGBA8: {
    static Require r(OES_required_internalformat);
    break;
  }
  case BGR:
  case BGRA: {
    static Require r(EXT_bgra);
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
    static Require r(EXT_texture_sRGB);
    break;
  }
  default: break;
  }
}

void operator>>(const LexicalConverter &conv, PixelFormat &fmt) {
  static const struct {
    const char *name;
    PixelFormat format;
  } names[] = {{"STENCIL_INDEX", STENCIL_INDEX}, {"DEPTH_COMPONENT", DEPTH_COMPONENT},
               {"RED", RED},
               {"RG", RG},
               {"RGB", RGB},
               {"RGBA", RGBA},
               {"BGR", BGR},
               {"BGRA", BGRA},
               {"SRGB", SRGB},
               {"SRGB_ALPHA", SRGB_ALPHA},
               {"LUMINANCE", LUMINANCE},
               {"LUMINANCE_ALPHA", LUMINANCE_ALPHA},
               {"SLUMINANCE", SLUMINANCE},
               {"SLUMINANCE_ALPHA", SLUMINANCE_ALPHA}};
  const std::string &text = conv.get();
  for (const auto &n : names)
    if (text == n.name) {
      fmt = n.format;
      return;
    }
  throw lexical_error(format("conversion of '%s' to PixelFormat", text));
}

} // namespace GL
} // namespace Kvt
