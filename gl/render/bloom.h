#ifndef KVT_GL_RENDER_BLOOM_H
#define KVT_GL_RENDER_BLOOM_H

#include "gl/objects/texturing.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/render/postprocessor.h"

#include <memory>

namespace Kvt {
namespace GL {

class RenderTarget;

// Glow around bright areas: the frame blurred by a separable Gaussian, along
// x into one RGB16F target and along y into another, then mixed over the
// original by the strength. The targets have the bloom's own size; the
// first pass reads the full-size frame.
class Bloom : public PostProcessor {
public:
  class Template;

  Bloom(unsigned width, unsigned height);
  ~Bloom() override;

  // std::invalid_argument "Bloom::set_radius" unless r is positive and
  // finite. The blur reaches 3r texels to each side, at most 9.
  void set_radius(float r);
  // std::invalid_argument "Bloom::set_strength" unless 0 <= s <= 1.
  void set_strength(float s);

  void render(Renderer &renderer, const Texture2D &color, const Texture2D &depth) override;

  // "source", "blurred", "size", "factors" and "strength".
  const ProgramData &get_shader_data() const { return common_data; }
  // "delta" of the horizontal (0) and vertical (1) pass.
  const ProgramData &get_direction_data(unsigned i) const { return direction_data[i]; }
  const RenderTarget &get_target(unsigned i) const { return *targets[i]; }

private:
  std::unique_ptr<RenderTarget> targets[2];
  ProgramData common_data;
  Program blur_program;
  ProgramData direction_data[2];
  Program combine_program;
  // Unit 1 holds the vertical pass's output in every pass: the horizontal
  // pass and the combine read the input on unit 0, the vertical pass reads
  // target 0 there. Switching passes then changes one unit. The blur never
  // samples unit 1, so its own target bound there makes no feedback.
  Texturing combine_texturing;
  Texturing vertical_texturing;
  const Mesh &quad;
};

class Bloom::Template : public PostProcessor::Template {
public:
  // "radius" and "strength", checked when a bloom is created.
  class Loader : public DataFile::DerivedObjectLoader<Template, PostProcessor::Template::Loader> {
  public:
    explicit Loader(Template &t);

  private:
    void radius(float r);
    void strength(float s);
  };

  // Of the pipeline's size divided by the size divisor.
  Bloom *create(unsigned width, unsigned height) const override;

  float radius = 2.0f;
  float strength = 0.2f;
};

} // namespace GL
} // namespace Kvt

#endif
