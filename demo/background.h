#ifndef KVT_DEMO_BACKGROUND_H
#define KVT_DEMO_BACKGROUND_H

#include "demo/sequencer.h"
#include "gl/objects/texture2darray.h"
#include "gl/programs/programdata.h"
#include "gl/render/renderable.h"

#include <string>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Mesh;
class Program;
class View;
} // namespace GL
} // namespace Kvt

// A full-screen shader background fed the show time in beats since its
// program started; a static action of the show. Nothing is drawn until the
// first Change.
class Background : public Kvt::GL::Renderable, public Sequencer::Action {
public:
  // Plays the noise program over its span, then switches to the named
  // program (none for an empty name). Each program sees its time from 0.
  // The program is fetched, and so built, here: a switch in the middle of
  // the show only picks it up.
  class Change : public Sequencer::Action {
  public:
    Change(Background &background, const std::string &program_name);
    void start(float beat, float length) override;
    void end(float beat) override;
    const Background &get_background() const { return background; }
    const std::string &get_program_name() const { return program_name; }
    // Null for an empty name.
    const Kvt::GL::Program *get_program() const { return program; }

  private:
    Background &background;
    std::string program_name;
    const Kvt::GL::Program *program;
  };

  // Fetches "effect2d.mesh" and "noise.glsl"; the scale follows the view's
  // size as it is now.
  Background(Kvt::DataFile::Collection &resources, const Kvt::GL::View &view);

  void tick(float beat, float delta) override;
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

  const Kvt::GL::Program *get_program() const { return program; }
  float get_time_base() const { return time_base; }
  const Kvt::GL::ProgramData &get_shader_data() const { return shdata; }
  const Kvt::GL::Texture2DArray &get_noise_texture() const { return noise; }

  // The bytes of the noise texture: 64 x 64 texels in 16 layers from the
  // minimal-standard generator seeded with 1.
  static void make_noise(unsigned char *out, unsigned size);

private:
  Kvt::DataFile::Collection &resources;
  const Kvt::GL::Program *program;
  Kvt::GL::ProgramData shdata;
  const Kvt::GL::Mesh &mesh;
  float aspect;
  Kvt::GL::Texture2DArray noise;
  const Kvt::GL::Program &noise_program;
  float time_base;

  void set_time(float beat);
};

#endif
