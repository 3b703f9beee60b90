/*
 * Places eight balls once and uploads their colours and fixed shader settings. Each tick turns the
 * ball centres about the origin, pulses their radii and uploads them, and render adds the camera's
 * matrices before drawing the full-screen mesh. The factor setters keep member and uniform in
 * step, and ChangeFactors glides both through them.
 */
#include "demo/mirrorballs.h"

#include "core/linal/matrix.h"
#include "datafile/collection.h"
#include "gl/objects/mesh.h"
#include "gl/platform/matrix.h"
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

// One degree in radians, so the rates in tick read in degrees per beat.
const float DEGREE = 1 / 57.29577951308232f;

} // namespace

// moved holds 32 floats, four per ball, and tick writes four per ball, so balls must not outgrow
// eight.
MirrorBalls::MirrorBalls(Kvt::DataFile::Collection &resources)
    : mesh(resources.get<Kvt::GL::Mesh>("effect2d.mesh")),
      program(resources.get<Kvt::GL::Program>("mirrorballs.glsl")),
      program_3d(resources.get<Kvt::GL::Program>("mirrorballs_3d.glsl")), moved(8 * 4) {
  std::vector<float> colors;
  for (unsigned i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick each coordinate as -1.5 or 1.5, the corners of a cube of side 3
    // about the origin, with radius 1. For example, i = 6 gives (-1.5, 1.5, 1.5).
    balls.emplace_back((i & 1) * 3.0f - 1.5f, (i & 2) * 1.5f - 1.5f, (i & 4) * 0.75f - 1.5f, 1.0f);
    // Each channel is 1.0 where the matching coordinate is positive and 0.2 otherwise, so the
    // colour marks the corner.
    colors.insert(colors.end(),
                  {(i & 1) * 0.8f + 0.2f, (i & 2) * 0.4f + 0.2f, (i & 4) * 0.2f + 0.2f, 0.1f});
  }
  shdata.uniform4_array("ball_color", 8, colors.data());
  shdata.uniform("n_balls", static_cast<int>(balls.size()));
  shdata.uniform("max_reflections", 8);
  shdata.uniform("max_refractions", 6);
  shdata.uniform("max_iterations", 256);
  shdata.uniform("diffuse_factor", diffuse_factor);
  shdata.uniform("refract_factor", refract_factor);
  shdata.uniform("index_of_refraction", 1.6f);
  shdata.uniform("scale", 0.70710677f, 1.0f);
  shdata.uniform("center", 0.0525f, 0.0f, 0.15f);
}

const Kvt::GL::Matrix *MirrorBalls::get_matrix() const {
  static const Kvt::GL::Matrix identity;
  return &identity;
}

void MirrorBalls::set_diffuse_factor(float f) {
  diffuse_factor = f;
  shdata.uniform("diffuse_factor", f);
}

void MirrorBalls::set_refract_factor(float f) {
  refract_factor = f;
  shdata.uniform("refract_factor", f);
}

void MirrorBalls::tick(float, float delta) {
  // The axis turns 15 degrees per beat and the cube 25, while phase makes a full turn every four
  // beats.
  angle_a += delta * 15 * DEGREE;
  angle_b += delta * 25 * DEGREE;
  phase += delta * 0.25f * 2 * float(M_PI);
  const Kvt::GL::Matrix r = Kvt::GL::Matrix::rotation(
      angle_b, Kvt::GL::Matrix::Vector3(std::cos(angle_a), std::sin(angle_a), 0.0f));
  float *out = moved.data();
  for (const Vector4 &b : balls) {
    const Kvt::LinAl::Vector<float, 4> p = r * Kvt::LinAl::Vector<float, 4>(b.x, b.y, b.z, 1.0f);
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    // The radius swings between 0.8 and 1.2 times its rest value. The offset comes from the
    // unturned centre, so it stays with each ball: sums of 4.5 and -4.5 give opposite corners half
    // a cycle apart.
    out[3] = b.w * (1 + 0.2f * std::cos((b.x + b.y + b.z) / 18 * 2 * float(M_PI) + phase));
    out += 4;
  }
  shdata.uniform4_array("balls", static_cast<unsigned>(balls.size()), moved.data());
}

void MirrorBalls::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const {
  if (const Kvt::GL::Camera *camera = renderer.get_camera()) {
    // Inverted first: a camera that can't be inverted changes nothing.
    const Kvt::GL::Matrix inverse = Kvt::LinAl::inverse(camera->get_projection_matrix());
    shdata.uniform("world_eye_matrix", camera->get_object_matrix());
    shdata.uniform("inverse_projection_matrix", inverse);
  }
  renderer.push_state();
  renderer.set_shader_program(tag == tag_3d() ? &program_3d : &program, &shdata);
  mesh.draw(renderer);
  renderer.pop_state();
}

MirrorBalls::ChangeFactors::ChangeFactors(MirrorBalls &b, float d, float r)
    : InterpolationAction(true), balls(b), diffuse(d), refract(r) {}

void MirrorBalls::ChangeFactors::start(float beat, float length) {
  // Read before the base start, whose interpolate(0, 0) applies these values. Read afterwards, the
  // zero defaults would make the factors jump.
  start_diffuse = balls.get_diffuse_factor();
  start_refract = balls.get_refract_factor();
  InterpolationAction::start(beat, length);
}

void MirrorBalls::ChangeFactors::interpolate(float t, float) {
  // At end, t is 1 and the targets are set exactly.
  balls.set_diffuse_factor((1 - t) * start_diffuse + t * diffuse);
  balls.set_refract_factor((1 - t) * start_refract + t * refract);
}
