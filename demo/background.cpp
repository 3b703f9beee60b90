/*
 * Sets up the full-screen background: colour, aspect and scale uniforms, a noise texture array and
 * the shared quad mesh. The program field selects what render draws, and render draws nothing
 * while it is null. A Change points it at the noise program when it starts and at its own program
 * when it ends. Each switch resets time_base, so the time uniform counts beats from that moment.
 */
#include "demo/background.h"

#include "datafile/collection.h"
#include "gl/objects/mesh.h"
#include "gl/programs/program.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"

#include <random>
#include <vector>

namespace {

const unsigned noise_size = 64;
const unsigned noise_layers = 16;

} // namespace

Background::Background(Kvt::DataFile::Collection &res, const Kvt::GL::View &view)
    : resources(res), program(nullptr), mesh(res.get<Kvt::GL::Mesh>("effect2d.mesh")), aspect(1.0f),
      noise_program(res.get<Kvt::GL::Program>("noise.glsl")), time_base(0) {
  shdata.uniform("color1", 0.0f, 0.0f, 0.0f, 1.0f);
  shdata.uniform("color2", 0.03f, 0.03f, 0.03f, 1.0f);
  shdata.uniform("aspect", aspect);
  // A 1920x1080 view gives a scale of (1, 1), and a 960x540 view gives (2, 2).
  shdata.uniform("scale", 1920.0f / static_cast<float>(view.get_width()),
                 1080.0f / static_cast<float>(view.get_height()));

  std::vector<unsigned char> bytes(noise_size * noise_size * noise_layers);
  make_noise(bytes.data(), static_cast<unsigned>(bytes.size()));
  noise.storage(Kvt::GL::RED, noise_size, noise_size, noise_layers, 1);
  noise.set_filter(Kvt::GL::NEAREST);
  noise.image(0, Kvt::GL::RED, Kvt::GL::UNSIGNED_BYTE, bytes.data());
}

void Background::make_noise(unsigned char *out, unsigned size) {
  std::minstd_rand random;
  // Keeps only the low byte of each draw.
  for (unsigned i = 0; i < size; ++i)
    out[i] = static_cast<unsigned char>(random() & 0xFF);
}

void Background::set_time(float beat) { shdata.uniform("time", beat - time_base); }

void Background::tick(float beat, float) { set_time(beat); }

void Background::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag) const {
  if (!program)
    return;
  // The push and pop keep the shader and texture set here from reaching later draws.
  renderer.push_state();
  renderer.set_shader_program(program, &shdata);
  renderer.set_texture(&noise);
  mesh.draw(renderer);
  renderer.pop_state();
}

Background::Change::Change(Background &b, const std::string &name)
    : background(b), program_name(name),
      program(name.empty() ? nullptr : &b.resources.get<Kvt::GL::Program>(name)) {}

void Background::Change::start(float beat, float) {
  background.program = &background.noise_program;
  background.time_base = beat;
  // The background ticks before this action within a step, so its time
  // would stay on the old base until the next frame.
  background.set_time(beat);
}

void Background::Change::end(float beat) {
  background.program = program;
  // An empty name leaves the background blank from here on, with its time left as it was.
  if (!program)
    return;
  background.time_base = beat;
  background.set_time(beat);
}
