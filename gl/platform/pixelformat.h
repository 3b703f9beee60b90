#ifndef KVT_GL_PLATFORM_PIXELFORMAT_H
#define KVT_GL_PLATFORM_PIXELFORMAT_H

#include "gl/platform/datatype.h"
#include "graphics/image.h"

namespace Kvt {

class LexicalConverter;

namespace GL {

// GL pixel formats, by their GL names without "GL_" and with GL's values. The
// same values are the storage format of textures and renderbuffers and the
// format of pixel data handed to uploads.
// Fixed to unsigned so that any GL format value (compressed ones, say) can
// be held and passed on.
enum PixelFormat : unsigned {
  // Unsized: GL picks the component size.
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

  // Sized. The 16- and 32-bit colour formats are floating point.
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

// The format in which pixel data of an image layout is uploaded. RGBX and
// BGRX upload four components; COLOR_INDEX and unknown layouts throw
// std::invalid_argument.
PixelFormat pixelformat_from_graphics(Graphics::PixelFormat layout);
// The unsized storage format for an image of that layout, in RGB order and
// without a padding component; srgb picks the sRGB form.
PixelFormat pixelformat_from_graphics(Graphics::PixelFormat layout, bool srgb);
// Whether a collection that asks for sRGB conversion stores images of the
// layout in sRGB form: colour layouts are pictures, while grey ones (with
// or without alpha) hold data such as a font atlas' coverage or distance
// field, whose values must reach the shader as they were written.
bool is_colour_layout(Graphics::PixelFormat layout);

// The unsized form with sRGB dropped (SLUMINANCE8 gives LUMINANCE).
PixelFormat get_base_pixelformat(PixelFormat fmt);
// The unsized form, sRGB kept (SLUMINANCE8 gives SLUMINANCE).
PixelFormat get_unsized_pixelformat(PixelFormat fmt);
// The sized form with component_size bytes per component (1 to 4). 32-bit
// depth is the float format where the context has float depth buffers, so
// that form asks the current context.
PixelFormat get_sized_pixelformat(PixelFormat fmt, unsigned component_size);
// The default sized form: the 8-bit format of a colour family, the 32-bit
// format for depth (asks the current context).
PixelFormat get_sized_pixelformat(PixelFormat fmt);
// Whether fmt is an unsized format with a default sized form.
bool has_sized_form(PixelFormat fmt);
// The format that storage of fmt is made in: the default sized form of an
// unsized format where the context takes only sized storage formats (asks
// the current context), else fmt itself.
PixelFormat get_storage_pixelformat(PixelFormat fmt);
// RGB to SRGB and so on; formats without an sRGB counterpart stay as they are.
PixelFormat get_srgb_pixelformat(PixelFormat fmt);

unsigned get_component_count(PixelFormat fmt);
// Bytes per component of a sized format; 0 for an unsized or unknown one.
unsigned get_component_size(PixelFormat fmt);
// Bytes per pixel; an unsized format counts one byte per component.
unsigned get_pixel_size(PixelFormat fmt);

// Throws Kvt::GL::unsupported_extension when the current context lacks what
// the format needs. Formats this engine doesn't know need nothing.
void require_pixelformat(PixelFormat fmt);

// Text form: the GL name without "GL_", or "PixelFormat(0x...)" for a value
// without one. Input takes only the fourteen unsized names, exactly.
void operator<<(LexicalConverter &conv, PixelFormat fmt);
void operator>>(const LexicalConverter &conv, PixelFormat &fmt);

} // namespace GL
} // namespace Kvt

#endif
