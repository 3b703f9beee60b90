/*
 * Binds each pass's renderable name in a template to an actual renderable. It then applies the
 * template to a pipeline: the HDR flag, a clamped sample count, a pass for every bound name, and a
 * new post-processor for each template entry, sized to the pipeline.
 */
#include "gl/render/pipelinebuilder.h"

#include "core/except.h"
#include "gl/objects/renderbuffer.h"
#include "gl/platform/except.h"
#include "gl/render/pipeline.h"
#include "gl/render/pipelinetemplate.h"

#include <algorithm>
#include <memory>

namespace Kvt {
namespace GL {

PipelineBuilder::PipelineBuilder(const PipelineTemplate &t) : tmpl(t) {
  // Every name starts unbound, so set_renderable can reject unknown names and build can skip
  // unbound passes.
  for (const PipelineTemplate::Pass &p : tmpl.get_passes())
    renderables.emplace(p.renderable_name, nullptr);
}

void PipelineBuilder::set_renderable(const std::string &name, Renderable &r) {
  auto i = renderables.find(name);
  if (i == renderables.end())
    throw key_error(name);
  i->second = &r;
}

void PipelineBuilder::build(Pipeline &pipeline) const {
  pipeline.set_hdr(tmpl.get_hdr());
  // For example, a context limit of 8 and a template maximum of 16 give 8. A template requiring 16
  // then throws, after HDR has already been applied.
  unsigned samples = std::min(Renderbuffer::get_max_samples(), tmpl.get_max_multisample());
  if (tmpl.get_required_multisample() > samples)
    throw invalid_operation("PipelineBuilder::build");
  pipeline.set_multisample(samples);
  for (const PipelineTemplate::Pass &p : tmpl.get_passes()) {
    auto i = renderables.find(p.renderable_name);
    if (i == renderables.end())
      throw key_error(p.renderable_name);
    if (!i->second)
      continue;
    Pipeline::Pass &pass = pipeline.add_pass(Tag(p.tag), i->second);
    pass.set_blend(p.blend.get());
    pass.set_depth_test(p.depth_test.get());
    pass.set_lighting(p.lighting.get());
  }
  for (const auto &t : tmpl.get_postprocessors())
    pipeline.add_postprocessor_owned(t->create(pipeline.get_width(), pipeline.get_height()));
}

Pipeline *PipelineBuilder::configure(Pipeline *p) const {
  // The unique_ptr deletes the new pipeline if build throws; release hands ownership to the caller
  // only on success.
  std::unique_ptr<Pipeline> pipeline(p);
  build(*pipeline);
  return pipeline.release();
}

Pipeline *PipelineBuilder::build(unsigned width, unsigned height) const {
  return configure(new Pipeline(width, height));
}

Pipeline *PipelineBuilder::build(const View &view) const { return configure(new Pipeline(view)); }

Pipeline *PipelineBuilder::build(const Framebuffer &framebuffer) const {
  return configure(new Pipeline(framebuffer));
}

} // namespace GL
} // namespace Kvt
