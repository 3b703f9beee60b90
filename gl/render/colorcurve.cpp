/*
 * Builds the tone-mapping post-processor. The constructor binds the shader's "source" and "curve"
 * samplers to units 0 and 1, allocates a 256-texel curve texture and sets neutral defaults. The
 * setters turn exposure, brightness and curve choices into uniforms or curve entries, and render
 * draws the colour buffer through the program on a fullscreen quad. Template holds loaded settings
 * and create applies them to a new instance, so out-of-range values only throw there.
 */
#include "gl/render/colorcurve.h"

#include "gl/objects/mesh.h"
#include "gl/objects/texture2d.h"
#include "gl/render/renderer.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace Kvt {
namespace GL {

ColorCurve::ColorCurve() : program("colorcurve.glsl"), quad(get_fullscreen_quad()) {
  data.uniform("source", 0);
  data.uniform("curve", 1);
  // One byte-sized texel per 8-bit input level; linear filtering blends neighbouring entries, and
  // edge clamping keeps inputs at 0 or 1 from wrapping to the other end.
  curve.storage(LUMINANCE8, 256, 1);
  curve.set_min_filter(LINEAR);
  curve.set_wrap(CLAMP_TO_EDGE);
  texturing.attach(1, curve);
  set_exposure_adjust(0.0f);
  set_brightness_response(0.4f);
  // Uploads the identity so the curve texture holds defined data before any other curve is chosen.
  set_linear();
}

ColorCurve::~ColorCurve() = default;

// Stops to a factor: e = 1 gives 2, e = -1 gives 0.5 and e = 0 leaves the frame unscaled.
void ColorCurve::set_exposure_adjust(float e) { data.uniform("exposure", std::pow(2.0f, e)); }

void ColorCurve::make_brightness_response(float b, float (&response)[3]) {
  // NaN fails the range test too.
  if (!(b > 0.0f && b <= 1.0f))
    throw std::invalid_argument("ColorCurve::set_brightness_response");
  // For b = 0.5, a = 0.5^2 = 0.25 and c = 0.25^0.5 = 0.5; b = 1 would put a zero under the
  // exponent's division, so a and then c are 0.
  const float a = b < 1.0f ? std::pow(b, 1.0f / (1.0f - b)) : 0.0f;
  response[0] = b;
  response[1] = a;
  response[2] = std::pow(a, b);
}

void ColorCurve::set_brightness_response(float b) {
  float response[3];
  make_brightness_response(b, response);
  data.uniform3("brightness_response", response);
}

void ColorCurve::set_inverse_brightness_response(float x) { set_brightness_response(1.0f / x); }

void ColorCurve::make_gamma_curve(float g, unsigned char (&entries)[256]) {
  if (!(g >= 0.1f && g <= 10.0f))
    throw std::invalid_argument("ColorCurve::set_gamma");
  // Each entry is round(255 * (i/255)^(1/g)); with g = 2, i = 64 gives 127.75, stored as 128 after
  // adding 0.5 and truncating.
  for (unsigned i = 0; i < 256; ++i)
    entries[i] = static_cast<unsigned char>(255.0f * std::pow(static_cast<float>(i) / 255.0f, 1.0f / g) + 0.5f);
}

void ColorCurve::make_srgb_curve(unsigned char (&entries)[256]) {
  entries[0] = 0;
  for (unsigned i = 1; i < 256; ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    // The sRGB encoding with its 1/2.4 exponent; for i = 1, x is 0.0039, v is 0.0498 and the entry
    // 13.
    const float v = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
    entries[i] = static_cast<unsigned char>(255.0f * v + 0.5f);
  }
}

void ColorCurve::set_gamma(float g) {
  unsigned char entries[256];
  make_gamma_curve(g, entries);
  upload_curve(entries);
}

void ColorCurve::set_srgb() {
  unsigned char entries[256];
  make_srgb_curve(entries);
  upload_curve(entries);
}

void ColorCurve::set_linear() {
  unsigned char entries[256];
  for (unsigned i = 0; i < 256; ++i)
    entries[i] = static_cast<unsigned char>(i);
  upload_curve(entries);
}

void ColorCurve::upload_curve(const unsigned char (&entries)[256]) { curve.image(0, LUMINANCE, UNSIGNED_BYTE, entries); }

void ColorCurve::render(Renderer &renderer, const Texture2D &color, const Texture2D &) {
  texturing.attach(0, color);
  RenderScope scope(renderer);
  renderer.set_shader_program(&program, &data);
  renderer.set_texturing(&texturing);
  quad.draw(renderer);
}

ColorCurve *ColorCurve::Template::create(unsigned, unsigned) const {
  // Held by unique_ptr so that a setter throwing on an out-of-range brightness or gamma deletes
  // the instance; release then hands ownership to the caller.
  std::unique_ptr<ColorCurve> curve = std::make_unique<ColorCurve>();
  curve->set_exposure_adjust(exposure_adjust);
  curve->set_brightness_response(brightness_response);
  if (srgb)
    curve->set_srgb();
  else
    curve->set_gamma(gamma);
  return curve.release();
}

ColorCurve::Template::Loader::Loader(Template &t)
    : DerivedObjectLoader<Template, PostProcessor::Template::Loader>(t) {
  add("exposure_adjust", &Loader::exposure_adjust);
  add("brightness_response", &Loader::brightness_response);
  add("gamma", &Loader::gamma);
  add("srgb", &Loader::srgb);
}

void ColorCurve::Template::Loader::exposure_adjust(float e) { obj.exposure_adjust = e; }

void ColorCurve::Template::Loader::brightness_response(float b) { obj.brightness_response = b; }

void ColorCurve::Template::Loader::gamma(float g) {
  obj.gamma = g;
  // Clearing srgb here while srgb() sets it makes whichever statement comes last pick the curve.
  obj.srgb = false;
}

void ColorCurve::Template::Loader::srgb() { obj.srgb = true; }

} // namespace GL
} // namespace Kvt
