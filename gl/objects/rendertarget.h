#ifndef KVT_GL_OBJECTS_RENDERTARGET_H
#define KVT_GL_OBJECTS_RENDERTARGET_H

#include "gl/objects/framebuffer.h"
#include "gl/objects/renderbuffer.h"
#include "gl/objects/texture2d.h"

#include <memory>
#include <vector>

namespace Kvt {
class LexicalConverter;
namespace GL {

// One output of a render target in a byte: bits 4-7 the kind (0 to 11: colour
// output n; 12 to 15: depth), bits 2-3 the size (colour: unsized, 8-bit,
// 16-bit float, 32-bit float; depth: unsized, 16, 24, 32 bits), bits 0-1 the
// component count minus one.
enum RenderOutput : unsigned char {
  // Colour output 0, four components, no size yet.
  RENDER_COLOR = 0x03,
  // The depth output, 32-bit.
  RENDER_DEPTH = 0xCC
};

// Text form, for messages: "RenderOutput(0x0a)".
void operator<<(LexicalConverter &conv, RenderOutput output);

// The storage format of an output.
PixelFormat get_output_pixelformat(RenderOutput output);

// The outputs of a render target, written as a comma chain:
// (RenderTargetFormat(RENDER_COLOR), RGB16F, RENDER_DEPTH). A pixel format
// sizes the output before it.
class RenderTargetFormat {
public:
  static constexpr unsigned MAX_OUTPUTS = 7;

  RenderTargetFormat() = default;
  RenderTargetFormat(RenderOutput output);

  // A copy with the output appended; an eighth throws
  // Kvt::GL::invalid_operation "RenderTargetFormat::operator,".
  RenderTargetFormat operator,(RenderOutput output) const;
  // A copy whose last output takes the format's size and component count;
  // Kvt::GL::invalid_operation on an empty format, std::invalid_argument
  // "RenderTargetformat::operator," for a format that doesn't suit the
  // output's kind.
  RenderTargetFormat operator,(PixelFormat fmt) const;

  // The position of the first output of the same kind, size and count
  // aside; -1 when none.
  int index(RenderOutput output) const;

  unsigned size() const { return count; }
  bool empty() const { return count == 0; }
  RenderOutput operator[](unsigned i) const { return outputs[i]; }
  const RenderOutput *begin() const { return outputs; }
  const RenderOutput *end() const { return outputs + count; }

private:
  unsigned char count = 0;
  RenderOutput outputs[MAX_OUTPUTS] = {};
};

// An off-screen destination built in one step: a framebuffer with a texture
// per output, or a multisampled renderbuffer per output, which it owns.
class RenderTarget {
public:
  // Throws Kvt::GL::framebuffer_incomplete when the outputs don't make a
  // complete framebuffer, std::out_of_range when the renderbuffers take
  // fewer samples; nothing is left behind.
  RenderTarget(unsigned w, unsigned h, const RenderTargetFormat &fmt);
  RenderTarget(unsigned w, unsigned h, unsigned samples, const RenderTargetFormat &fmt);
  RenderTarget(const RenderTarget &) = delete;
  RenderTarget &operator=(const RenderTarget &) = delete;

  // std::out_of_range past the outputs, Kvt::GL::invalid_operation on a
  // multisampled target.
  const Texture2D &get_target_texture(unsigned index) const;
  // Kvt::key_error when the format has no output of that kind.
  const Texture2D &get_target_texture(RenderOutput output) const;
  // Every texture's filter; a multisampled target has none to set.
  void set_texture_filter(TextureFilter filter);
  // The source's colour and depth onto this target's, nearest texels: how a
  // multisampled target is resolved.
  void blit_from(const RenderTarget &src);

  Framebuffer &get_framebuffer() { return framebuffer; }
  const Framebuffer &get_framebuffer() const { return framebuffer; }
  unsigned get_width() const { return width; }
  unsigned get_height() const { return height; }
  unsigned get_samples() const { return samples; }
  const RenderTargetFormat &get_format() const { return format; }

private:
  unsigned width;
  unsigned height;
  unsigned samples;
  RenderTargetFormat format;
  // Declared before the buffers, so that they go first and it last.
  Framebuffer framebuffer;
  std::vector<std::unique_ptr<Texture2D>> textures;
  std::vector<std::unique_ptr<Renderbuffer>> renderbuffers;

  void init();
};

} // namespace GL
} // namespace Kvt

#endif
