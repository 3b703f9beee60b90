#ifndef KVT_DEMO_FADEOVERLAY_H
#define KVT_DEMO_FADEOVERLAY_H

#include "demo/colorfadeaction.h"
#include "gl/platform/color.h"
#include "gl/programs/programdata.h"
#include "gl/render/postprocessor.h"

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Mesh;
class Program;
} // namespace GL
} // namespace Kvt

// Mixes a colour over the whole frame; transparent (the start) leaves the
// frame as it is.
class FadeOverlay : public Kvt::GL::PostProcessor {
public:
  // Fades the overlay's colour.
  class Fade : public ColorFadeAction {
  public:
    Fade(FadeOverlay &overlay, const Kvt::GL::Color &target);
    const Kvt::GL::Color &get_color() const override;
    void set_color(const Kvt::GL::Color &color) override;
    const FadeOverlay &get_overlay() const { return overlay; }

  private:
    FadeOverlay &overlay;
  };

  // Fetches "fade.glsl".
  explicit FadeOverlay(Kvt::DataFile::Collection &resources);

  void set_color(const Kvt::GL::Color &color);
  const Kvt::GL::Color &get_color() const { return color; }
  const Kvt::GL::ProgramData &get_shader_data() const { return shdata; }

  using Kvt::GL::PostProcessor::render;
  void render(Kvt::GL::Renderer &renderer, const Kvt::GL::Texture2D &color,
              const Kvt::GL::Texture2D &depth) override;

private:
  const Kvt::GL::Mesh &quad;
  const Kvt::GL::Program &program;
  Kvt::GL::ProgramData shdata;
  Kvt::GL::Color color;
};

#endif
