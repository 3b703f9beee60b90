/*
 * Draws a frame as an ordered list of passes, then runs a chain of post-processors over it. Pass
 * renderables and registered renderables get setup_frame and finish_frame around the frame.
 * Rendering with the empty tag draws every pass into target 0 or the multisample target, then
 * resolves into target 0 when multisampling. The post-processors then alternate between the two
 * targets until the last one writes to the framebuffer that was bound on entry. create_targets
 * keeps the targets in step with the HDR flag, the sample count and the chain length. set_hdr,
 * set_multisample and the post-processor additions restore their previous value when it throws.
 */
#include "gl/render/pipeline.h"

#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/platform/blend.h"
#include "gl/platform/depthtest.h"
#include "gl/render/postprocessor.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"

#include <algorithm>

namespace Kvt {
namespace GL {

namespace {
// One hook per thread, so a hook set on one thread never runs in another thread's frame.
thread_local Pipeline::BetweenSteps between_steps = nullptr;

void step_between() {
  if (between_steps)
    between_steps();
}
} // namespace

void Pipeline::set_between_steps(BetweenSteps hook) { between_steps = hook; }

Pipeline::BetweenSteps Pipeline::get_between_steps() { return between_steps; }

Pipeline::Pass::Pass(const Tag &t, Renderable *r) : tag(t), renderable(r) {}

Pipeline::Pipeline(unsigned w, unsigned h, bool d) : width(w), height(h), hdr(d) {}

Pipeline::Pipeline(const View &view) : Pipeline(view.get_width(), view.get_height()) {}

Pipeline::Pipeline(const Framebuffer &fb) : Pipeline(fb.get_width(), fb.get_height()) {}

Pipeline::~Pipeline() {
  target[0].reset();
  target[1].reset();
  ms_target.reset();
  postprocessors.clear();
  renderables.clear();
  passes.clear();
}

const RenderTarget *Pipeline::get_target(unsigned i) const {
  if (i < 2)
    return target[i].get();
  return i == 2 ? ms_target.get() : nullptr;
}

void Pipeline::set_hdr(bool h) {
  if (h == hdr)
    return;
  bool old = hdr;
  hdr = h;
  try {
    create_targets(2);
  } catch (...) {
    hdr = old;
    throw;
  }
}

void Pipeline::set_multisample(unsigned s) {
  if (s == samples)
    return;
  unsigned old = samples;
  samples = s;
  try {
    create_targets(1);
  } catch (...) {
    samples = old;
    throw;
  }
}

Pipeline::Pass &Pipeline::add_pass(const Tag &tag, Renderable *r) {
  passes.emplace_back(tag, r);
  return passes.back();
}

std::vector<Pipeline::RenderableEntry>::iterator Pipeline::find_entry(const Renderable &r) {
  return std::find_if(renderables.begin(), renderables.end(),
                      [&r](const RenderableEntry &e) { return e.renderable == &r; });
}

void Pipeline::add_renderable(Renderable &r) {
  auto i = find_entry(r);
  if (i != renderables.end())
    i->passes.clear();
  else
    renderables.push_back(RenderableEntry{&r, {}});
}

void Pipeline::add_renderable_for_pass(Renderable &r, const Tag &tag) {
  auto i = find_entry(r);
  if (i == renderables.end()) {
    renderables.push_back(RenderableEntry{&r, {}});
    // push_back may reallocate and invalidate the old end() iterator, so the iterator is taken
    // again to point at the new entry.
    i = renderables.end() - 1;
  }
  i->passes.insert(tag);
}

void Pipeline::remove_renderable(Renderable &r) {
  auto i = find_entry(r);
  if (i != renderables.end())
    renderables.erase(i);
}

void Pipeline::add_postprocessor(PostProcessor &p) {
  RefPtr<PostProcessor> ref(&p);
  // Disowned so that the pipeline never deletes a post-processor the caller owns.
  ref.disown();
  append_postprocessor(ref);
}

void Pipeline::add_postprocessor_owned(PostProcessor *p) { append_postprocessor(RefPtr<PostProcessor>(p)); }

void Pipeline::append_postprocessor(const RefPtr<PostProcessor> &p) {
  postprocessors.push_back(p);
  try {
    create_targets(0);
  } catch (...) {
    // Dropping the entry takes the post-processor out of the chain; an owned one goes with its
    // RefPtr.
    postprocessors.pop_back();
    throw;
  }
}

void Pipeline::create_targets(unsigned recreate) {
  if (recreate >= 2) {
    target[0].reset();
    target[1].reset();
  }
  if (recreate >= 1)
    ms_target.reset();
  RenderTargetFormat format = (RenderTargetFormat(RENDER_COLOR), hdr ? RGB16F : RGB, RENDER_DEPTH);
  // With no post-processors and no sampling, nothing new is made. Targets that were not reset
  // above stay, which is how target 0 can outlive a sample count going back to 0.
  if (postprocessors.empty() && !samples)
    return;
  // Target 0 is needed whenever targets are used: passes draw into it, or the multisample image is
  // resolved into it.
  if (!target[0])
    target[0].reset(new RenderTarget(width, height, format));
  // The second target is needed only for ping-pong. With 1 post-processor it reads target 0 and
  // writes the output directly.
  if (!target[1] && postprocessors.size() >= 2)
    target[1].reset(new RenderTarget(width, height, format));
  if (!ms_target && samples)
    ms_target.reset(new RenderTarget(width, height, samples, format));
}

void Pipeline::setup_frame(Renderer &renderer) {
  for (const Pass &p : passes)
    if (p.get_renderable())
      p.get_renderable()->setup_frame(renderer);
  for (const RenderableEntry &e : renderables)
    e.renderable->setup_frame(renderer);
}

void Pipeline::finish_frame() {
  for (const Pass &p : passes)
    if (p.get_renderable())
      p.get_renderable()->finish_frame();
  for (const RenderableEntry &e : renderables)
    e.renderable->finish_frame();
}

void Pipeline::render(Renderer &renderer, Tag tag) const {
  if (tag != Tag())
    return;
  // Taken before binding a target, so the final step can draw back into the caller's framebuffer.
  const Framebuffer *output = Framebuffer::current();
  if (target[0]) {
    RenderTarget &dest = samples && ms_target ? *ms_target : *target[0];
    dest.get_framebuffer().bind();
    dest.get_framebuffer().clear(COLOR_BUFFER_BIT | DEPTH_BUFFER_BIT);
  }
  // Shared by both loops, so the hook runs between passes and between the last pass and the first
  // post-processor, but never before the first step.
  bool first = true;
  for (const Pass &p : passes) {
    if (!first)
      step_between();
    first = false;
    if (p.get_depth_test())
      p.get_depth_test()->bind();
    else
      DepthTest::unbind();
    if (p.get_blend())
      p.get_blend()->bind();
    else
      Blend::unbind();
    renderer.set_lighting(p.get_lighting());
    renderer.set_clipping(p.get_clipping());
    if (p.get_renderable())
      renderer.render(*p.get_renderable(), p.get_tag());
    // An entry with no passes draws in every pass. For example, one registered for {"opaque"}
    // draws only in the pass tagged "opaque".
    for (const RenderableEntry &e : renderables)
      if (e.passes.empty() || e.passes.count(p.get_tag()))
        renderer.render(*e.renderable, p.get_tag());
  }
  if (!target[0])
    return;
  // Clears the last pass's depth and blend state so it does not affect the post-processors.
  DepthTest::unbind();
  Blend::unbind();
  // The multisample image must be resolved into target 0, because the post-processors read target
  // 0's textures.
  if (samples && ms_target)
    target[0]->blit_from(*ms_target);
  std::size_t n = postprocessors.size();
  if (!n) {
    // Targets without post-processors (multisampling alone, or a sample
    // count back at 0 after it made target 0): the image still has to reach
    // the output, as it would without targets.
    // Colour only: the output's depth buffer may have another format, which
    // a blit refuses.
    const_cast<Framebuffer &>(*output).blit_from(target[0]->get_framebuffer(), COLOR_BUFFER_BIT, false);
    output->bind();
    return;
  }
  // Post-processor i reads target i&1 and writes the other target, except the last, which writes
  // the output. With n=3: 0 reads t0 and writes t1, 1 reads t1 and writes t0, 2 reads t0 and
  // writes the output.
  for (std::size_t i = 0; i < n; ++i) {
    if (!first)
      step_between();
    first = false;
    if (i + 1 < n)
      target[1 - (i & 1)]->get_framebuffer().bind();
    else
      output->bind();
    const RenderTarget &source = *target[i & 1];
    postprocessors[i]->render(renderer, source.get_target_texture(RENDER_COLOR),
                              source.get_target_texture(RENDER_DEPTH));
  }
}

// The frame setup, the draw and the frame finish must run in this order on the same renderer.
void Pipeline::render() {
  Renderer renderer(camera);
  setup_frame(renderer);
  render(renderer, Tag());
  finish_frame();
}

} // namespace GL
} // namespace Kvt
