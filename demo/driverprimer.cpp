/*
 * Draws content off screen while the show loads, so the driver's first-use work is done before
 * playback, and hands control to Loading::step between steps so the window stays responsive. Under
 * AddressSanitizer, prime_gl_driver makes one bare draw with leak checking paused. draw_content
 * renders into a new render target and waits for the GPU. While it runs, StepsInPipelines makes
 * finish_and_step the pipeline's between-steps hook, but only if Loading is installed.
 * StepBetweenDraws splits one draw into horizontal scissor bands with a step before each.
 * upload_mesh sends dirty batches to their buffers.
 */
#include "demo/driverprimer.h"

#include "demo/loading.h"

#include "gl/objects/batch.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/rendertarget.h"
#include "gl/platform/bindable.h"
#include "gl/platform/tag.h"
#include "gl/render/pipeline.h"
#include "gl/render/renderable.h"
#include "gl/render/renderer.h"

#include <GL/gl.h>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

void prime_gl_driver() {
#if defined(__SANITIZE_ADDRESS__)
  // Allocations the driver makes during this draw are not reported as leaks; glFinish completes
  // the draw before checking resumes.
  __lsan_disable();
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glFinish();
  __lsan_enable();
#endif
}

namespace {
// A stage's one draw is its pipeline's passes and post-processors, and the
// terrain's alone holds the driver for most of a second on a busy machine:
// while loading, events are handled between them too.
class StepsInPipelines {
public:
  StepsInPipelines() : outer(Kvt::GL::Pipeline::get_between_steps()) {
    if (Loading::installed())
      Kvt::GL::Pipeline::set_between_steps(finish_and_step);
  }
  // The previous hook returns on every exit from draw_content, including a throw.
  ~StepsInPipelines() { Kvt::GL::Pipeline::set_between_steps(outer); }
  StepsInPipelines(const StepsInPipelines &) = delete;
  StepsInPipelines &operator=(const StepsInPipelines &) = delete;

private:
  Kvt::GL::Pipeline::BetweenSteps outer;
};
} // namespace

void draw_content(Kvt::GL::Renderable &content, Kvt::GL::Renderer &renderer, const Kvt::GL::Camera *camera,
                  unsigned width, unsigned height) {
  StepsInPipelines steps;
  Kvt::GL::RenderTarget target(width, height,
                               (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8,
                                Kvt::GL::RENDER_DEPTH));
  Kvt::GL::BindRestore<Kvt::GL::Framebuffer> bound(target.get_framebuffer());
  target.get_framebuffer().clear(Kvt::GL::BufferBits(Kvt::GL::COLOR_BUFFER_BIT | Kvt::GL::DEPTH_BUFFER_BIT));
  renderer.begin(camera);
  content.setup_frame(renderer);
  // finish_frame pairs with setup_frame whether or not render throws.
  try {
    content.render(renderer, Kvt::GL::Tag());
  } catch (...) {
    content.finish_frame();
    throw;
  }
  content.finish_frame();
  renderer.end();
  // Waiting here puts the GPU's work inside the time that time_content measures around this call.
  glFinish();
}

void finish_and_step() {
  if (!Loading::installed())
    return;
  // Queued GL work completes before events are handled, so the driver's wait happens here and not
  // inside the step.
  glFinish();
  Loading::step();
}

void prime_content(Kvt::GL::Renderable &content, Kvt::GL::Renderer &renderer, const Kvt::GL::Camera *camera,
                   unsigned width, unsigned height) {
  finish_and_step();
  draw_content(content, renderer, camera, width, height);
  Loading::step();
}

namespace {
// The scissor test as it was, set again when the bands are drawn or the
// loading ends among them.
class ScissorRestore {
public:
  ScissorRestore() : enabled(glIsEnabled(GL_SCISSOR_TEST)) { glGetIntegerv(GL_SCISSOR_BOX, box); }
  ~ScissorRestore() {
    glScissor(box[0], box[1], box[2], box[3]);
    if (!enabled)
      glDisable(GL_SCISSOR_TEST);
  }
  ScissorRestore(const ScissorRestore &) = delete;
  ScissorRestore &operator=(const ScissorRestore &) = delete;

  GLboolean enabled;
  GLint box[4];
};
} // namespace

void StepBetweenDraws::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const {
  // With fewer than two bands, or while not loading, it makes one whole draw after a single step.
  if (bands < 2 || !Loading::installed()) {
    finish_and_step();
    renderer.render(content, tag);
    return;
  }
  ScissorRestore restore;
  GLint view[4];
  glGetIntegerv(GL_VIEWPORT, view);
  // The rows drawn: the viewport's, within the scissor box if one is set.
  GLint left = view[0], right = view[0] + view[2], bottom = view[1], top = view[1] + view[3];
  if (restore.enabled) {
    left = std::max(left, restore.box[0]);
    right = std::min(right, restore.box[0] + restore.box[2]);
    bottom = std::max(bottom, restore.box[1]);
    top = std::min(top, restore.box[1] + restore.box[3]);
  }
  // An empty area draws nothing but still takes a step.
  if (left >= right || bottom >= top) {
    finish_and_step();
    return;
  }
  glEnable(GL_SCISSOR_TEST);
  const GLint rows = top - bottom;
  for (unsigned i = 0; i < bands; ++i) {
    // Each band's end equals the next band's start, so no row is missed. For 1080 rows in 3 bands:
    // 0–360, 360–720, 720–1080. For 2 rows in 3 bands the first band is 0–0 and is skipped.
    const GLint from = bottom + static_cast<GLint>(static_cast<long>(rows) * i / bands);
    const GLint to = bottom + static_cast<GLint>(static_cast<long>(rows) * (i + 1) / bands);
    if (from == to)
      continue;
    finish_and_step();
    glScissor(left, from, right - left, to - from);
    renderer.render(content, tag);
  }
}

void upload_mesh(const Kvt::GL::Mesh &mesh) {
  // Only dirty batches that have a buffer are refreshed.
  for (const Kvt::GL::Batch &b : mesh.get_batches())
    if (b.is_dirty() && b.get_buffer())
      b.refresh();
  mesh.bind();
  Kvt::GL::Mesh::unbind();
}
