#ifndef KVT_GL_RENDER_PIPELINETEMPLATE_H
#define KVT_GL_RENDER_PIPELINETEMPLATE_H

#include "core/refptr.h"
#include "datafile/objectloader.h"
#include "gl/platform/blend.h"
#include "gl/platform/predicate.h"
#include "gl/render/postprocessor.h"

#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

class DepthTest;
class Lighting;

// The description of a pipeline, read from ".pipe" items: the HDR flag, the
// range of multisample counts it accepts, the passes (tag, the name of the
// renderable the user supplies, and the state) and the post-processors.
// Pipelines built from it point at its state objects, so it must outlive
// them.
class PipelineTemplate {
public:
  // State made inside a pass block belongs to the pass; presets and
  // collection items are only referred to, never deleted through it.
  struct Pass {
    // Pass blocks: "blend" with two factors or a preset name ("alpha",
    // "additive", "additive_alpha"), "depth_test" with a predicate or the
    // preset "lequal", "lighting" inline or by collection name. A later
    // statement of a kind replaces the earlier state.
    class Loader : public DataFile::CollectionObjectLoader<Pass> {
    public:
      explicit Loader(Pass &pass);
      Loader(Pass &pass, DataFile::Collection &collection);

    private:
      void init();
      void blend(BlendFactor src, BlendFactor dst);
      void blend_preset(const std::string &name);
      void depth_test(Predicate compare);
      void depth_test_preset(const std::string &name);
      void lighting_inline();
      void lighting_named(const std::string &name);
    };

    std::string tag;
    RefPtr<const Lighting> lighting;
    RefPtr<const DepthTest> depth_test;
    RefPtr<const Blend> blend;
    std::string renderable_name;
  };

  // ".pipe" items: "hdr" bool, "multisample" n or min max, "pass" tag
  // renderable { ... }, and the post-processor blocks "ambient_occlusion",
  // "bloom" and "colorcurve", appended in file order.
  class Loader : public DataFile::CollectionObjectLoader<PipelineTemplate> {
  public:
    explicit Loader(PipelineTemplate &t);
    Loader(PipelineTemplate &t, DataFile::Collection &collection);

  private:
    void init();
    void hdr(bool h);
    void multisample(unsigned n);
    void multisample_range(unsigned min, unsigned max);
    void pass(const std::string &tag, const std::string &renderable);
    void ambient_occlusion();
    void bloom();
    void colorcurve();
    template <typename T>
    void postprocessor();
  };

  PipelineTemplate();
  ~PipelineTemplate();
  PipelineTemplate(const PipelineTemplate &) = delete;
  PipelineTemplate &operator=(const PipelineTemplate &) = delete;

  bool get_hdr() const { return hdr; }
  unsigned get_required_multisample() const { return required_multisample; }
  unsigned get_max_multisample() const { return max_multisample; }
  const std::vector<Pass> &get_passes() const { return passes; }
  const std::vector<std::unique_ptr<PostProcessor::Template>> &get_postprocessors() const {
    return postprocessors;
  }

private:
  bool hdr = false;
  unsigned required_multisample = 0;
  unsigned max_multisample = 0;
  std::vector<Pass> passes;
  std::vector<std::unique_ptr<PostProcessor::Template>> postprocessors;
};

} // namespace GL
} // namespace Kvt

#endif
