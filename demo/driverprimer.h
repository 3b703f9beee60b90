#ifndef KVT_DEMO_DRIVERPRIMER_H
#define KVT_DEMO_DRIVERPRIMER_H

namespace Kvt {
namespace GL {
class Camera;
class Mesh;
class Renderable;
class Renderer;
} // namespace GL
} // namespace Kvt

// Mesa's first draw in a process keeps two small blocks to the end, which
// LeakSanitizer would report as leaks of the program. In a build with
// AddressSanitizer this makes that draw, with leak checking off, in the
// current context; it covers no pixel. Elsewhere it does nothing.
void prime_gl_driver();

// Draws the content once with the renderer, as a frame does, for the
// camera (none: without one) into a target of its own of the given size,
// and waits until the driver has drawn it. The renderer makes what it
// needs for its own data then: priming with the renderer the frames will
// use leaves nothing for them to make. A driver finishes a program's code for the states it
// is drawn in at its first draw (Mesa's compiles it then): done while the
// show loads, the first frame of a stage costs no more than the next. The
// framebuffer bound before is bound again, also when drawing fails.
void prime_content(Kvt::GL::Renderable &content, Kvt::GL::Renderer &renderer, const Kvt::GL::Camera *camera,
                   unsigned width, unsigned height);

// Hands the mesh's indices and vertices to GL now, as its first draw
// would: that draw then gives its buffers no storage.
void upload_mesh(const Kvt::GL::Mesh &mesh);

#endif
