// The mirror balls through the uniforms they hand their shaders, and by
// read-back of what they draw.

#include "demo/mirrorballs.h"

#include "core/linal/matrix.h"
#include "datafile/collection.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/platform/tag.h"
#include "gl/render/camera.h"
#include "gl/render/renderer.h"

#include "../gl/common/glenvironment.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using DemoTest::expect_values;
using DemoTest::values;

// The mesh and the two programs the balls look up: the plain pass fills red and the "3d" pass
// fills green, so a read-back pixel tells which one drew.
struct Items {
  Kvt::DataFile::Collection c;
  Items() {
    c.add("effect2d.mesh", DemoTest::quad());
    c.add("mirrorballs.glsl", DemoTest::fill_program("vec4(1.0, 0.0, 0.0, 1.0)"));
    c.add("mirrorballs_3d.glsl", DemoTest::fill_program("vec4(0.0, 1.0, 0.0, 1.0)"));
  }
};

TEST(MirrorBallsGL, ConstructionUniforms) {
  Items items;
  MirrorBalls balls(items.c);
  const Kvt::GL::ProgramData &d = balls.get_shader_data();
  EXPECT_EQ(DemoTest::int_value(d, "n_balls"), 8);
  EXPECT_EQ(DemoTest::int_value(d, "max_reflections"), 8);
  EXPECT_EQ(DemoTest::int_value(d, "max_refractions"), 6);
  EXPECT_EQ(DemoTest::int_value(d, "max_iterations"), 256);
  expect_values(values(d, "diffuse_factor"), {1.0f}, 0, "diffuse_factor");
  expect_values(values(d, "refract_factor"), {0.0f}, 0, "refract_factor");
  expect_values(values(d, "index_of_refraction"), {1.6f}, 0, "index_of_refraction");
  expect_values(values(d, "scale"), {0.70710677f, 1.0f}, 0, "scale");
  expect_values(values(d, "center"), {0.0525f, 0.0f, 0.15f}, 0, "center");
  std::vector<float> colors;
  for (unsigned i = 0; i < 8; ++i) {
    const auto &b = balls.get_balls()[i];
    // The corners of a cube of edge 3 around the origin, each colour channel
    // bright where its bit of i is set.
    EXPECT_EQ(b.x, i & 1 ? 1.5f : -1.5f) << i;
    EXPECT_EQ(b.y, i & 2 ? 1.5f : -1.5f) << i;
    EXPECT_EQ(b.z, i & 4 ? 1.5f : -1.5f) << i;
    EXPECT_EQ(b.w, 1.0f) << i;
    // Four floats per ball: 1.0 on a channel whose bit of i is set and 0.2 otherwise, then 0.1;
    // for example, i = 5 gives {1, 0.2, 1, 0.1}.
    colors.insert(colors.end(), {i & 1 ? 1.0f : 0.2f, i & 2 ? 1.0f : 0.2f, i & 4 ? 1.0f : 0.2f, 0.1f});
  }
  expect_values(values(d, "ball_color"), colors, 1e-6f, "ball_color");
  const Kvt::GL::Matrix *m = balls.get_matrix();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(*m, Kvt::GL::Matrix());
}

// Rotation by angle b about the unit axis (cos a, sin a, 0), worked by
// Rodrigues' formula in double precision.
std::vector<double> rotate(double a, double b, const double p[3]) {
  // `k` is the unit axis in the xy plane, `kxp` is k × p and `kp` is k · p.
  const double k[3] = {std::cos(a), std::sin(a), 0};
  const double kxp[3] = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2], k[0] * p[1] - k[1] * p[0]};
  const double kp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
  std::vector<double> r(3);
  for (int i = 0; i < 3; ++i)
    r[i] = p[i] * std::cos(b) + kxp[i] * std::sin(b) + k[i] * kp * (1 - std::cos(b));
  return r;
}

TEST(MirrorBallsGL, TwentyFourBeatsTurnTheAxisOnceAndThePhaseSixTimes) {
  struct Case {
    const char *name;
    float step;
    unsigned ticks;
  } cases[] = {{"one tick", 24.0f, 1}, {"beats", 1.0f, 24}, {"frames", 0.0625f, 384}};
  for (const Case &c : cases) {
    Items items;
    MirrorBalls balls(items.c);
    float beat = 0;
    for (unsigned i = 0; i < c.ticks; ++i) {
      beat += c.step;
      balls.tick(beat, c.step);
    }
    // 15° a beat for a (24 × 15 = 360°), 25° for b (600°), and π/2 for the phase (6 turns).
    EXPECT_NEAR(balls.get_angle_a(), 2 * M_PI, 1e-4) << c.name;
    EXPECT_NEAR(balls.get_angle_b(), 600 * M_PI / 180, 1e-4) << c.name;
    EXPECT_NEAR(balls.get_phase(), 6 * 2 * M_PI, 1e-4) << c.name;

    std::vector<float> want;
    // `get_balls` still gives the unrotated corners; the rotation is only applied to the uniform.
    for (const auto &b : balls.get_balls()) {
      const double p[3] = {b.x, b.y, b.z};
      // The fourth value is 1 + 0.2 cos(2π (x + y + z) / 18 + phase); the phase here is a whole
      // number of turns, so it drops out.
      const std::vector<double> r = rotate(2 * M_PI, 600 * M_PI / 180, p);
      want.insert(want.end(), {float(r[0]), float(r[1]), float(r[2]),
                               float(1 + 0.2 * std::cos((p[0] + p[1] + p[2]) / 18 * 2 * M_PI))});
    }
    expect_values(values(balls.get_shader_data(), "balls"), want, 2e-4f, c.name);
  }
}

TEST(MirrorBallsGL, BallsAfterAQuarterBeat) {
  Items items;
  MirrorBalls balls(items.c);
  balls.tick(0.25f, 0.25f);
  // A quarter beat: a = 3.75°, b = 6.25°, and a phase of π/8.
  const double a = 0.25 * 15 * M_PI / 180, b = 0.25 * 25 * M_PI / 180, phase = M_PI / 8;
  std::vector<float> want;
  for (const auto &ball : balls.get_balls()) {
    const double p[3] = {ball.x, ball.y, ball.z};
    const std::vector<double> r = rotate(a, b, p);
    want.insert(want.end(), {float(r[0]), float(r[1]), float(r[2]),
                             float(1 + 0.2 * std::cos((p[0] + p[1] + p[2]) / 18 * 2 * M_PI + phase))});
  }
  expect_values(values(balls.get_shader_data(), "balls"), want, 1e-5f, "balls");
}

TEST(MirrorBallsGL, ChangeFactorsGlidesSmoothlyFromTheCurrentValues) {
  Items items;
  MirrorBalls balls(items.c);
  MirrorBalls::ChangeFactors first(balls, 0.2f, 0.8f);
  first.start(10.0f, 4.0f);
  EXPECT_EQ(balls.get_diffuse_factor(), 1.0f);
  EXPECT_EQ(balls.get_refract_factor(), 0.0f);
  struct Step {
    float beat, progress;
  } steps[] = {{11.0f, 0.15625f}, {12.0f, 0.5f}, {13.0f, 0.84375f}};
  for (const Step &s : steps) {
    first.tick(s.beat, 1.0f);
    // Diffuse glides from 1 to 0.2 and refraction from 0 to 0.8, both scaled by the same progress.
    EXPECT_NEAR(balls.get_diffuse_factor(), 1.0f - 0.8f * s.progress, 1e-6f) << s.beat;
    EXPECT_NEAR(balls.get_refract_factor(), 0.8f * s.progress, 1e-6f) << s.beat;
    expect_values(values(balls.get_shader_data(), "diffuse_factor"), {balls.get_diffuse_factor()}, 0,
                  "diffuse_factor");
    expect_values(values(balls.get_shader_data(), "refract_factor"), {balls.get_refract_factor()}, 0,
                  "refract_factor");
  }
  first.end(14.0f);
  EXPECT_NEAR(balls.get_diffuse_factor(), 0.2f, 1e-6f);
  EXPECT_NEAR(balls.get_refract_factor(), 0.8f, 1e-6f);
  // The next change starts from where the first one left the balls.
  MirrorBalls::ChangeFactors back(balls, 1.0f, 0.0f);
  back.start(20.0f, 2.0f);
  EXPECT_NEAR(balls.get_diffuse_factor(), 0.2f, 1e-6f);
  back.tick(21.0f, 1.0f);
  // Halfway through two beats the progress is 0.5, so diffuse is 0.2 + 0.8 × 0.5 = 0.6 and
  // refraction is 0.8 − 0.4 = 0.4.
  EXPECT_NEAR(balls.get_diffuse_factor(), 0.6f, 1e-6f);
  EXPECT_NEAR(balls.get_refract_factor(), 0.4f, 1e-6f);
}

TEST(MirrorBallsGL, ProgramPerPassAndCameraMatrices) {
  Items items;
  MirrorBalls balls(items.c);
  balls.tick(1.0f, 1.0f);
  Kvt::GL::RenderTarget target(8, 8, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  Kvt::GL::Camera camera;
  camera.set_position(Kvt::GL::Matrix::Vector3(1, 2, 3));
  {
    Kvt::GL::Renderer renderer(&camera);
    // The "3d" tag picks the green program, and the camera's matrices are handed to the shader
    // data.
    balls.render(renderer, Kvt::GL::Tag("3d"));
    auto px = DemoTest::pixel(4, 4);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
  }
  const std::vector<float> inv = values(balls.get_shader_data(), "inverse_projection_matrix");
  ASSERT_EQ(inv.size(), 16u);
  // The stored inverse times the camera's projection must give the identity: 1 on elements 0, 5,
  // 10 and 15 (i % 5 == 0), 0 elsewhere.
  Kvt::GL::Matrix product = Kvt::GL::Matrix(inv.data()) * camera.get_projection_matrix();
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_NEAR(product[i], i % 5 == 0 ? 1 : 0, 1e-5f) << i;
  // Without a camera it still draws, with the previous frame's matrices.
  camera.set_position(Kvt::GL::Matrix::Vector3(7, 8, 9));
  {
    Kvt::GL::Renderer renderer;
    // An untagged render uses the red plain program.
    balls.render(renderer, Kvt::GL::Tag());
    auto px = DemoTest::pixel(4, 4);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
  }
  Kvt::GL::Framebuffer::unbind();
  const std::vector<float> eye = values(balls.get_shader_data(), "world_eye_matrix");
  // Elements 12 to 14 hold the translation, the camera position (1, 2, 3) from the camera frame,
  // not (7, 8, 9).
  EXPECT_EQ(eye[12], 1);
  EXPECT_EQ(eye[13], 2);
  EXPECT_EQ(eye[14], 3);
}

} // namespace
