#ifndef KVT_GL_PLATFORM_PIXELFORMAT_H
#define KVT_GL_PLATFORM_PIXELFORMAT_H

#include "graphics/image.h"

namespace Kvt {

class LexicalConverter;

namespace GL {

// GL pixel formats, unsized and sized, with GL's values. The same values are
// the storage format of textures and renderbuffers and the format of pixel
// data handed to uploads.
enum PixelFormat {
  STENCIL_INDEX = 0x1901,
  DEPTH_COMPONENT = 0x1902,
  RED = 0x1903,
  RGB = 0x1907,
  RGBA = 0x1908,
  LUMINANCE = 0x1909,
  LUMINANCE_ALPHA = 0x190A,
  BGR = 0x80E0,
  BGRA = 0x80E1,
  RG = 0x8227,
  SRGB = 0x8C40,
  SRGB_ALPHA = 0x8C42,
  SLUMINANCE_ALPHA = 0x8C44,
  SLUMINANCE = 0x8C46,

  R8 = 0x8229,
  R16F = 0x822D,
  R32F = 0x822E,
  RG8 = 0x822B,
  RG16F = 0x822F,
  RG32F = 0x8230,
  RGB8 = 0x8051,
  RGB16F = 0x881B,
  RGB32F = 0x8815,
  RGBA8 = 0x8058,
  RGBA16F = 0x881A,
  RGBA32F = 0x8814,
  LUMINANCE8 = 0x8040,
  LUMINANCE8_ALPHA8 = 0x8045,
  SRGB8 = 0x8C41,
  SRGB8_ALPHA8 = 0x8C43,
  SLUMINANCE8 = 0x8C47,
  SLUMINANCE8_ALPHA8 = 0x8C45,
  DEPTH_COMPONENT16 = 0x81A5,
  DEPTH_COMPONENT24 = 0x81A6,
  DEPTH_COMPONENT32 = 0x81A7,
  DEPTH_COMPONENT32F = 0x8CAC
};

// GL component types, passed to GL unchanged.
enum DataType { UNSIGNED_BYTE = 0x1401, UNSIGNED_SHORT = 0x1403, FLOAT = 0x1406 };

// The upload format for pixel data of an image layout (padded layouts upload
// four components); std::invalid_argument "pixelformat_from_graphics" for
// COLOR_INDEX or an unknown layout.
PixelFormat pixelformat_from_graphics(Graphics::PixelFormat layout);
// The unsized storage format for an image of that layout: RGB order, padding
// dropped, the sRGB form when srgb is set.
PixelFormat pixelformat_from_graphics(Graphics::PixelFormat layout, bool srgb);

// The unsized form with sRGB dropped. Formats outside the tables pass through.
PixelFormat get_base_pixelformat(PixelFormat fmt);
// The unsized form. Formats outside the tables pass through.
PixelFormat get_unsized_pixelformat(PixelFormat fmt);
// The sized form with component_size bytes per component (1 to 4); throws
// std::invalid_argument "get_sized_pixelformat" where there is none.
PixelFormat get_sized_pixelformat(PixelFormat fmt, unsigned component_size);
// The default sized form: 8 bits for colour, 32 for depth (float when the
// context has float depth buffers).
PixelFormat get_sized_pixelformat(PixelFormat fmt);
// The sRGB counterpart; formats without one pass through.
PixelFormat get_srgb_pixelformat(PixelFormat fmt);

// 1 to 4; std::invalid_argument "get_component_count" for an unknown format.
unsigned get_component_count(PixelFormat fmt);
// Bytes per component of a sized format; 0 for an unsized or unknown one.
unsigned get_component_size(PixelFormat fmt);
// Bytes per pixel, an unsized format counting one byte per component;
// std::invalid_argument "get_component_count" for an unknown format.
unsigned get_pixel_size(PixelFormat fmt);

// Throws Kvt::GL::unsupported_extension when the context lacks what the
// format needs; tried again at the next call after a failure.
void require_pixelformat(PixelFormat fmt);

// Reads one of the fourteen unsized names (case-sensitive); else
// Kvt::lexical_error "conversion of '<text>' to PixelFormat".
void operator>>(const LexicalConverter &conv, PixelFormat &fmt);

} // namespace GL
} // namespace Kvt

#endif
