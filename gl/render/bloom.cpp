#include "gl/render/bloom.h"

#include "gl/objects/mesh.h"
#include "gl/objects/rendertarget.h"
#include "gl/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Kvt {
namespace GL {

namespace {

// The blur module has room for this many taps on either side.
const int max_size = 9;

} // namespace

Bloom::Bloom(unsigned width, unsigned height)
    : blur_program("bloom_blur.glsl"), combine_program("bloom_combine.glsl"),
      quad(get_fullscreen_quad()) {
  const RenderTargetFormat format = (RenderTargetFormat(RENDER_COLOR), RGB16F);
  for (auto &target : targets)
    target = std::make_unique<RenderTarget>(width, height, format);
  common_data.uniform("source", 0);
  common_data.uniform("blurred", 1);
  direction_data[0].uniform("delta", 1.0f / static_cast<float>(width), 0.0f);
  direction_data[1].uniform("delta", 0.0f, 1.0f / static_cast<float>(height));
  combine_texturing.attach(1, targets[1]->get_target_texture(0));
  vertical_texturing.attach(0, targets[0]->get_target_texture(0));
  vertical_texturing.attach(1, targets[1]->get_target_texture(0));
  set_radius(2.0f);
  set_strength(0.2f);
}

Bloom::~Bloom() = default;

void Bloom::set_radius(float r) {
  // Clamped as a float: 3r converted to int first is undefined for a huge r.
  if (!(r > 0.0f) || !std::isfinite(r))
    throw std::invalid_argument("Bloom::set_radius");
  const int size = static_cast<int>(std::min(3.0f * r, static_cast<float>(max_size)));
  float factors[2 * max_size + 1];
  const float two_r2 = 2.0f * r * r;
  float sum = 0.0f;
  for (int i = -size; i <= size; ++i) {
    // The centre weighs exp(0) = 1 even where 2r^2 underflows to zero.
    const float f = i == 0 ? 1.0f : std::exp(static_cast<float>(-i * i) / two_r2);
    factors[i + size] = f;
    sum += f;
  }
  for (int i = 0; i <= 2 * size; ++i)
    factors[i] /= sum;
  common_data.uniform("size", size);
  common_data.uniform1_array("factors", static_cast<unsigned>(2 * size + 1), factors);
}

void Bloom::set_strength(float s) {
  if (!(s >= 0.0f && s <= 1.0f))
    throw std::invalid_argument("Bloom::set_strength");
  common_data.uniform("strength", s);
}

void Bloom::render(Renderer &renderer, const Texture2D &color, const Texture2D &) {
  RenderScope scope(renderer);
  renderer.set_shader_program(&blur_program, &common_data);

  // The second pass follows the first at once: making the output current
  // in between would change nothing but cost two calls.
  combine_texturing.attach(0, color);
  const Texturing *texturings[2] = {&combine_texturing, &vertical_texturing};
  for (unsigned i = 0; i < 2; ++i) {
    targets[i]->get_framebuffer().bind();
    renderer.push_state();
    renderer.set_texturing(texturings[i]);
    renderer.add_shader_data(direction_data[i]);
    quad.draw(renderer);
    renderer.pop_state();
  }
  scope.restore_output();

  // The common data stays on the renderer's stack: the combine program
  // reads "source", "blurred" and "strength" from it.
  renderer.set_texturing(&combine_texturing);
  renderer.set_shader_program(&combine_program);
  quad.draw(renderer);
}

Bloom *Bloom::Template::create(unsigned width, unsigned height) const {
  const unsigned divisor = get_size_divisor();
  std::unique_ptr<Bloom> bloom = std::make_unique<Bloom>(width / divisor, height / divisor);
  bloom->set_radius(radius);
  bloom->set_strength(strength);
  return bloom.release();
}

Bloom::Template::Loader::Loader(Template &t) : DerivedObjectLoader<Template, PostProcessor::Template::Loader>(t) {
  add("radius", &Loader::radius);
  add("strength", &Loader::strength);
}

void Bloom::Template::Loader::radius(float r) { obj.radius = r; }

void Bloom::Template::Loader::strength(float s) { obj.strength = s; }

} // namespace GL
} // namespace Kvt
