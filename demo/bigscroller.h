#ifndef KVT_DEMO_BIGSCROLLER_H
#define KVT_DEMO_BIGSCROLLER_H

#include "core/linal/vector.h"
#include "demo/sequencer.h"
#include "gl/objects/mesh.h"
#include "gl/programs/programdata.h"
#include "gl/render/renderable.h"

#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Font;
class Program;
class RenderTarget;
} // namespace GL
} // namespace Kvt

class Magazine;

// One long line of distance-field text scrolled across a band that hugs a
// surface curve (the open magazine's), a little above it, with the loop the
// offset makes at the fold cut away. The text is drawn every frame into a
// texture of its own and mapped onto the band, which ripples with two waves;
// the second is kicked backwards on every even beat and the kick dies away
// by a factor of ten per beat.
class BigScroller : public Kvt::GL::Renderable, public Sequencer::Action {
public:
  using Vector2 = Kvt::LinAl::Vector<float, 2>;

  struct Wave {
    float a, phase, rate, b;
  };

  // Fetches "bigscroller.glsl", "mail_ray_stuff-distfield.font" and
  // "compose_text.glsl"; the text is UTF-8 (the decoder's exception for
  // anything else).
  // The band follows the magazine's surface curve, taken anew at every
  // start. The magazine is not owned.
  BigScroller(Kvt::DataFile::Collection &resources, const Magazine &magazine, const std::string &text,
              float half_height);
  ~BigScroller() override;

  // Bends the band along the curve and sets the text's scale and speed so
  // that it crosses from x = 1 to fully out at the left within length beats
  // (length 0 makes the speed infinite). The first start fixes the width
  // of the text's picture, in texels, at 1024 a height times the curve's
  // length, at most the text target's width; later starts keep it.
  void start(float beat, float length) override;
  void beat(int beat) override;
  void tick(float beat, float delta) override;
  // Both draw nothing before the first start.
  void setup_frame(Kvt::GL::Renderer &renderer) override;
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

  float get_height() const { return height; }
  float get_text_width() const { return text_width; }
  float get_start_beat() const { return start_beat; }
  float get_speed() const { return speed; }
  const Wave &get_wave(unsigned i) const { return waves[i]; }
  const Kvt::GL::Mesh &get_band_mesh() const { return band_mesh; }
  const Kvt::GL::Mesh &get_text_mesh() const { return text_mesh; }
  const Kvt::GL::ProgramData &get_band_data() const { return band_data; }
  const Kvt::GL::ProgramData &get_text_data() const { return text_data; }
  // Made with the scroller, text_target_width(height) x 1024, so that
  // nothing is made while the show plays; the text is drawn into the part
  // of it the first start fixes.
  const Kvt::GL::RenderTarget *get_text_target() const { return text_target.get(); }
  // The width of the text's picture: 0 before the first start.
  unsigned get_text_picture_width() const { return picture_width; }
  // Room for the band over the open magazine with a quarter to spare:
  // twice a sheet's width and the band's extensions past its edges, at
  // 1024 texels a height.
  static unsigned text_target_width(float height);

private:
  const Magazine &magazine;
  float height;
  Kvt::GL::Mesh band_mesh;
  // The band's grid places along its length, so that every start bends the
  // grid the same way whatever an earlier start made of them.
  std::vector<float> band_s;
  const Kvt::GL::Program &band_program;
  Kvt::GL::ProgramData band_data;
  Kvt::GL::Mesh text_mesh;
  const Kvt::GL::Font &font;
  const Kvt::GL::Program &text_program;
  Kvt::GL::ProgramData text_data;
  float text_width;
  std::unique_ptr<Kvt::GL::RenderTarget> text_target;
  unsigned picture_width = 0;
  float start_beat = 0.0f;
  float speed = 1.0f;
  Wave waves[2] = {{6.28f, 0.0f, 1.57f, 0.07f}, {25.12f, 0.0f, 0.0f, 0.14f}};
};

#endif
