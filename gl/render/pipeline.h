#ifndef KVT_GL_RENDER_PIPELINE_H
#define KVT_GL_RENDER_PIPELINE_H

#include "core/refptr.h"
#include "gl/platform/tag.h"
#include "gl/render/renderable.h"

#include <list>
#include <memory>
#include <set>
#include <vector>

namespace Kvt {
namespace GL {

class Blend;
class Camera;
class Clipping;
class DepthTest;
class Framebuffer;
class Lighting;
class PostProcessor;
class RenderTarget;
class View;

// Renders a frame in passes and runs a chain of post-processors over it.
// Every pass draws its own renderable and every registered renderable that
// takes part in it, under the pass's depth test, blend, lighting and
// clipping. With post-processors or multisampling the passes draw into the
// pipeline's own targets (made as they become needed), and the last
// post-processor draws into the framebuffer that was current when the frame
// began; without either they draw straight into the current framebuffer.
// A pipeline renders only for the empty tag: as a whole frame.
class Pipeline : public Renderable {
public:
  // What one pass draws with. The state objects are not owned and must
  // outlive the pipeline.
  class Pass {
  public:
    Pass(const Tag &tag, Renderable *renderable);

    void set_lighting(const Lighting *l) { lighting = l; }
    void set_depth_test(const DepthTest *d) { depth_test = d; }
    void set_blend(const Blend *b) { blend = b; }
    void set_clipping(const Clipping *c) { clipping = c; }

    const Tag &get_tag() const { return tag; }
    const Lighting *get_lighting() const { return lighting; }
    const DepthTest *get_depth_test() const { return depth_test; }
    const Blend *get_blend() const { return blend; }
    const Clipping *get_clipping() const { return clipping; }
    Renderable *get_renderable() const { return renderable; }

  private:
    Tag tag;
    const Lighting *lighting = nullptr;
    const DepthTest *depth_test = nullptr;
    const Blend *blend = nullptr;
    const Clipping *clipping = nullptr;
    Renderable *renderable;
  };

  // A renderable and the passes it takes part in; none means all.
  struct RenderableEntry {
    Renderable *renderable;
    std::set<Tag> passes;
  };

  // No targets are made until something needs them.
  Pipeline(unsigned width, unsigned height, bool hdr = false);
  // The size of the view.
  explicit Pipeline(const View &view);
  explicit Pipeline(const Framebuffer &framebuffer);
  ~Pipeline() override;
  Pipeline(const Pipeline &) = delete;
  Pipeline &operator=(const Pipeline &) = delete;

  // For render() without arguments only; not owned.
  void set_camera(const Camera *c) { camera = c; }
  // RGB16F colour targets when set, RGB otherwise; remakes the targets.
  // When that fails the previous flag comes back and the error passes on.
  void set_hdr(bool hdr);
  // 0 for none. When the new multisample target can't be made the previous
  // count comes back and the error passes on.
  void set_multisample(unsigned samples);

  // The reference stays valid as more passes are added.
  Pass &add_pass(const Tag &tag, Renderable *renderable = nullptr);
  // For every pass, also when it was registered for some passes only.
  void add_renderable(Renderable &r);
  // Adds the pass to the renderable's passes, registering it first when
  // needed; one registered for every pass takes part in this one only.
  void add_renderable_for_pass(Renderable &r, const Tag &tag);
  void remove_renderable(Renderable &r);
  // Appended to the chain, not owned / owned. The targets now needed are
  // made; when that fails the post-processor is taken out again (an owned
  // one deleted) and the error passes on.
  void add_postprocessor(PostProcessor &p);
  void add_postprocessor_owned(PostProcessor *p);

  unsigned get_width() const { return width; }
  unsigned get_height() const { return height; }
  bool get_hdr() const { return hdr; }
  unsigned get_multisample() const { return samples; }
  const std::list<Pass> &get_passes() const { return passes; }
  const std::vector<RenderableEntry> &get_renderables() const { return renderables; }
  unsigned get_n_postprocessors() const { return static_cast<unsigned>(postprocessors.size()); }
  // Null while the target doesn't exist: 0 and 1 the ping-pong pair, 2 the
  // multisample target.
  const RenderTarget *get_target(unsigned i) const;

  void setup_frame(Renderer &renderer) override;
  void finish_frame() override;
  void render(Renderer &renderer, Tag tag) const override;
  // A whole frame through a renderer of its own on the pipeline's camera.
  void render();

  // While set, called on the calling thread between two of a frame's
  // steps: one pass and the next, the last pass and the post-processors,
  // one post-processor and the next. A caller whose frame takes long can
  // answer other work there (events while loading). What it throws leaves
  // the frame unfinished and passes on. Null (the default) for none.
  using BetweenSteps = void (*)();
  static void set_between_steps(BetweenSteps hook);
  static BetweenSteps get_between_steps();

private:
  std::list<Pass> passes;
  const Camera *camera = nullptr;
  std::vector<RenderableEntry> renderables;
  std::vector<RefPtr<PostProcessor>> postprocessors;
  unsigned width;
  unsigned height;
  bool hdr;
  unsigned samples = 0;
  std::unique_ptr<RenderTarget> target[2];
  std::unique_ptr<RenderTarget> ms_target;

  // 0: make what is missing; 1: remake the multisample target; 2: remake
  // all three.
  void create_targets(unsigned recreate);
  void append_postprocessor(const RefPtr<PostProcessor> &p);
  std::vector<RenderableEntry>::iterator find_entry(const Renderable &r);
};

} // namespace GL
} // namespace Kvt

#endif
