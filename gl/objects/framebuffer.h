#ifndef KVT_GL_OBJECTS_FRAMEBUFFER_H
#define KVT_GL_OBJECTS_FRAMEBUFFER_H

#include "gl/objects/texturecube.h"
#include "gl/platform/bindable.h"
#include "gl/platform/framebufferstatus.h"

#include <vector>

namespace Kvt {
namespace GL {

class Renderbuffer;
class Texture;
class Texture2D;
class Texture3D;

// Where an image is attached to a framebuffer: colour attachment n is
// COLOR_ATTACHMENT0 + n.
enum FramebufferAttachment : unsigned {
  COLOR_ATTACHMENT0 = 0x8CE0,
  COLOR_ATTACHMENT1 = 0x8CE1,
  COLOR_ATTACHMENT2 = 0x8CE2,
  COLOR_ATTACHMENT3 = 0x8CE3,
  COLOR_ATTACHMENT4 = 0x8CE4,
  COLOR_ATTACHMENT5 = 0x8CE5,
  COLOR_ATTACHMENT6 = 0x8CE6,
  COLOR_ATTACHMENT7 = 0x8CE7,
  COLOR_ATTACHMENT8 = 0x8CE8,
  COLOR_ATTACHMENT9 = 0x8CE9,
  COLOR_ATTACHMENT10 = 0x8CEA,
  COLOR_ATTACHMENT11 = 0x8CEB,
  DEPTH_ATTACHMENT = 0x8D00
};

// The buffers that clears and blits act on, as GL's bits.
enum BufferBits : unsigned { COLOR_BUFFER_BIT = 0x4000, DEPTH_BUFFER_BIT = 0x0100 };

inline BufferBits operator|(BufferBits a, BufferBits b) {
  return static_cast<BufferBits>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// A render destination: a GL framebuffer object with the images attached to
// it, its size and its viewport; or the window's own framebuffer (name 0),
// which system() gives and which stands in whenever no other is current.
// Without direct state access, attachment changes to a framebuffer that is
// not bound wait until it is next bound. Attached objects are not owned: they
// must outlive their attachment or be detached.
class Framebuffer : public Bindable<Framebuffer> {
public:
  // One attachment point and the image at it.
  struct Attachment {
    FramebufferAttachment point;
    // 0 when nothing is attached, GL_RENDERBUFFER, or the texture's target.
    unsigned type = 0;
    Renderbuffer *renderbuffer = nullptr;
    Texture *texture = nullptr;
    unsigned level = 0;
    // The layer of a volume or array texture, the face index of a cube.
    unsigned layer = 0;

    explicit Attachment(FramebufferAttachment p) : point(p) {}
    void set(Renderbuffer &r);
    void set(Texture &t, unsigned level, unsigned layer);
    void clear() { type = 0; }
  };

  struct Viewport {
    int left = 0;
    int bottom = 0;
    unsigned width = 0;
    unsigned height = 0;
  };

  // Requires GL_EXT_framebuffer_object.
  Framebuffer();
  ~Framebuffer();
  Framebuffer(const Framebuffer &) = delete;
  Framebuffer &operator=(const Framebuffer &) = delete;

  // Kvt::GL::invalid_operation "Framebuffer::attach" on the system
  // framebuffer. A texture must have storage and the level when the
  // attachment reaches GL.
  void attach(FramebufferAttachment point, Renderbuffer &rbuf);
  void attach(FramebufferAttachment point, Texture2D &tex, unsigned level = 0);
  // Also for array textures.
  void attach(FramebufferAttachment point, Texture3D &tex, unsigned layer, unsigned level = 0);
  void attach(FramebufferAttachment point, TextureCube &tex, TextureCubeFace face, unsigned level = 0);
  // Kvt::GL::invalid_operation "Framebuffer::detach" on the system
  // framebuffer.
  void detach(FramebufferAttachment point);

  FramebufferStatus check_status() const;
  // Throws Kvt::GL::framebuffer_incomplete unless complete.
  void require_complete() const;

  // Either is sent at once when this framebuffer is current. A viewport that
  // covers the whole framebuffer follows its size; any other stays.
  void set_viewport(int left, int bottom, unsigned w, unsigned h);
  void reset_viewport();

  void clear(BufferBits mask);

  // This is the destination. The same rectangle size, nearest texels.
  void blit_from(const Framebuffer &src, int sx, int sy, unsigned w, unsigned h, int dx, int dy, BufferBits mask);
  // The whole source onto the whole destination, scaled.
  void blit_from(const Framebuffer &src, BufferBits mask, bool linear);
  void blit_from(const Framebuffer &src, int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1,
                 BufferBits mask, bool linear);

  unsigned get_id() const { return id; }
  unsigned get_width() const { return width; }
  unsigned get_height() const { return height; }
  const Viewport &get_viewport() const { return viewport; }
  const std::vector<Attachment> &get_attachments() const { return attachments; }
  unsigned get_pending() const { return pending; }

  // Binds this framebuffer and sends what waits for it, then its viewport
  // when it has a size. A bind of the current framebuffer sends nothing.
  void bind() const;
  // Binds the system framebuffer when another is current.
  static void unbind();
  // The recorded framebuffer; the system framebuffer when none is recorded.
  static const Framebuffer *current();
  // The window's framebuffer, sized by the viewport GL had when it was first
  // asked for. Not const: views clear it and set its viewport.
  static Framebuffer &system();

private:
  unsigned id = 0;
  std::vector<Attachment> attachments;
  unsigned width = 0;
  unsigned height = 0;
  Viewport viewport;
  mutable unsigned pending = 0;

  explicit Framebuffer(unsigned system_id);

  unsigned get_attachment_index(FramebufferAttachment point, const char *op);
  // Sends the entries of the mask, or keeps them pending (see the class).
  void update_attachment(unsigned mask) const;
  void update_size();
  void send_viewport() const;
  void blit(const Framebuffer &src, const int (&rects)[8], BufferBits mask, unsigned filter);
  // Sends the waiting attachments now, binding this one; the old binding
  // is the caller's to put back.
  void flush_pending() const;

  static bool &system_gone();
};

} // namespace GL
} // namespace Kvt

#endif
