#ifndef KVT_GL_RENDER_AMBIENTOCCLUSION_H
#define KVT_GL_RENDER_AMBIENTOCCLUSION_H

#include "gl/objects/texture2d.h"
#include "gl/objects/texturing.h"
#include "gl/platform/matrix.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/render/postprocessor.h"

#include <memory>
#include <vector>

namespace Kvt {
namespace GL {

class RenderTarget;

// Screen-space ambient occlusion: from the frame's depth and the camera's
// projection, the share of a small neighbourhood of each pixel hidden
// behind nearby geometry goes into an occlusion target; a depth-aware
// average of it then darkens the colour. The sample kernel and the 4x4
// texture that rotates it per pixel come from a fixed seed, so every run
// draws the same.
class AmbientOcclusion : public PostProcessor {
public:
  class Template;

  static constexpr unsigned MAX_SAMPLES = 32;

  AmbientOcclusion(unsigned width, unsigned height);
  ~AmbientOcclusion() override;

  // std::out_of_range "AmbientOcclusion::set_n_samples" unless
  // 1 <= n <= 32; the kernel stays as it was.
  void set_n_samples(unsigned n);
  // In eye-space units.
  void set_occlusion_radius(float r);
  // 0 leaves the colour as it is, 1 darkens fully.
  void set_darkness(float d);

  // With a camera in the renderer's state its projection is inverted for
  // the passes; without one the last inverse stays. Throws
  // Kvt::LinAl::not_invertible for a singular projection.
  void render(Renderer &renderer, const Texture2D &color, const Texture2D &depth) override;

  // "source", "depth", "occlusion", "rotate", "inverse_projection",
  // "occlusion_texel_size", "sample_points", "n_samples",
  // "occlusion_radius" and "darkness".
  const ProgramData &get_shader_data() const { return data; }
  const Texture2D &get_rotation_texture() const { return rotation; }
  const RenderTarget &get_occlusion_target() const { return *occlusion_target; }

  // The kernel of n points, x y z one after the other: random directions,
  // lengths growing quadratically from 0.1 to 1 (a single point has
  // length 1).
  static std::vector<float> make_kernel(unsigned n);
  // 4x4 RGBA texels: a rotation angle as (cos, sin, -sin) mapped to bytes,
  // and a checkerboard in alpha flipping the kernel's depth.
  static std::vector<unsigned char> make_rotation_texels();

private:
  Texture2D rotation;
  std::unique_ptr<RenderTarget> occlusion_target;
  Texturing texturing;
  Program occlude_program;
  Program combine_program;
  ProgramData data;
  const Mesh &quad;
  // The projection whose inverse the data holds, so that a steady camera
  // leaves the data unchanged.
  Matrix inverted_projection;
};

class AmbientOcclusion::Template : public PostProcessor::Template {
public:
  // "samples", "occlusion_radius" and "darkness"; the sample count is
  // checked when an effect is created.
  class Loader : public DataFile::DerivedObjectLoader<Template, PostProcessor::Template::Loader> {
  public:
    explicit Loader(Template &t);

  private:
    void samples(unsigned n);
    void occlusion_radius(float r);
    void darkness(float d);
  };

  // Of the pipeline's size divided by the size divisor.
  AmbientOcclusion *create(unsigned width, unsigned height) const override;

  unsigned samples = 16;
  float occlusion_radius = 0.5f;
  float darkness = 1.0f;
};

} // namespace GL
} // namespace Kvt

#endif
