/*
 * Builds four waves and fixed shader settings, binds the two palette textures to units 0 and 1,
 * and uploads a first state at once. Each tick advances the wave phases, turns the wave vectors by
 * rotation and eases bias towards its target. SwitchBias and Rotate change that target and angle
 * while the show runs.
 */
#include "demo/plasma.h"

#include "core/linal/matrix.h"
#include "datafile/collection.h"
#include "gl/objects/mesh.h"
#include "gl/objects/texture.h"
#include "gl/platform/tag.h"
#include "gl/programs/program.h"
#include "gl/render/camera.h"
#include "gl/render/renderer.h"

#include <cmath>

namespace {

const Kvt::GL::Tag &tag_3d() {
  static const Kvt::GL::Tag tag("3d");
  return tag;
}

} // namespace

Plasma::Plasma(Kvt::DataFile::Collection &resources)
    : bias(0), bias_target(0.3f), rotation(0), mesh(resources.get<Kvt::GL::Mesh>("effect2d.mesh")),
      flat_program(resources.get<Kvt::GL::Program>("plasma.glsl")),
      program_3d(resources.get<Kvt::GL::Program>("plasma_3d.glsl")) {
  for (unsigned i = 0; i < 4; ++i) {
    float k = std::sqrt(1 + 0.25f * static_cast<float>(i));
    float angle = static_cast<float>(135.0 * i / 57.29577951308232);
    // Wave i gets a vector of length 10k pointing 135·i degrees round and a phase speed of k per
    // beat. For example, i = 0 gives (10, 0) at speed 1.
    waves.push_back(Wave{10 * k * std::cos(angle), 10 * k * std::sin(angle), 0, k, 1.0f});
  }
  // Four floats per wave, so it is sized only after waves is filled.
  wave_values.resize(waves.size() * 4);
  texturing.attach(0, resources.get<Kvt::GL::Texture>("hot_palette.tex1d"));
  texturing.attach(1, resources.get<Kvt::GL::Texture>("cold_palette.tex1d"));
  shdata.uniform("n_waves", static_cast<int>(waves.size()));
  shdata.uniform("hot_palette", 0);
  shdata.uniform("cold_palette", 1);
  shdata.uniform("depth", 0.03f);
  shdata.uniform("layers", 20);
  shdata.uniform("scale", 0.707f, 1.0f);
  shdata.uniform("surface", 0.0f, 0.0f, 1.0f, -0.15f);
  shdata.uniform("center", 0.0525f, 0.0f);
  // With delta 0 nothing moves, but waves and bias reach the shaders before the first frame.
  tick(0, 0);
}

void Plasma::tick(float, float delta) {
  float c = std::cos(rotation), s = std::sin(rotation);
  for (std::size_t i = 0; i < waves.size(); ++i) {
    Wave &w = waves[i];
    w.phase += delta * w.speed;
    float *v = &wave_values[i * 4];
    v[0] = c * w.x - s * w.y;
    v[1] = s * w.x + c * w.y;
    v[2] = -w.phase;
    v[3] = w.weight;
  }
  shdata.uniform4_array("waves", static_cast<unsigned>(waves.size()), wave_values.data());
  // 95 % of the way to the target in one beat, whatever the frame rate.
  bias = bias_target - std::pow(0.05f, delta) * (bias_target - bias);
  shdata.uniform("bias", bias);
}

void Plasma::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const {
  if (const Kvt::GL::Camera *camera = renderer.get_camera()) {
    // Inverted first: a camera that can't be inverted draws nothing.
    Kvt::GL::Matrix inverse = Kvt::LinAl::inverse(camera->get_projection_matrix());
    shdata.uniform("inverse_projection_matrix", inverse);
    shdata.uniform("world_eye_matrix", camera->get_object_matrix());
  }
  renderer.push_state();
  renderer.set_texturing(&texturing);
  renderer.set_shader_program(tag == tag_3d() ? &program_3d : &flat_program, &shdata);
  mesh.draw(renderer);
  renderer.pop_state();
}

Plasma::SwitchBias::SwitchBias(Plasma &p) : plasma(p) {}

// Flips 0.3 to -0.3 and back; bias then glides across over the following ticks.
void Plasma::SwitchBias::start(float, float) { plasma.bias_target = -plasma.bias_target; }

Plasma::Rotate::Rotate(Plasma &p, float s) : plasma(p), speed(s) {}

// Over a whole interval the ticks' deltas add up to its length, so the plasma turns by speed times
// that length.
void Plasma::Rotate::tick(float, float delta) { plasma.rotation += delta * speed; }
