/*
 * Wraps one GL renderbuffer name, creating and deleting it, recording it as the current binding,
 * and allocating its storage through direct state access where available, else by binding it for
 * the call.
 */
#include "gl/objects/renderbuffer.h"

#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/platform/glhelpers.h"

#include <stdexcept>

namespace Kvt {
namespace GL {

Renderbuffer::Renderbuffer() {
  // Static, so the extension is checked at the first construction only.
  static Require fbo(EXT_framebuffer_object);
  GLuint name = 0;
  // glCreateRenderbuffers makes the object at once; a glGenRenderbuffers name becomes one only
  // when bound, which the storage calls do through BindRestore.
  if (ARB_direct_state_access)
    glCreateRenderbuffers(1, &name);
  else
    glGenRenderbuffers(1, &name);
  id = name;
}

Renderbuffer::~Renderbuffer() {
  GLuint name = id;
  glDeleteRenderbuffers(1, &name);
  // The base then clears the record when this one is current: GL has already
  // unbound the deleted name, so the record must follow.
}

void Renderbuffer::bind() const {
  if (set_current(this))
    glBindRenderbuffer(GL_RENDERBUFFER, id);
}

void Renderbuffer::unbind() {
  // With no renderbuffer recorded as current, no GL call is made.
  if (!current())
    return;
  set_current(nullptr);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

PixelFormat Renderbuffer::prepare_format(PixelFormat fmt, unsigned w, unsigned h) {
  fmt = get_storage_pixelformat(fmt);
  require_pixelformat(fmt);
  // The size is recorded here, ahead of the storage call that uses it.
  width = w;
  height = h;
  return fmt;
}

void Renderbuffer::storage(PixelFormat fmt, unsigned w, unsigned h) {
  fmt = prepare_format(fmt, w, h);
  if (ARB_direct_state_access)
    glNamedRenderbufferStorage(id, fmt, w, h);
  else {
    // Binds this renderbuffer for the call and restores the previous binding when the scope ends.
    BindRestore<Renderbuffer> bind(*this);
    glRenderbufferStorage(GL_RENDERBUFFER, fmt, w, h);
  }
}

void Renderbuffer::storage_multisample(unsigned samples, PixelFormat fmt, unsigned w, unsigned h) {
  if (!samples) {
    storage(fmt, w, h);
    return;
  }
  static Require multisample(EXT_framebuffer_multisample);
  if (samples > get_max_samples())
    throw std::out_of_range("Renderbuffer::storage_multisample");
  fmt = prepare_format(fmt, w, h);
  if (ARB_direct_state_access)
    glNamedRenderbufferStorageMultisample(id, samples, fmt, w, h);
  else {
    BindRestore<Renderbuffer> bind(*this);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, fmt, w, h);
  }
}

unsigned Renderbuffer::get_max_samples() {
  // Queried at the first call and cached from then on, so a GL context must be current then.
  static const unsigned max_samples =
      EXT_framebuffer_multisample ? static_cast<unsigned>(get_i(GL_MAX_SAMPLES)) : 0;
  return max_samples;
}

} // namespace GL
} // namespace Kvt
