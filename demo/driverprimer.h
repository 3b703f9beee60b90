#ifndef KVT_DEMO_DRIVERPRIMER_H
#define KVT_DEMO_DRIVERPRIMER_H

#include "gl/render/renderable.h"

namespace Kvt {
namespace GL {
class Camera;
class Mesh;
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
// framebuffer bound before is bound again, also when drawing fails. While
// the show loads, every pipeline drawn takes a loading step between its
// passes and post-processors (as finish_and_step).
void draw_content(Kvt::GL::Renderable &content, Kvt::GL::Renderer &renderer, const Kvt::GL::Camera *camera,
                  unsigned width, unsigned height);

// While the show loads, a draw holds the main thread for as long as the
// driver takes to draw it, a good part of a second on a slow machine, and
// the window's events wait meanwhile. This waits until the driver has done
// all it was given, then takes a loading step (see Loading): a request to
// quit found there ends the loading at once, with no drawing left queued
// for the exit to wait for.
void finish_and_step();

// draw_content between two loading steps (finish_and_step): a request to
// quit that came during what went before, or during the draw, is answered
// without another draw.
void prime_content(Kvt::GL::Renderable &content, Kvt::GL::Renderer &renderer, const Kvt::GL::Camera *camera,
                   unsigned width, unsigned height);

// A renderable drawn through another (which it does not own). Each of its
// draws made while the show loads first does as finish_and_step, so that
// the window's events are handled between them: an environment map draws
// its surroundings six times over in one setup, once for each face.
// Outside loading it only passes everything on.
//
// A content drawn straight into the framebuffer bound (no target of its
// own, so no pipeline) may be drawn in bands: while loading, each draw is
// then made as that many draws, each cut by the scissor test to a band of
// the viewport's rows with a step before it. The pixels come out as from
// one draw; a single draw of the terrain's nearest patch holds a slow
// machine's driver for half a second. The scissor test is left as found.
class StepBetweenDraws : public Kvt::GL::Renderable {
public:
  explicit StepBetweenDraws(Kvt::GL::Renderable &content, unsigned bands = 1) : content(content), bands(bands) {}

  std::uintptr_t get_instance_key() const override { return content.get_instance_key(); }
  const Kvt::GL::Matrix *get_matrix() const override { return content.get_matrix(); }
  const Kvt::GL::BoundingSphere *get_bounding_sphere() const override { return content.get_bounding_sphere(); }
  void setup_frame(Kvt::GL::Renderer &renderer) override { content.setup_frame(renderer); }
  void finish_frame() override { content.finish_frame(); }
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

private:
  Kvt::GL::Renderable &content;
  unsigned bands;
};

// Hands the mesh's indices and vertices to GL now, as its first draw
// would: that draw then gives its buffers no storage.
void upload_mesh(const Kvt::GL::Mesh &mesh);

#endif
