// Environment maps: the update schedule, what reaches the cube and what the
// passes bind, the eye matrix handed to the content with and without a
// camera, and a mirror sphere inside a box of coloured walls, which must
// show each wall on its own side.

#include "gl/render/environmentmap.h"

#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texunit.h"
#include "gl/platform/matrix.h"
#include "gl/programs/program.h"
#include "gl/programs/programbuilder.h"
#include "gl/programs/shader.h"
#include "gl/programs/standardfeatures.h"
#include "gl/programs/uniform.h"
#include "gl/render/camera.h"
#include "gl/render/material.h"
#include "gl/render/postprocessor.h"
#include "gl/render/renderer.h"

#include "../common/glenvironment.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;

// Counts what it is asked to do; placed or not.
class Probe : public Renderable {
public:
  // Returned by get_matrix while placed is true; when placed is false, get_matrix returns null
  // instead, which keeps the cube from ever being rendered.
  Matrix matrix;
  bool placed = true;
  // Mutable because render() is const and still has to count and record.
  mutable unsigned renders = 0;
  unsigned setups = 0;
  unsigned finishes = 0;
  mutable std::vector<Tag> tags;
  mutable int bound_environment = -2;
  mutable unsigned free_unit = 0;

  const Matrix *get_matrix() const override { return placed ? &matrix : nullptr; }
  void setup_frame(Renderer &) override { ++setups; }
  void finish_frame() override { ++finishes; }
  void render(Renderer &renderer, Tag tag) const override {
    ++renders;
    tags.push_back(tag);
    renderer.push_state();
    // Records the next free effect unit inside a pushed state. When the environment map has
    // reserved a unit for its cube, this value is lower than in a plain render.
    free_unit = renderer.reserve_effect_texunit();
    renderer.pop_state();
  }
};

// Draws its children through the renderer, which skips excluded ones.
class Group : public Renderable {
public:
  std::vector<const Renderable *> children;
  mutable unsigned renders = 0;
  void render(Renderer &renderer, Tag tag) const override {
    ++renders;
    // Each child goes through renderer.render rather than being drawn directly, so the renderer
    // can skip children it excludes.
    for (const Renderable *c : children)
      renderer.render(*c, tag);
  }
};

// One frame is one setup followed by one finish, the order the map expects.
void frame(EnvironmentMap &env, Renderer &renderer) {
  env.setup_frame(renderer);
  env.finish_frame();
}

TEST(EnvironmentMapGLTest, UpdateSchedule) {
  Probe content, environment;
  EnvironmentMap env(8, content, environment);
  env.set_update_interval(3);
  Renderer renderer;
  unsigned depth = renderer.get_state_depth();
  std::vector<unsigned> updated;
  // With interval 3 the cube is updated in frames 1, 4 and 7. Each update renders the environment
  // six times, once per cube face.
  for (unsigned f = 1; f <= 7; ++f) {
    unsigned before = environment.renders;
    frame(env, renderer);
    if (environment.renders != before) {
      EXPECT_EQ(environment.renders - before, 6u) << "frame " << f;
      updated.push_back(f);
    }
  }
  EXPECT_EQ(updated, (std::vector<unsigned>{1, 4, 7}));
  // The content is set up and finished every frame, while the environment is set up only in update
  // frames but finished in every frame.
  EXPECT_EQ(content.setups, 7u);
  EXPECT_EQ(content.finishes, 7u);
  EXPECT_EQ(environment.setups, 3u);
  EXPECT_EQ(environment.finishes, 7u);
  EXPECT_EQ(renderer.get_state_depth(), depth);

  // A second setup before the finish does nothing.
  env.queue_render();
  // queue_render forces an update. The second setup_frame before finish_frame adds no renders and
  // no content setup.
  unsigned before = environment.renders;
  env.setup_frame(renderer);
  env.setup_frame(renderer);
  env.finish_frame();
  EXPECT_EQ(environment.renders - before, 6u);
  EXPECT_EQ(content.setups, 8u);
}

TEST(EnvironmentMapGLTest, LoweringTheIntervalShortensTheWait) {
  Probe content, environment;
  EnvironmentMap env(8, content, environment);
  env.set_update_interval(6);
  Renderer renderer;
  frame(env, renderer); // renders, delay 5
  EXPECT_EQ(environment.renders, 6u);
  // Lowering the interval also cuts the pending delay to 1, so the update comes in the frame after
  // next instead of waiting out the old delay.
  env.set_update_interval(2); // delay 1
  frame(env, renderer);
  EXPECT_EQ(environment.renders, 6u);
  frame(env, renderer);
  EXPECT_EQ(environment.renders, 12u);

  // Interval 0: only after queue_render.
  env.set_update_interval(0);
  for (int i = 0; i < 3; ++i)
    frame(env, renderer);
  EXPECT_EQ(environment.renders, 12u);
  env.queue_render();
  frame(env, renderer);
  EXPECT_EQ(environment.renders, 18u);
  frame(env, renderer);
  EXPECT_EQ(environment.renders, 18u);
}

TEST(EnvironmentMapGLTest, ContentWithoutPlacementNeverRendersTheCube) {
  Probe content, environment;
  content.placed = false;
  EnvironmentMap env(8, content, environment);
  env.set_update_interval(2);
  Renderer renderer;
  for (int i = 0; i < 4; ++i)
    frame(env, renderer);
  EXPECT_EQ(environment.renders, 0u);
  // With interval 2, frames 1 and 3 are update frames, so the environment is still set up twice
  // even though no cube face is drawn.
  EXPECT_EQ(environment.setups, 2u);
}

TEST(EnvironmentMapGLTest, NeitherContentNorEffectInTheCube) {
  Probe content, other;
  Group environment;
  EnvironmentMap env(8, content, environment);
  // The environment holds the content, the map itself and another object. While the cube is drawn,
  // the renderer skips the first two, so only other is drawn, six times.
  environment.children = {&content, &env, &other};
  Renderer renderer;
  frame(env, renderer);
  EXPECT_EQ(environment.renders, 6u);
  EXPECT_EQ(other.renders, 6u);
  EXPECT_EQ(content.renders, 0u);
  // Both drawn again afterwards.
  renderer.render(content);
  EXPECT_EQ(content.renders, 1u);
  // After drawing the cube faces the map leaves the system framebuffer bound.
  EXPECT_EQ(Framebuffer::current(), &Framebuffer::system());
}

TEST(EnvironmentMapGLTest, PassesOutsideTheSetBindNothing) {
  Probe content, environment;
  EnvironmentMap env(8, content, environment);
  Renderer renderer;
  renderer.render(content, Tag("shadow"));
  // Baseline: the first free effect unit when no environment map is involved.
  unsigned plain_unit = content.free_unit;

  // A pass not enabled for the map passes the tag through, reserves no unit and leaves every unit
  // empty.
  renderer.render(env, Tag("shadow"));
  EXPECT_EQ(content.tags.back(), Tag("shadow"));
  EXPECT_EQ(content.free_unit, plain_unit);
  for (unsigned u = 0; u < TexUnit::get_n_units(); ++u)
    EXPECT_EQ(Texture::get_bound(u), nullptr) << u;

  // In an enabled pass the cube sits on the reserved unit while the content
  // draws, and the unit is empty again afterwards.
  renderer.render(env, Tag());
  EXPECT_EQ(content.tags.back(), Tag());
  EXPECT_LT(content.free_unit, plain_unit);
  EXPECT_EQ(Texture::get_bound(plain_unit), nullptr);
  // Enabling the map for the shadow pass makes that pass reserve the cube unit too.
  env.enable_for_pass(Tag("shadow"));
  renderer.render(env, Tag("shadow"));
  EXPECT_LT(content.free_unit, plain_unit);
}

// Keeps the "env_eye_matrix" it is handed and fills the framebuffer with
// that matrix applied to a fixed direction, so that the value the program
// gets shows too.
class EyeMatrixProbe : public Renderable {
public:
  // Must match the constant vector in the fragment shader below, since the expected pixel is
  // computed from this copy.
  static constexpr float direction[3] = {0.2f, 0.5f, 0.8f};
  Program program;
  mutable std::vector<float> handed;

  EyeMatrixProbe() {
    // attach_shader takes a non-const shader, while the shared fullscreen vertex shader is handed
    // out const.
    program.attach_shader(const_cast<VertexShader &>(PostProcessor::get_fullscreen_vertex_shader()));
    program.attach_shader_owned(new FragmentShader("uniform mat3 env_eye_matrix;\n"
                                                   "void main() {\n"
                                                   "  gl_FragColor = vec4(env_eye_matrix * vec3(0.2, 0.5, 0.8), 1.0);\n"
                                                   "}\n"));
    // Attribute 0 is named "vertex" to match the fullscreen quad's vertex shader.
    program.bind_attribute(0, "vertex");
    program.link();
  }

  void render(Renderer &renderer, Tag) const override {
    handed.clear();
    const std::vector<const ProgramData *> &stack = renderer.get_shader_data_stack();
    // Only the active part of the stack, shader_data_count entries, is scanned; if several entries
    // carry the uniform, the last one wins.
    for (unsigned i = 0; i < renderer.get_state().shader_data_count; ++i)
      if (stack[i]->has_uniform("env_eye_matrix")) {
        const auto &m = dynamic_cast<const UniformMatrix<float, 3, 3> &>(stack[i]->get_uniform("env_eye_matrix"));
        handed.assign(m.get(), m.get() + 9);
      }
    renderer.push_state();
    renderer.set_shader_program(&program);
    PostProcessor::get_fullscreen_quad().draw(renderer);
    renderer.pop_state();
  }
};

TEST(EnvironmentMapGLTest, EyeMatrixWithAndWithoutCamera) {
  EyeMatrixProbe content;
  Probe environment;
  EnvironmentMap env(8, content, environment);
  RenderTarget target(4, 4, (RenderTargetFormat(RENDER_COLOR), RGBA8));
  target.get_framebuffer().bind();

  // Turned so that no column of the eye-to-world rotation is an axis.
  Camera camera;
  camera.set_position(Camera::Vector3(1, 2, 3));
  camera.look_at(Camera::Vector3(2, 3, 1));
  std::vector<float> turned(9);
  // Copies the upper 3x3 of the column-major 4x4 object matrix: turned[c*3 + r] = object[c*4 + r].
  const float *object = camera.get_object_matrix().data();
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned r = 0; r < 3; ++r)
      turned[c * 3 + r] = object[c * 4 + r];
  const std::vector<float> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Makes sure the first column is not the x axis, so the identity case cannot match the turned
  // case by accident.
  ASSERT_GT(std::abs(turned[0] - 1), 0.1f);

  // The camera's turn first, then none: the identity then, not the turn
  // left from before.
  struct Case {
    const char *name;
    const Camera *camera;
    const std::vector<float> &want;
  } cases[] = {{"camera", &camera, turned}, {"no camera", nullptr, identity}, {"camera again", &camera, turned}};
  for (const Case &k : cases) {
    {
      // A fresh renderer per case, with the camera or without one.
      Renderer renderer(k.camera);
      renderer.render(env, Tag());
      renderer.end();
    }
    ASSERT_EQ(content.handed.size(), 9u) << k.name;
    for (unsigned i = 0; i < 9; ++i)
      EXPECT_NEAR(content.handed[i], k.want[i], 1e-6f) << k.name << " [" << i << "]";
    std::array<unsigned char, 4> px;
    // The centre pixel holds the matrix times direction, clamped to 0..1 by the RGBA8 target. For
    // the identity that is (0.2, 0.5, 0.8) * 255 ≈ (51, 128, 204).
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    for (unsigned r = 0; r < 3; ++r) {
      float v = 0;
      for (unsigned c = 0; c < 3; ++c)
        v += k.want[c * 3 + r] * EyeMatrixProbe::direction[c];
      EXPECT_NEAR(px[r], std::clamp(v, 0.0f, 1.0f) * 255, 1.5f) << k.name << " channel " << r;
    }
  }
  Framebuffer::unbind();
}

// A unit sphere of latitude strips with normals, in black.
void build_sphere(Mesh &mesh) {
  MeshBuilder b(mesh);
  // Each strip joins the latitude circles at theta r/rings and (r+1)/rings, with k = 1 the upper
  // one. On a unit sphere the position doubles as the normal.
  const unsigned rings = 24, segments = 48;
  const float pi = 3.14159265f;
  // Black, so that what the mirror shows comes from the reflection alone.
  b.color(0, 0, 0);
  for (unsigned r = 0; r < rings; ++r) {
    b.begin(TRIANGLE_STRIP);
    for (unsigned s = 0; s <= segments; ++s) {
      float phi = 2 * pi * s / segments;
      for (unsigned k = 0; k < 2; ++k) {
        float theta = pi * (r + 1 - k) / rings;
        float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = -std::sin(theta) * std::sin(phi);
        b.normal(x, y, z);
        b.vertex(x, y, z);
      }
    }
    b.end();
  }
}

// A box from -2 to 2, seen from inside, each wall one colour: +X red, -X
// green, the rest blue-grey.
void build_box(Mesh &mesh) {
  MeshBuilder b(mesh);
  // Each wall has a centre and two half-extent vectors. Corners are taken in the order (-u,-v),
  // (+u,-v), (-u,+v), (+u,+v), making one two-triangle strip; for +X these are (2,-2,-2),
  // (2,2,-2), (2,-2,2) and (2,2,2).
  struct Wall {
    float axis[3], u[3], v[3];
    float rgb[3];
  } walls[] = {
      {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 0, 0}},       {{-2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 1, 0}},
      {{0, 2, 0}, {2, 0, 0}, {0, 0, 2}, {0.2f, 0.2f, 0.5f}}, {{0, -2, 0}, {2, 0, 0}, {0, 0, 2}, {0.2f, 0.2f, 0.5f}},
      {{0, 0, 2}, {2, 0, 0}, {0, 2, 0}, {0.2f, 0.2f, 0.5f}}, {{0, 0, -2}, {2, 0, 0}, {0, 2, 0}, {0.2f, 0.2f, 0.5f}},
  };
  for (const Wall &w : walls) {
    b.color(w.rgb[0], w.rgb[1], w.rgb[2]);
    b.begin(TRIANGLE_STRIP);
    for (int k = 0; k < 4; ++k) {
      float su = k & 1 ? 1.0f : -1.0f, sv = k & 2 ? 1.0f : -1.0f;
      b.vertex(w.axis[0] + su * w.u[0] + sv * w.v[0], w.axis[1] + su * w.u[1] + sv * w.v[1],
               w.axis[2] + su * w.u[2] + sv * w.v[2]);
    }
    b.end();
  }
}

class MeshDrawable : public Renderable {
public:
  Mesh mesh;
  const Program *program = nullptr;
  const Material *material = nullptr;
  Matrix matrix;
  // Vertex layout of normal, byte colour and position, which both builders fill.
  MeshDrawable() : mesh((NORMAL3, COLOR4_UBYTE, VERTEX3)) {}
  const Matrix *get_matrix() const override { return &matrix; }
  void render(Renderer &renderer, Tag tag) const override {
    // Draws only in the default pass and ignores every other tag.
    if (tag != Tag())
      return;
    renderer.push_state();
    renderer.transform(matrix);
    renderer.set_material(material);
    renderer.set_shader_program(program);
    mesh.draw(renderer);
    renderer.pop_state();
  }
};

TEST(EnvironmentMapGLTest, MirrorSphereShowsTheWallsOnTheirSides) {
  ProgramBuilder::StandardFeatures mirror_features(false);
  mirror_features.material = true;
  mirror_features.reflection = true;
  Program mirror_program(mirror_features);
  // The vertex colour alone.
  ProgramBuilder::StandardFeatures wall_features(false);
  wall_features.material = true;
  Program plain_program(wall_features);
  Material mirror_material;
  // With no diffuse or ambient colour and full reflectivity, the sphere's colour comes only from
  // the cube map.
  mirror_material.set_diffuse(Color(0, 0, 0));
  mirror_material.set_ambient(Color(0, 0, 0));
  mirror_material.set_reflectivity(1.0f);

  MeshDrawable sphere, box;
  build_sphere(sphere.mesh);
  build_box(box.mesh);
  // Half a unit across, so that the walls show around it.
  sphere.matrix = Matrix::scaling(Matrix::Vector3(0.5f, 0.5f, 0.5f));
  sphere.program = &mirror_program;
  sphere.material = &mirror_material;
  box.program = &plain_program;

  Group world;
  EnvironmentMap env(32, sphere, world);
  // The world holds only the box and the map. The sphere is the map's content, and since the map
  // excludes both itself and the sphere, the cube sees just the box.
  world.children = {&box, &env};

  Camera camera;
  camera.set_field_of_view(0.7853982f);
  camera.set_aspect_ratio(1.0f);
  camera.set_depth_clip(0.1f, 20.0f);
  // Just inside the +Z wall, looking toward -Z. With a 45° view the far wall, 3.9 away, shows a
  // half-width of about 1.6 < 2, so the side walls are out of direct view.
  camera.set_position(Camera::Vector3(0, 0, 1.9f));
  camera.look_at(Camera::Vector3(0, 0, 0));

  glViewport(0, 0, 64, 64);
  Framebuffer::system().bind();
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  {
    Renderer renderer(&camera);
    // Setups come before the render and finishes after it, as in frame(), with the map's own setup
    // and finish called beside the world's.
    world.setup_frame(renderer);
    env.setup_frame(renderer);
    renderer.render(world);
    env.finish_frame();
    world.finish_frame();
    renderer.end();
  }
  glDisable(GL_DEPTH_TEST);
  std::vector<unsigned char> row(64 * 4);
  // The middle row of the 64x64 viewport, crossing the sphere's centre.
  glReadPixels(0, 32, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
  auto red = [&](int x) { return row[x * 4] > 150 && row[x * 4 + 1] < 60 && row[x * 4 + 2] < 60; };
  auto green = [&](int x) { return row[x * 4 + 1] > 150 && row[x * 4] < 60 && row[x * 4 + 2] < 60; };
  unsigned red_right = 0, red_left = 0, green_left = 0, green_right = 0;
  std::string line;
  for (int x = 0; x < 64; ++x) {
    // Every eighth pixel's values go into the failure message to show what the row held.
    if (x % 8 == 4)
      line += "(" + std::to_string(row[x * 4]) + "," + std::to_string(row[x * 4 + 1]) + "," +
              std::to_string(row[x * 4 + 2]) + ")";
    line += red(x) ? 'R' : green(x) ? 'G' : row[x * 4 + 2] > 100 ? 'b' : '.';
    (x < 32 ? red_left : red_right) += red(x);
    (x < 32 ? green_left : green_right) += green(x);
  }
  // The sphere covers the middle of the row; the walls behind it are blue.
  EXPECT_GT(red_right, 3u) << line;
  EXPECT_GT(green_left, 3u) << line;
  EXPECT_EQ(red_left, 0u) << line;
  EXPECT_EQ(green_right, 0u) << line;
}

} // namespace
