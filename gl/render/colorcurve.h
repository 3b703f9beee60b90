#ifndef KVT_GL_RENDER_COLORCURVE_H
#define KVT_GL_RENDER_COLORCURVE_H

#include "gl/objects/texture1d.h"
#include "gl/objects/texturing.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/render/postprocessor.h"

namespace Kvt {
namespace GL {

// Tone mapping: the frame scaled by an exposure, each pixel's brightest
// component compressed by a power-law response that keeps the hue (what
// rises above 1 turns towards white instead of clipping per channel), then
// every channel looked up in a 256-entry curve: identity, gamma or sRGB.
// It has no size of its own.
class ColorCurve : public PostProcessor {
public:
  class Template;

  ColorCurve();
  ~ColorCurve() override;

  // "exposure" = 2^e: e is in stops.
  void set_exposure_adjust(float e);
  // std::invalid_argument "ColorCurve::set_brightness_response" unless
  // 0 < b <= 1; 1 is linear, smaller compresses more.
  void set_brightness_response(float b);
  // The response 1/x, failing the same way.
  void set_inverse_brightness_response(float x);
  // std::invalid_argument "ColorCurve::set_gamma" unless 0.1 <= g <= 10.
  void set_gamma(float g);
  // The sRGB encoding.
  void set_srgb();
  // The identity.
  void set_linear();

  void render(Renderer &renderer, const Texture2D &color, const Texture2D &depth) override;

  // "source", "curve", "exposure" and "brightness_response".
  const ProgramData &get_shader_data() const { return data; }
  const Texture1D &get_curve() const { return curve; }

  // The curve entries the setters upload, and the response triple (b, a,
  // c) set_brightness_response gives the module.
  static void make_gamma_curve(float g, unsigned char (&entries)[256]);
  static void make_srgb_curve(unsigned char (&entries)[256]);
  static void make_brightness_response(float b, float (&response)[3]);

private:
  Program program;
  ProgramData data;
  Texture1D curve;
  Texturing texturing;
  const Mesh &quad;

  void upload_curve(const unsigned char (&entries)[256]);
};

class ColorCurve::Template : public PostProcessor::Template {
public:
  // "exposure_adjust", "brightness_response", "gamma" and "srgb"; the later
  // of "gamma" and "srgb" decides the curve. Values are checked when a
  // colour curve is created.
  class Loader : public DataFile::DerivedObjectLoader<Template, PostProcessor::Template::Loader> {
  public:
    explicit Loader(Template &t);

  private:
    void exposure_adjust(float e);
    void brightness_response(float b);
    void gamma(float g);
    void srgb();
  };

  // The size and the size divisor play no part.
  ColorCurve *create(unsigned width, unsigned height) const override;

  float exposure_adjust = 0.0f;
  float brightness_response = 0.4f;
  float gamma = 1.0f;
  bool srgb = false;
};

} // namespace GL
} // namespace Kvt

#endif
