#ifndef KVT_DEMO_GREETINGS_H
#define KVT_DEMO_GREETINGS_H

#include "demo/sequencer.h"
#include "gl/animation/animatedobject.h"
#include "gl/animation/animationplayer.h"
#include "gl/objects/mesh.h"
#include "gl/programs/programdata.h"
#include "gl/render/object.h"
#include "gl/render/renderable.h"

#include <memory>
#include <string>
#include <vector>

class FractalTerrain;

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Animation;
class Font;
class Technique;
} // namespace GL
} // namespace Kvt

// Short texts flown through the terrain stage: each becomes a mesh of
// distance-field glyphs, ten times the font's size, standing upright in the
// terrain's world and centred on its width and cap height, moved by a
// keyframe animation stretched over the span of the action that adds it.
// They share the terrain's shader data and cloud texture; a text stays
// where its animation left it.
class Greetings : public Kvt::GL::Renderable, public Sequencer::Action {
  struct Entry;

public:
  // Adds its text when it starts, its animation filling the action's span.
  // The text's mesh is built and handed to GL with the action, so that the
  // start only shows it; a second start adds another, built then.
  class Greet : public Sequencer::Action {
  public:
    Greet(Greetings &greetings, const std::string &text, const Kvt::GL::Animation &animation);
    ~Greet() override;

    void start(float beat, float length) override;

    // The animation's duration in seconds over the span in beats (one
    // animation second per beat at speed 1); 1 for a span of 0.
    static float speed_for(const Kvt::GL::Animation &animation, float length);

    const Greetings &get_greetings() const { return greetings; }
    const std::string &get_text() const { return text; }
    const Kvt::GL::Animation &get_animation() const { return animation; }

  private:
    Greetings &greetings;
    std::string text;
    const Kvt::GL::Animation &animation;
    // Until the first start.
    std::unique_ptr<Entry> prepared;
  };

  // Fetches "mail_ray_stuff-distfield.font" and "greetings.tech"; the
  // technique's copy gets the font's texture in slot "font" ("No texture"
  // from the font without one) and the terrain's clouds in slot "clouds".
  Greetings(Kvt::DataFile::Collection &resources, const FractalTerrain &terrain);
  ~Greetings() override;

  // The text is UTF-8 (the decoder's exception for anything else); the
  // animation plays on it at speed, replacing nothing of the other texts.
  void add_text(const std::string &text, const Kvt::GL::Animation &animation, float speed);

  // With a camera, its eye-to-world matrix goes to the shaders first.
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;
  // One animation second per beat.
  void tick(float beat, float delta) override;

  unsigned get_n_texts() const { return static_cast<unsigned>(texts.size()); }
  const Kvt::GL::Mesh &get_text_mesh(unsigned i) const { return texts.at(i)->mesh; }
  const Kvt::GL::AnimatedObject &get_text_object(unsigned i) const { return texts.at(i)->instance; }
  const Kvt::GL::AnimationPlayer &get_player() const { return *player; }
  const Kvt::GL::ProgramData &get_shader_data() const { return shader_data; }
  const Kvt::GL::Technique &get_technique() const { return *technique; }

private:
  struct Entry {
    Kvt::GL::Mesh mesh;
    Kvt::GL::Object object;
    Kvt::GL::AnimatedObject instance;
    explicit Entry(const Kvt::GL::Technique &technique);
  };

  // The text's mesh, not yet shown.
  std::unique_ptr<Entry> make_entry(const std::string &text) const;
  // Shows the entry from now on, the animation playing on it at speed.
  void show(std::unique_ptr<Entry> entry, const Kvt::GL::Animation &animation, float speed);

  const Kvt::GL::Font *font;
  std::unique_ptr<Kvt::GL::Technique> technique;
  // The camera's matrix is set as the texts draw.
  mutable Kvt::GL::ProgramData shader_data;
  const Kvt::GL::ProgramData *terrain_data;
  std::vector<std::unique_ptr<Entry>> texts;
  std::unique_ptr<Kvt::GL::AnimationPlayer> player;
};

#endif
