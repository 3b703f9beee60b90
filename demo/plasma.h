#ifndef KVT_DEMO_PLASMA_H
#define KVT_DEMO_PLASMA_H

#include "demo/sequencer.h"
#include "gl/objects/texturing.h"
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
} // namespace GL
} // namespace Kvt

// A full-screen plasma of travelling waves in a hot and a cold palette,
// turned by an angle, with a bias that glides towards a target the show
// flips. In the pass tagged "3d" it draws with a program that also gets the
// camera's inverse projection and eye-to-world matrices.
class Plasma : public Kvt::GL::Renderable, public Sequencer::Action {
public:
  // Negates the bias target when it starts.
  class SwitchBias : public Sequencer::Action {
  public:
    explicit SwitchBias(Plasma &plasma);
    void start(float beat, float length) override;

  private:
    Plasma &plasma;
  };

  // Turns the waves at speed radians per beat while it runs.
  class Rotate : public Sequencer::Action {
  public:
    Rotate(Plasma &plasma, float speed);
    void tick(float beat, float delta) override;
    const Plasma &get_plasma() const { return plasma; }
    float get_speed() const { return speed; }

  private:
    Plasma &plasma;
    float speed;
  };

  explicit Plasma(Kvt::DataFile::Collection &resources);

  void tick(float beat, float delta) override;
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

  float get_bias() const { return bias; }
  float get_bias_target() const { return bias_target; }
  float get_rotation() const { return rotation; }
  const Kvt::GL::ProgramData &get_shader_data() const { return shdata; }

private:
  struct Wave {
    float x, y, phase, speed, weight;
  };

  std::vector<Wave> waves;
  float bias;
  float bias_target;
  float rotation;
  const Kvt::GL::Mesh &mesh;
  const Kvt::GL::Program &flat_program;
  const Kvt::GL::Program &program_3d;
  // The camera's matrices are set as the plasma draws.
  mutable Kvt::GL::ProgramData shdata;
  Kvt::GL::Texturing texturing;
  // Scratch for the wave vectors, kept so that a tick allocates nothing.
  std::vector<float> wave_values;
};

#endif
