/*
 * Implements framebuffer objects and the window's system framebuffer over GL, with the current
 * binding recorded through Bindable. With direct state access, attachment changes reach GL at
 * once. Without it, changes to a framebuffer that is not bound gather as bits in pending, one bit
 * per attachment slot, and bind() or a blit sends them later. After each attach or detach,
 * update_size takes the size from the first filled slot, and the viewport follows that size when
 * it covered the whole framebuffer. The system framebuffer is a function-local static read from
 * GL's viewport, and system_gone keeps current() from building it again once it has been
 * destroyed.
 */
#include "gl/objects/framebuffer.h"

#include "gl/objects/renderbuffer.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texture3d.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <algorithm>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// Asked at each call, so every method picks between naming the object and going through the
// binding.
bool dsa() { return static_cast<bool>(ARB_direct_state_access); }

// The static checks the requirement only on the first blit.
void require_blit() { static Require blit(EXT_framebuffer_blit); }

// The size of a mip level, never below 1: a size of 100 gives 12 at level 3 and 1 at level 7.
// Levels of 32 and up are not shifted at all, because a shift that wide is undefined in C++.
unsigned shifted(unsigned size, unsigned level) { return std::max(level < 32 ? size >> level : 0u, 1u); }

} // namespace

void Framebuffer::Attachment::set(Renderbuffer &r) {
  type = GL_RENDERBUFFER;
  renderbuffer = &r;
  texture = nullptr;
  level = 0;
  layer = 0;
}

// The texture's target becomes the type that update_attachment and update_size switch on.
void Framebuffer::Attachment::set(Texture &t, unsigned lv, unsigned ly) {
  type = t.get_target();
  texture = &t;
  renderbuffer = nullptr;
  level = lv;
  layer = ly;
}

Framebuffer::Framebuffer() {
  static Require fbo(EXT_framebuffer_object);
  GLuint name = 0;
  if (dsa())
    glCreateFramebuffers(1, &name);
  else
    glGenFramebuffers(1, &name);
  id = name;
}

// id stays 0, which the destructor and get_attachment_index take to mean the system framebuffer.
// The size is GL's viewport at this moment: a viewport of 0,0,800,600 gives an 800×600
// framebuffer.
Framebuffer::Framebuffer(unsigned system_id) {
  if (system_id != 0)
    throw std::invalid_argument("System framebuffer must have id 0");
  GLint box[4] = {};
  glGetIntegerv(GL_VIEWPORT, box);
  viewport.left = box[0];
  viewport.bottom = box[1];
  viewport.width = static_cast<unsigned>(box[2]);
  viewport.height = static_cast<unsigned>(box[3]);
  width = viewport.width;
  height = viewport.height;
}

// The system framebuffer is a static, so its destructor runs at exit; marking it gone stops
// current() and unbind() from building it again.
Framebuffer::~Framebuffer() {
  if (id) {
    GLuint name = id;
    glDeleteFramebuffers(1, &name);
  } else
    system_gone() = true;
  // The base binds the system framebuffer when this one is current, unless
  // this is it, or it is already gone at exit: then only the record goes.
  if (is_recorded() && system_gone())
    set_current(nullptr);
}

bool &Framebuffer::system_gone() {
  static bool gone = false;
  return gone;
}

Framebuffer &Framebuffer::system() {
  static Framebuffer sys(0u);
  return sys;
}

// When no framebuffer is recorded, the system framebuffer is recorded and returned, unless it has
// already been destroyed at exit.
const Framebuffer *Framebuffer::current() {
  if (const Framebuffer *c = Bindable<Framebuffer>::current())
    return c;
  if (system_gone())
    return nullptr;
  const Framebuffer *sys = &system();
  set_current(sys);
  return sys;
}

void Framebuffer::unbind() {
  if (Bindable<Framebuffer>::current() && !system_gone())
    system().bind();
}

// pending is cleared before the send, and since this is now current, update_attachment sends the
// slots instead of keeping them pending again.
void Framebuffer::bind() const {
  if (current() == this)
    return;
  set_current(this);
  glBindFramebuffer(GL_FRAMEBUFFER, id);
  if (pending) {
    unsigned mask = pending;
    pending = 0;
    update_attachment(mask);
  }
  send_viewport();
}

// Skipped for a zero size, such as a framebuffer with nothing attached.
void Framebuffer::send_viewport() const {
  if (width && height)
    glViewport(viewport.left, viewport.bottom, viewport.width, viewport.height);
}

// A slot's position is its bit in the pending masks. Slots are never removed (detach only empties
// one), and the limit of 32 keeps every bit inside an unsigned.
unsigned Framebuffer::get_attachment_index(FramebufferAttachment point, const char *op) {
  if (!id)
    throw invalid_operation(op);
  for (unsigned i = 0; i < attachments.size(); ++i)
    if (attachments[i].point == point)
      return i;
  if (attachments.size() >= 32)
    throw std::length_error(op);
  attachments.emplace_back(point);
  return static_cast<unsigned>(attachments.size() - 1);
}

void Framebuffer::attach(FramebufferAttachment point, Renderbuffer &rbuf) {
  unsigned i = get_attachment_index(point, "Framebuffer::attach");
  attachments[i].set(rbuf);
  // Only this slot is resent; the draw and read buffers are rebuilt from every slot.
  update_attachment(1u << i);
  update_size();
}

void Framebuffer::attach(FramebufferAttachment point, Texture2D &tex, unsigned level) {
  unsigned i = get_attachment_index(point, "Framebuffer::attach");
  attachments[i].set(tex, level, 0);
  update_attachment(1u << i);
  update_size();
}

void Framebuffer::attach(FramebufferAttachment point, Texture3D &tex, unsigned layer, unsigned level) {
  unsigned i = get_attachment_index(point, "Framebuffer::attach");
  attachments[i].set(tex, level, layer);
  update_attachment(1u << i);
  update_size();
}

void Framebuffer::attach(FramebufferAttachment point, TextureCube &tex, TextureCubeFace face, unsigned level) {
  unsigned layer = TextureCube::get_face_index(face);
  unsigned i = get_attachment_index(point, "Framebuffer::attach");
  attachments[i].set(tex, level, layer);
  update_attachment(1u << i);
  update_size();
}

void Framebuffer::detach(FramebufferAttachment point) {
  unsigned i = get_attachment_index(point, "Framebuffer::detach");
  attachments[i].clear();
  update_attachment(1u << i);
  update_size();
}

// Resends the slots in the mask, but builds the draw buffer list from colour points 0 to 3 in all
// slots, in slot order. For example, slots DEPTH, COLOR1, COLOR0 give draw buffers COLOR1, COLOR0
// and read buffer COLOR1.
void Framebuffer::update_attachment(unsigned mask) const {
  if (!dsa() && current() != this) {
    pending |= mask;
    return;
  }
  std::vector<GLenum> draw_buffers;
  draw_buffers.reserve(attachments.size());
  for (unsigned i = 0; i < attachments.size(); ++i) {
    const Attachment &a = attachments[i];
    if (mask & (1u << i)) {
      switch (a.type) {
      case GL_RENDERBUFFER:
        if (dsa())
          glNamedFramebufferRenderbuffer(id, a.point, GL_RENDERBUFFER, a.renderbuffer->get_id());
        else
          glFramebufferRenderbuffer(GL_FRAMEBUFFER, a.point, GL_RENDERBUFFER, a.renderbuffer->get_id());
        break;
      case GL_TEXTURE_2D:
        // Storage for the level is made before attaching, since GL needs the image to exist.
        static_cast<Texture2D *>(a.texture)->allocate(a.level);
        if (dsa())
          glNamedFramebufferTexture(id, a.point, a.texture->get_id(), a.level);
        else
          glFramebufferTexture2D(GL_FRAMEBUFFER, a.point, GL_TEXTURE_2D, a.texture->get_id(), a.level);
        break;
      case GL_TEXTURE_3D:
      case GL_TEXTURE_2D_ARRAY:
        static_cast<Texture3D *>(a.texture)->allocate(a.level);
        // With direct state access, one call takes a layer for volume and array textures alike;
        // without it, each target needs its own call.
        if (dsa())
          glNamedFramebufferTextureLayer(id, a.point, a.texture->get_id(), a.level, a.layer);
        else if (a.type == GL_TEXTURE_2D_ARRAY)
          glFramebufferTextureLayer(GL_FRAMEBUFFER, a.point, a.texture->get_id(), a.level, a.layer);
        else
          glFramebufferTexture3D(GL_FRAMEBUFFER, a.point, GL_TEXTURE_3D, a.texture->get_id(), a.level, a.layer);
        break;
      // The layer holds the face index. Direct state access takes it as a layer, while the older
      // call needs the face's own target from enumerate_faces.
      case GL_TEXTURE_CUBE_MAP:
        static_cast<TextureCube *>(a.texture)->allocate(a.level);
        if (dsa())
          glNamedFramebufferTextureLayer(id, a.point, a.texture->get_id(), a.level, a.layer);
        else
          glFramebufferTexture2D(GL_FRAMEBUFFER, a.point, TextureCube::enumerate_faces(a.layer),
                                 a.texture->get_id(), a.level);
        break;
      default:
        // GL takes no other renderbuffer target, even for no renderbuffer.
        if (dsa())
          glNamedFramebufferRenderbuffer(id, a.point, GL_RENDERBUFFER, 0);
        else
          glFramebufferRenderbuffer(GL_FRAMEBUFFER, a.point, GL_RENDERBUFFER, 0);
      }
    }
    // Colour attachments 4 to 11 are attached but never become draw buffers.
    if (a.point >= COLOR_ATTACHMENT0 && a.point <= COLOR_ATTACHMENT3)
      draw_buffers.push_back(a.point);
  }
  // Two or more draw buffers need ARB_draw_buffers, checked once.
  if (draw_buffers.size() >= 2) {
    static Require multiple(ARB_draw_buffers);
  }
  // A framebuffer with no colour slot, such as one with only depth, reads and draws nothing.
  GLenum read_buffer = draw_buffers.empty() ? GL_NONE : draw_buffers.front();
  GLsizei n = static_cast<GLsizei>(draw_buffers.size());
  if (dsa()) {
    glNamedFramebufferDrawBuffers(id, n, draw_buffers.data());
    glNamedFramebufferReadBuffer(id, read_buffer);
    return;
  }
  // Without ARB_draw_buffers, glDrawBuffer sets a single buffer, and only when KVT_buffer_control
  // is present.
  if (ARB_draw_buffers)
    glDrawBuffers(n, draw_buffers.data());
  else if (KVT_buffer_control)
    glDrawBuffer(read_buffer);
  if (KVT_buffer_control)
    glReadBuffer(read_buffer);
}

// whole is measured against the old size before it changes. For example, a viewport of 0,0,800,600
// on an 800×600 framebuffer, after a 256×256 texture is attached at level 1, becomes 0,0,128,128;
// a viewport of 10,10,100,100 would stay. With every slot empty, the size stays as it was.
void Framebuffer::update_size() {
  bool whole = viewport.left == 0 && viewport.bottom == 0 && viewport.width == width && viewport.height == height;
  // A type of 0 marks an empty slot.
  auto first = std::find_if(attachments.begin(), attachments.end(), [](const Attachment &a) { return a.type; });
  if (first == attachments.end())
    return;
  switch (first->type) {
  case GL_RENDERBUFFER:
    width = first->renderbuffer->get_width();
    height = first->renderbuffer->get_height();
    break;
  case GL_TEXTURE_2D: {
    const Texture2D &tex = *static_cast<const Texture2D *>(first->texture);
    width = shifted(tex.get_width(), first->level);
    height = shifted(tex.get_height(), first->level);
    break;
  }
  case GL_TEXTURE_3D:
  case GL_TEXTURE_2D_ARRAY: {
    const Texture3D &tex = *static_cast<const Texture3D *>(first->texture);
    width = shifted(tex.get_width(), first->level);
    height = shifted(tex.get_height(), first->level);
    break;
  }
  case GL_TEXTURE_CUBE_MAP:
    width = height = shifted(static_cast<const TextureCube *>(first->texture)->get_size(), first->level);
    break;
  }
  if (whole) {
    viewport = Viewport{0, 0, width, height};
    if (current() == this)
      send_viewport();
  }
}

// A framebuffer that is not current sends its viewport at its next bind.
void Framebuffer::set_viewport(int left, int bottom, unsigned w, unsigned h) {
  viewport = Viewport{left, bottom, w, h};
  if (current() == this)
    glViewport(left, bottom, w, h);
}

// Covers the whole framebuffer, so the viewport follows later size changes.
void Framebuffer::reset_viewport() { set_viewport(0, 0, width, height); }

void Framebuffer::clear(BufferBits mask) {
  if (current() == this) {
    glClear(mask);
    return;
  }
  BindRestore<Framebuffer> bind(*this);
  glClear(mask);
}

// The older call only checks the bound framebuffer, so this one is bound for the check unless it
// is current already.
FramebufferStatus Framebuffer::check_status() const {
  if (dsa())
    return static_cast<FramebufferStatus>(glCheckNamedFramebufferStatus(id, GL_FRAMEBUFFER));
  if (current() == this)
    return static_cast<FramebufferStatus>(glCheckFramebufferStatus(GL_FRAMEBUFFER));
  BindRestore<Framebuffer> bind(*this);
  return static_cast<FramebufferStatus>(glCheckFramebufferStatus(GL_FRAMEBUFFER));
}

void Framebuffer::require_complete() const {
  FramebufferStatus status = check_status();
  if (status != FRAMEBUFFER_COMPLETE)
    throw framebuffer_incomplete(status);
}

// Width and height become corner coordinates: sx 10 with w 50 spans 10 to 60 in both rectangles.
void Framebuffer::blit_from(const Framebuffer &src, int sx, int sy, unsigned w, unsigned h, int dx, int dy,
                            BufferBits mask) {
  require_blit();
  int iw = static_cast<int>(w), ih = static_cast<int>(h);
  blit(src, {sx, sy, sx + iw, sy + ih, dx, dy, dx + iw, dy + ih}, mask, GL_NEAREST);
}

void Framebuffer::blit_from(const Framebuffer &src, BufferBits mask, bool linear) {
  require_blit();
  blit(src,
       {0, 0, static_cast<int>(src.width), static_cast<int>(src.height), 0, 0, static_cast<int>(width),
        static_cast<int>(height)},
       mask, linear ? GL_LINEAR : GL_NEAREST);
}

void Framebuffer::blit_from(const Framebuffer &src, int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1,
                            int dy1, BufferBits mask, bool linear) {
  require_blit();
  blit(src, {sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1}, mask, linear ? GL_LINEAR : GL_NEAREST);
}

void Framebuffer::flush_pending() const {
  // A full bind sends them: the attachment calls and the draw buffers go to
  // the draw binding and the read buffer to the read binding, so both must
  // hold this framebuffer.
  set_current(this);
  glBindFramebuffer(GL_FRAMEBUFFER, id);
  unsigned mask = pending;
  pending = 0;
  update_attachment(mask);
}

// With direct state access, the blit names both framebuffers and leaves every binding alone.
// Otherwise the draw binding must hold this framebuffer and the read binding must hold src, and
// afterwards old is bound again on both.
void Framebuffer::blit(const Framebuffer &src, const int (&r)[8], BufferBits mask, unsigned filter) {
  if (dsa()) {
    glBlitNamedFramebuffer(src.id, id, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], mask, filter);
    return;
  }
  const Framebuffer *old = current();
  // Either side may still wait for its attachments; a blit reading an
  // outdated source would silently copy the wrong image.
  bool rebound = false;
  // src is flushed first, because flushing this one second leaves this current, so the draw
  // binding needs no further bind.
  if (src.pending) {
    src.flush_pending();
    rebound = true;
  }
  if (pending) {
    flush_pending();
    rebound = true;
  }
  if (current() != this) {
    set_current(this);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, id);
  }
  // Unless something was rebound, the read binding still holds old from its last full bind. When
  // old is src, that binding is already right.
  if (rebound || &src != old)
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.id);
  glBlitFramebuffer(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], mask, filter);
  set_current(old);
  glBindFramebuffer(GL_FRAMEBUFFER, old->id);
}

} // namespace GL
} // namespace Kvt
