#ifndef KVT_GL_RENDER_PIPELINEBUILDER_H
#define KVT_GL_RENDER_PIPELINEBUILDER_H

#include <map>
#include <string>

namespace Kvt {
namespace GL {

class Framebuffer;
class Pipeline;
class PipelineTemplate;
class Renderable;
class View;

// Makes pipelines from a template once a renderable is given for the
// renderable names of its passes; a pass whose name got none is left out.
class PipelineBuilder {
public:
  // The template must outlive the builder and every pipeline it builds.
  explicit PipelineBuilder(const PipelineTemplate &tmpl);

  // Kvt::key_error for a name no pass of the template uses.
  void set_renderable(const std::string &name, Renderable &renderable);

  // Configures the pipeline: HDR, the largest multisample count the context
  // and the template allow, the passes and the post-processors.
  // Kvt::GL::invalid_operation "PipelineBuilder::build" when the context
  // offers fewer samples than the template requires.
  void build(Pipeline &pipeline) const;
  // A new pipeline of that size, configured; the caller owns it.
  Pipeline *build(unsigned width, unsigned height) const;
  Pipeline *build(const View &view) const;
  Pipeline *build(const Framebuffer &framebuffer) const;

private:
  const PipelineTemplate &tmpl;
  std::map<std::string, Renderable *> renderables;

  Pipeline *configure(Pipeline *pipeline) const;
};

} // namespace GL
} // namespace Kvt

#endif
