/*
 * Builds the screen-space ambient occlusion effect and runs it each frame. The constructor
 * prepares the occlusion target, the fixed 4x4 rotation texture and the shader data. Afterwards
 * the setters only rewrite uniforms in that same data. render() binds the frame's colour and depth
 * on units 0 and 1, keeps the inverse projection in step with the camera, and draws the occlude
 * pass into the occlusion target. It then draws the combine pass to the previous output with the
 * same data and texturing. The kernel and rotation texels come from a default-seeded generator, so
 * they are the same on every run.
 */
#include "gl/render/ambientocclusion.h"

#include "core/linal/matrix.h"
#include "gl/objects/mesh.h"
#include "gl/objects/rendertarget.h"
#include "gl/render/camera.h"
#include "gl/render/renderer.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

const double two_pi = 6.283185307179586;

// The minimal standard generator from its default seed, 1, every time, each
// draw scaled into [0, 1).
float draw_unit(std::minstd_rand &random) { return static_cast<float>(random()) * (1.0f / 2147483648.0f); }

} // namespace

// Texture units 0 and 1 are attached per frame in render(); units 2 and 3 are fixed here, and the
// sampler uniforms below name the same four units.
AmbientOcclusion::AmbientOcclusion(unsigned width, unsigned height)
    : occlusion_target(std::make_unique<RenderTarget>(width, height, (RenderTargetFormat(RENDER_COLOR), RGB8))),
      occlude_program("ambientocclusion_occlude.glsl"), combine_program("ambientocclusion_combine.glsl"),
      quad(get_fullscreen_quad()) {
  occlusion_target->set_texture_filter(LINEAR);
  texturing.attach(2, occlusion_target->get_target_texture(0));

  const std::vector<unsigned char> texels = make_rotation_texels();
  rotation.set_filter(NEAREST);
  rotation.storage(RGBA8, 4, 4, 1);
  rotation.image(0, RGBA, UNSIGNED_BYTE, texels.data());
  texturing.attach(3, rotation);

  data.uniform("source", 0);
  data.uniform("depth", 1);
  data.uniform("occlusion", 2);
  data.uniform("rotate", 3);
  data.uniform("inverse_projection", static_cast<const Matrix::Base &>(inverted_projection));
  // One texel of the occlusion target, which may be smaller than the frame: at 960x540 this is
  // (1/960, 1/540).
  data.uniform("occlusion_texel_size", 1.0f / static_cast<float>(occlusion_target->get_width()),
               1.0f / static_cast<float>(occlusion_target->get_height()));
  // The same defaults as Template, so a directly built effect and a default template agree.
  set_n_samples(16);
  set_occlusion_radius(0.5f);
  set_darkness(1.0f);
}

AmbientOcclusion::~AmbientOcclusion() = default;

std::vector<float> AmbientOcclusion::make_kernel(unsigned n) {
  // A fresh default-seeded generator on every call, so for any n the first points share the same
  // directions; only their lengths change with n.
  std::minstd_rand random;
  std::vector<float> points(3 * n);
  // For n = 16, last is 225: point 0 scales to 0.1, point 5 to 0.1 + 0.9 * 25 / 225 = 0.2, point
  // 15 to 1.0.
  const float last = static_cast<float>((n - 1) * (n - 1));
  for (unsigned i = 0; i < n; ++i) {
    const float u1 = draw_unit(random) - 0.5f;
    const float u2 = draw_unit(random) - 0.5f;
    const float u3 = draw_unit(random) - 0.5f;
    const float length = std::sqrt(u1 * u1 + u2 * u2 + u3 * u3);
    // A single point would scale by 0/0: it goes to the full radius.
    const float scale = n > 1 ? 0.1f + 0.9f * static_cast<float>(i * i) / last : 1.0f;
    // The draws are stored in reverse order: the third goes to x and the first to z.
    points[3 * i] = u3 / length * scale;
    points[3 * i + 1] = u2 / length * scale;
    points[3 * i + 2] = u1 / length * scale;
  }
  return points;
}

std::vector<unsigned char> AmbientOcclusion::make_rotation_texels() {
  std::minstd_rand random;
  std::vector<unsigned char> texels(4 * 16);
  for (unsigned k = 0; k < 16; ++k) {
    const float angle = static_cast<float>(two_pi * static_cast<double>(draw_unit(random)));
    // Truncation after mapping [-1, 1] to [0, 255]: an angle of 0 gives r 255, g 127, and b 128
    // below.
    const int r = static_cast<int>(255.0f * (std::cos(angle) * 0.5f + 0.5f));
    const int g = static_cast<int>(255.0f * (std::sin(angle) * 0.5f + 0.5f));
    const unsigned x = k % 4, y = k / 4;
    texels[4 * k] = static_cast<unsigned char>(r);
    texels[4 * k + 1] = static_cast<unsigned char>(g);
    texels[4 * k + 2] = static_cast<unsigned char>(255 - g);
    // Alpha is 0 on texels where x + y is even and 255 where it is odd, so k 0 is 0 and k 1 is
    // 255.
    texels[4 * k + 3] = (x + y) % 2 ? 255 : 0;
  }
  return texels;
}

void AmbientOcclusion::set_n_samples(unsigned n) {
  // Checked before the kernel is built, so a rejected count leaves both the points and "n_samples"
  // unchanged.
  if (n < 1 || n > MAX_SAMPLES)
    throw std::out_of_range("AmbientOcclusion::set_n_samples");
  const std::vector<float> points = make_kernel(n);
  data.uniform3_array("sample_points", n, points.data());
  data.uniform("n_samples", static_cast<int>(n));
}

void AmbientOcclusion::set_occlusion_radius(float r) { data.uniform("occlusion_radius", r); }

void AmbientOcclusion::set_darkness(float d) { data.uniform("darkness", d); }

void AmbientOcclusion::render(Renderer &renderer, const Texture2D &color, const Texture2D &depth) {
  texturing.attach(0, color);
  texturing.attach(1, depth);
  if (const Camera *camera = renderer.get_camera()) {
    const Matrix &projection = camera->get_projection_matrix();
    // The inverse is computed only when the projection changed. It is computed before anything is
    // stored, so a singular projection throws with the data and the cached matrix still matching.
    if (!(projection == inverted_projection)) {
      const Matrix::Base inverse = LinAl::inverse(static_cast<const Matrix::Base &>(projection));
      data.uniform("inverse_projection", inverse);
      inverted_projection = projection;
    }
  }

  RenderScope scope(renderer);
  renderer.set_texturing(&texturing);
  renderer.set_shader_program(&occlude_program, &data);
  occlusion_target->get_framebuffer().bind();
  quad.draw(renderer);
  // The occlusion target was bound in place of the output that was current before the scope; the
  // combine pass must draw there.
  scope.restore_output();

  // The data stays on the renderer's stack for the combine program.
  renderer.set_shader_program(&combine_program);
  // Unit 2 still holds the occlusion target, bound by the constructor's texturing, which stays set
  // on the renderer.
  quad.draw(renderer);
}

AmbientOcclusion *AmbientOcclusion::Template::create(unsigned width, unsigned height) const {
  const unsigned divisor = get_size_divisor();
  // At 1920x1080 with divisor 2 the effect works at 960x540. The unique_ptr deletes it if a setter
  // below throws, such as a sample count out of range.
  std::unique_ptr<AmbientOcclusion> effect = std::make_unique<AmbientOcclusion>(width / divisor, height / divisor);
  effect->set_n_samples(samples);
  effect->set_occlusion_radius(occlusion_radius);
  effect->set_darkness(darkness);
  return effect.release();
}

AmbientOcclusion::Template::Loader::Loader(Template &t)
    : DerivedObjectLoader<Template, PostProcessor::Template::Loader>(t) {
  // Each key calls one setter below; the setter only stores the value, and create() applies it.
  add("samples", &Loader::samples);
  add("occlusion_radius", &Loader::occlusion_radius);
  add("darkness", &Loader::darkness);
}

void AmbientOcclusion::Template::Loader::samples(unsigned n) { obj.samples = n; }

void AmbientOcclusion::Template::Loader::occlusion_radius(float r) { obj.occlusion_radius = r; }

void AmbientOcclusion::Template::Loader::darkness(float d) { obj.darkness = d; }

} // namespace GL
} // namespace Kvt
