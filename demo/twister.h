#ifndef KVT_DEMO_TWISTER_H
#define KVT_DEMO_TWISTER_H

#include "demo/colorfadeaction.h"
#include "demo/sequencer.h"
#include "gl/objects/texturing.h"
#include "gl/platform/color.h"
#include "gl/programs/programdata.h"
#include "gl/render/renderable.h"

#include <vector>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Mesh;
class Program;
class Texture1D;
} // namespace GL
} // namespace Kvt

// A twisting bar in a palette, with a scrolling text texture across it.
class Twister : public Kvt::GL::Renderable, public Sequencer::Action {
public:
  // Puts a palette on the bar when it starts.
  class SetPalette : public Sequencer::Action {
  public:
    SetPalette(Twister &twister, const Kvt::GL::Texture1D &palette);
    void start(float beat, float length) override;
    const Twister &get_twister() const { return twister; }
    const Kvt::GL::Texture1D &get_palette() const { return palette; }

  private:
    Twister &twister;
    const Kvt::GL::Texture1D &palette;
  };

  // Fades the tint of the bar.
  class Fade : public ColorFadeAction {
  public:
    Fade(Twister &twister, const Kvt::GL::Color &target);
    const Kvt::GL::Color &get_color() const override;
    void set_color(const Kvt::GL::Color &color) override;

  private:
    Twister &twister;
  };

  // Fades the tint of the scrolling text.
  class FadeScroller : public ColorFadeAction {
  public:
    FadeScroller(Twister &twister, const Kvt::GL::Color &target);
    const Kvt::GL::Color &get_color() const override;
    void set_color(const Kvt::GL::Color &color) override;

  private:
    Twister &twister;
  };

  explicit Twister(Kvt::DataFile::Collection &resources);

  void set_tint(const Kvt::GL::Color &color);
  void set_scroller_tint(const Kvt::GL::Color &color);
  const Kvt::GL::Color &get_tint() const { return tint; }
  const Kvt::GL::Color &get_scroller_tint() const { return scroller_tint; }

  void tick(float beat, float delta) override;
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

  const Kvt::GL::ProgramData &get_shader_data() const { return shdata; }
  const Kvt::GL::Texturing &get_texturing() const { return texturing; }

private:
  struct Twist {
    float a, phase, c, speed;
  };

  std::vector<Twist> twists;
  const Kvt::GL::Mesh &mesh;
  const Kvt::GL::Program &program;
  Kvt::GL::ProgramData shdata;
  Kvt::GL::Texturing texturing;
  Kvt::GL::Color tint;
  Kvt::GL::Color scroller_tint;
  float scroll;
  // Scratch for the twist vectors, kept so that a tick allocates nothing.
  std::vector<float> twist_values;
};

#endif
