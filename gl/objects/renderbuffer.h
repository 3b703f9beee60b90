#ifndef KVT_GL_OBJECTS_RENDERBUFFER_H
#define KVT_GL_OBJECTS_RENDERBUFFER_H

#include "gl/platform/bindable.h"
#include "gl/platform/pixelformat.h"

namespace Kvt {
namespace GL {

// One GL renderbuffer: an image that framebuffers draw into but that can't be
// sampled, plain or multisampled.
class Renderbuffer : public Bindable<Renderbuffer> {
public:
  // Requires GL_EXT_framebuffer_object.
  Renderbuffer();
  ~Renderbuffer();
  Renderbuffer(const Renderbuffer &) = delete;
  Renderbuffer &operator=(const Renderbuffer &) = delete;

  void storage(PixelFormat fmt, unsigned w, unsigned h);
  // samples 0 is plain storage. Otherwise requires
  // GL_EXT_framebuffer_multisample; more samples than get_max_samples throw
  // std::out_of_range "Renderbuffer::storage_multisample".
  void storage_multisample(unsigned samples, PixelFormat fmt, unsigned w, unsigned h);
  // The most samples a renderbuffer takes here; 0 without multisampling.
  static unsigned get_max_samples();

  unsigned get_id() const { return id; }
  unsigned get_width() const { return width; }
  unsigned get_height() const { return height; }

  // A bind of the current renderbuffer sends nothing.
  void bind() const;
  static void unbind();

private:
  unsigned id = 0;
  unsigned width = 0;
  unsigned height = 0;

  PixelFormat prepare_format(PixelFormat fmt, unsigned w, unsigned h);
};

} // namespace GL
} // namespace Kvt

#endif
