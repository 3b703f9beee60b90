#ifndef KVT_DEMO_MIRRORBALLS_H
#define KVT_DEMO_MIRRORBALLS_H

#include "core/linal/vector.h"
#include "demo/sequencer.h"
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

// Eight mirror and glass balls on the corners of a cube, drawn by their
// shaders over a full-screen mesh. While ticked, the cube turns about an
// axis that itself turns in the ground plane, and the balls breathe; the
// show blends their diffuse and refraction factors. In the pass tagged "3d"
// it draws with a program for a stereo picture.
class MirrorBalls : public Kvt::GL::Renderable, public Sequencer::Action {
public:
  using Vector4 = Kvt::LinAl::Vector<float, 4>;

  // Glides the diffuse and refraction factors, eased in and out, from the
  // values they have at its start to its targets.
  class ChangeFactors : public Sequencer::InterpolationAction {
  public:
    ChangeFactors(MirrorBalls &balls, float diffuse, float refract);

    void start(float beat, float length) override;
    void interpolate(float value, float delta) override;
    const MirrorBalls &get_balls() const { return balls; }
    float get_diffuse() const { return diffuse; }
    float get_refract() const { return refract; }

  private:
    MirrorBalls &balls;
    float diffuse;
    float start_diffuse = 0.0f;
    float refract;
    float start_refract = 0.0f;
  };

  explicit MirrorBalls(Kvt::DataFile::Collection &resources);

  // The identity: the balls count as placed at the origin.
  const Kvt::GL::Matrix *get_matrix() const override;
  // With a camera, its eye-to-world matrix and inverse projection are handed
  // to the shaders first (Kvt::LinAl::not_invertible for a singular one);
  // without, those of the previous frame stay.
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;
  void tick(float beat, float delta) override;

  float get_diffuse_factor() const { return diffuse_factor; }
  float get_refract_factor() const { return refract_factor; }
  void set_diffuse_factor(float f);
  void set_refract_factor(float f);

  float get_angle_a() const { return angle_a; }
  float get_angle_b() const { return angle_b; }
  float get_phase() const { return phase; }
  const std::vector<Vector4> &get_balls() const { return balls; }
  const Kvt::GL::ProgramData &get_shader_data() const { return shdata; }

private:
  float angle_a = 0.0f;
  float angle_b = 0.0f;
  float phase = 0.0f;
  std::vector<Vector4> balls;
  const Kvt::GL::Mesh &mesh;
  const Kvt::GL::Program &program;
  const Kvt::GL::Program &program_3d;
  // The camera's matrices are set as the balls draw.
  mutable Kvt::GL::ProgramData shdata;
  float diffuse_factor = 1.0f;
  float refract_factor = 0.0f;
  // Scratch for the moved balls, kept so that a tick allocates nothing.
  std::vector<float> moved;
};

#endif
