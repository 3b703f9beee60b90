/*
 * Decodes packed RenderOutput bytes into pixel formats and attachment points, and turns an output
 * list into a framebuffer with one texture or multisampled renderbuffer per output. The
 * PixelFormat comma operator writes the size bits that get_output_pixelformat reads back. Textures
 * are made in format order, so an output's position is also its texture's index.
 */
#include "gl/objects/rendertarget.h"

#include "gl/platform/except.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// Kinds 12 to 15 put the byte at 0xC0 or above.
bool is_depth(RenderOutput output) { return output >= 0xC0; }

} // namespace

void operator<<(LexicalConverter &conv, RenderOutput output) {
  conv.set_result(format("RenderOutput(%#04x)", static_cast<unsigned>(output)));
}

PixelFormat get_output_pixelformat(RenderOutput output) {
  // Example: 0x0A is colour output 0, size code 2, three components, giving the 16-bit RGB format;
  // RENDER_DEPTH 0xCC has size code 3, giving a 4-byte depth format.
  unsigned size_code = (output >> 2) & 3;
  // Depth size codes 1 to 3 mean 2 to 4 bytes, hence size_code + 1.
  if (is_depth(output))
    return size_code ? get_sized_pixelformat(DEPTH_COMPONENT, size_code + 1) : DEPTH_COMPONENT;
  static const PixelFormat bases[4] = {RED, RG, RGB, RGBA};
  PixelFormat base = bases[output & 3];
  // Colour size codes 1 to 3 mean 1, 2 and 4 bytes per component.
  static const unsigned component_sizes[4] = {0, 1, 2, 4};
  return size_code ? get_sized_pixelformat(base, component_sizes[size_code]) : base;
}

RenderTargetFormat::RenderTargetFormat(RenderOutput output) : count(1) { outputs[0] = output; }

RenderTargetFormat RenderTargetFormat::operator,(RenderOutput output) const {
  if (count >= MAX_OUTPUTS)
    throw invalid_operation("RenderTargetFormat::operator,");
  // Each operator returns a copy, so a chain never changes the format it started from.
  RenderTargetFormat result = *this;
  result.outputs[result.count++] = output;
  return result;
}

RenderTargetFormat RenderTargetFormat::operator,(PixelFormat fmt) const {
  if (!count)
    throw invalid_operation("RenderTargetFormat::operator,");
  RenderOutput last = outputs[count - 1];
  PixelFormat unsized = get_unsized_pixelformat(fmt);
  unsigned component_size = get_component_size(fmt);
  unsigned size_code;
  if (is_depth(last)) {
    if (unsized != DEPTH_COMPONENT)
      throw std::invalid_argument("RenderTargetformat::operator,");
    // Depth sizes of 2, 3 and 4 bytes map to codes 1, 2 and 3; 0 stays 0.
    size_code = component_size > 1 ? component_size - 1 : component_size;
  } else {
    if (unsized != RED && unsized != RG && unsized != RGB && unsized != RGBA)
      throw std::invalid_argument("RenderTargetformat::operator,");
    // Colour sizes of 1 and 2 bytes keep their value as code; 4 bytes becomes code 3.
    size_code = component_size > 3 ? component_size - 1 : component_size;
  }
  RenderTargetFormat result = *this;
  // The kind bits stay and size and count are replaced: RGB16F after RENDER_COLOR turns 0x03 into
  // 0x0A.
  result.outputs[count - 1] =
      static_cast<RenderOutput>((last & 0xF0) | (size_code << 2) | (get_component_count(fmt) - 1));
  return result;
}

int RenderTargetFormat::index(RenderOutput output) const {
  for (unsigned i = 0; i < count; ++i)
    if ((outputs[i] & 0xF0) == (output & 0xF0))
      return static_cast<int>(i);
  return -1;
}

RenderTarget::RenderTarget(unsigned w, unsigned h, const RenderTargetFormat &fmt)
    : width(w), height(h), samples(0), format(fmt) {
  init();
}

RenderTarget::RenderTarget(unsigned w, unsigned h, unsigned s, const RenderTargetFormat &fmt)
    : width(w), height(h), samples(s), format(fmt) {
  init();
}

void RenderTarget::init() {
  // Every buffer is owned from the moment it exists: a failure below frees
  // what was made before it.
  for (RenderOutput output : format) {
    PixelFormat pf = get_output_pixelformat(output);
    // Colour output n goes to colour attachment n, taken from the kind bits.
    FramebufferAttachment point =
        is_depth(output) ? DEPTH_ATTACHMENT : static_cast<FramebufferAttachment>(COLOR_ATTACHMENT0 + (output >> 4));
    if (samples) {
      renderbuffers.push_back(std::make_unique<Renderbuffer>());
      Renderbuffer &rb = *renderbuffers.back();
      rb.storage_multisample(samples, pf, width, height);
      framebuffer.attach(point, rb);
    } else {
      textures.push_back(std::make_unique<Texture2D>());
      Texture2D &tex = *textures.back();
      tex.storage(pf, width, height, 1);
      // Nearest filtering by default; set_texture_filter changes it later.
      tex.set_filter(NEAREST);
      tex.set_wrap(CLAMP_TO_EDGE);
      framebuffer.attach(point, tex, 0);
    }
  }
  // Checked after every attachment is made; on failure the members already built free the buffers.
  framebuffer.require_complete();
}

const Texture2D &RenderTarget::get_target_texture(unsigned index) const {
  if (index >= format.size())
    throw std::out_of_range("RenderTarget::get_target_texture");
  // The range check comes first, so a bad index on a multisampled target reports out_of_range.
  if (samples)
    throw invalid_operation("RenderTarget::get_target_texture");
  return *textures[index];
}

const Texture2D &RenderTarget::get_target_texture(RenderOutput output) const {
  int i = format.index(output);
  if (i < 0)
    throw key_error(output);
  return get_target_texture(static_cast<unsigned>(i));
}

void RenderTarget::set_texture_filter(TextureFilter filter) {
  for (auto &tex : textures)
    tex->set_filter(filter);
}

void RenderTarget::blit_from(const RenderTarget &src) {
  framebuffer.blit_from(src.framebuffer, COLOR_BUFFER_BIT | DEPTH_BUFFER_BIT, false);
}

} // namespace GL
} // namespace Kvt
