// The renderer drawing: one lit, textured quad on the shader path and on the
// fixed-function path against a CPU reference, the material and the shader
// data restored after a popped state, and the GL calls of steady draws
// (recorded).

#include "gl/render/camera.h"
#include "gl/render/light.h"
#include "gl/render/lighting.h"
#include "gl/render/material.h"
#include "gl/render/renderer.h"

#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/texture2d.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/programs/uniform.h"
#include "gl/resources/resources.h"

#include "../common/glenvironment.h"
#include "../common/glrecorder.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using KvtTest::GLRecorder;
using KvtTest::Recording;
using RGB = std::array<float, 3>;

// Side in pixels of the square viewport that clear() sets, so centre_pixel() reads pixel (16, 16).
const int size = 32;

// A 2x2 quad in the XY plane facing +Z, with texture coordinates.
void build_quad(Mesh &mesh) {
  MeshBuilder b(mesh);
  b.normal(0, 0, 1);
  b.begin(TRIANGLE_STRIP);
  b.texcoord(0, 0);
  // The corners go bottom-left, bottom-right, top-left, top-right, so the triangle strip's two
  // triangles cover the whole square, and each texcoord maps its corner to the matching corner of
  // the texture.
  b.vertex(-1, -1);
  b.texcoord(1, 0);
  b.vertex(1, -1);
  b.texcoord(0, 1);
  b.vertex(-1, 1);
  b.texcoord(1, 1);
  b.vertex(1, 1);
  b.end();
}

// Lighting and a diffuse map switched on by an importing module.
const Program &lit_program() {
  // Built once by the lambda and never deleted, so every test shares one linked program. The
  // module must be in the builtins before the Program is constructed, because the program is built
  // from that module's name.
  static Program *program = [] {
    Resources::get_builtins().add_object("kvt_test_renderer_lit.glsl", "import singlepass;\n"
                                                                       "const bool use_lighting = true;\n"
                                                                       "const bool use_diffuse_map = true;\n");
    return new Program("kvt_test_renderer_lit.glsl");
  }();
  return *program;
}

RGB centre_pixel() {
  unsigned char p[4] = {};
  // Reads one RGBA byte pixel at the viewport centre and scales each channel to 0..1, dropping
  // alpha.
  glReadPixels(size / 2, size / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

void expect_close(const RGB &got, const RGB &want, const std::string &what) {
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], std::min(want[i], 1.0f), 2.0f / 255.0f + 1e-6f) << what << " channel " << i;
}

struct Scene {
  Camera camera;
  Mesh mesh{(TEXCOORD2, NORMAL3, VERTEX3)};
  Texture2D texture;
  Material material;
  Light light;
  Lighting lighting;

  Scene() {
    // An orthographic view 2 wide and 2 high matches the 2x2 quad, so the quad fills the image and
    // the centre pixel always lies on it.
    camera.set_orthographic(2, 2);
    build_quad(mesh);
    // All four texels hold the same RGBA (128, 192, 255, 255), and NEAREST filtering keeps them
    // unblended, so the sampled colour is the same wherever the centre pixel falls.
    const unsigned char texel[16] = {128, 192, 255, 255, 128, 192, 255, 255, 128, 192, 255, 255, 128, 192, 255, 255};
    texture.set_min_filter(NEAREST);
    texture.set_mag_filter(NEAREST);
    texture.storage(RGBA8, 2, 2, 1);
    texture.image(0, RGBA, UNSIGNED_BYTE, texel);
    material.set_ambient(Color(0.2f, 0.25f, 0.3f, 1));
    material.set_diffuse(Color(0.6f, 0.5f, 0.4f, 1));
    // With w = 0 this is a directional light from (0.3, 0.4, 1); the reference below normalises
    // that vector.
    light.set_position(0.3f, 0.4f, 1.0f, 0.0f);
    light.set_diffuse(Color(1.0f, 0.9f, 0.8f, 1));
    lighting.set_ambient(Color(0.3f, 0.3f, 0.4f, 1));
    lighting.attach(0, light);
  }

  // The formula of both paths for a surface facing the eye.
  RGB reference(const Material &m) const {
    // The model-view only translates, so the normal stays (0, 0, 1) and N·L is the z of the
    // normalised light direction: 1/sqrt(1.25) ≈ 0.894.
    const float n_dot_l = 1.0f / std::sqrt(0.3f * 0.3f + 0.4f * 0.4f + 1.0f);
    const float tex[3] = {128 / 255.0f, 192 / 255.0f, 1.0f};
    const Color &a = lighting.get_ambient(), &ld = light.get_diffuse();
    const Color &ma = m.get_ambient(), &md = m.get_diffuse();
    // The lit colour is clamped before the texture modulates it. For red with the scene's
    // material: 0.2·0.3 + 0.6·0.894·1.0 ≈ 0.597, times 128/255 gives ≈ 0.300.
    return {std::min(ma.r * a.r + md.r * n_dot_l * ld.r, 1.0f) * tex[0],
            std::min(ma.g * a.g + md.g * n_dot_l * ld.g, 1.0f) * tex[1],
            std::min(ma.b * a.b + md.b * n_dot_l * ld.b, 1.0f) * tex[2]};
  }

  void draw(Renderer &r, const Program *program, const Material &m) const {
    // The push/pop pair keeps the translation, texture, material and program from leaking into
    // later draws through the same renderer.
    r.push_state();
    // Moves the quad 2 units down -Z so that it lies in front of the camera.
    r.transform(Matrix::translation(Matrix::Vector3(0, 0, -2)));
    r.set_texture(&texture);
    r.set_material(&m);
    r.set_shader_program(program);
    mesh.draw(r);
    r.pop_state();
  }
};

void clear() {
  glViewport(0, 0, size, size);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

TEST(RendererDraw, LitTexturedQuadOnBothPaths) {
  Scene scene;
  RGB shader, fixed;
  {
    // Each path gets its own Renderer, so the destructor at the end of each block is what the
    // following EXPECTs check.
    Renderer r(&scene.camera);
    r.set_lighting(&scene.lighting);
    clear();
    scene.draw(r, &lit_program(), scene.material);
    shader = centre_pixel();
  }
  EXPECT_EQ(Program::current(), nullptr) << "the renderer's end unbinds";
  {
    Renderer r(&scene.camera);
    r.set_lighting(&scene.lighting);
    clear();
    // A null program selects the fixed-function path.
    scene.draw(r, nullptr, scene.material);
    fixed = centre_pixel();
  }
  EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE) << "the renderer's end unbinds the lighting";
  const RGB want = scene.reference(scene.material);
  expect_close(shader, want, "shader path");
  expect_close(fixed, want, "fixed-function path");
  // Comparing the two paths directly catches a difference that each could hide inside its own
  // tolerance against the reference.
  expect_close(shader, fixed, "paths against each other");
}

TEST(RendererDraw, PoppedStateBringsTheOuterMaterialBack) {
  Scene scene;
  Material red;
  red.set_ambient(Color(0, 0, 0, 1));
  red.set_diffuse(Color(1, 0, 0, 1));
  // The cast gives both elements the type const Program *, so the initializer list can deduce one
  // element type.
  for (const Program *program : {&lit_program(), static_cast<const Program *>(nullptr)}) {
    SCOPED_TRACE(program ? "shader path" : "fixed-function path");
    Renderer r(&scene.camera);
    r.set_lighting(&scene.lighting);
    r.set_material(&scene.material);
    r.push_state();
    r.set_material(&red);
    clear();
    // scene.draw pushes its own state on top of this one, so red still reaches the draw, as red is
    // also what it is given.
    scene.draw(r, program, red);
    expect_close(centre_pixel(), scene.reference(red), "inner");
    // Brings back the state in which scene.material was set.
    r.pop_state();
    // Drawn with the state's own material, the program unchanged.
    r.set_texture(&scene.texture);
    r.set_shader_program(program);
    r.transform(Matrix::translation(Matrix::Vector3(0, 0, -2)));
    clear();
    scene.mesh.draw(r);
    expect_close(centre_pixel(), scene.reference(scene.material), "outer again");
  }
}

// Data added inside a pushed state leaves with it: the next draw with the
// same program shows the outer data's values again.
TEST(RendererDraw, PoppedStateBringsTheOuterShaderDataBack) {
  Scene scene;
  // Both programs pass the quad's vertices through as clip coordinates without any matrix, so the
  // centre pixel shows material_color whatever the camera.
  Program modern("#pragma KVT stage(vertex)\nlayout(location=0) in vec4 vertex;\n"
                 "void main() { gl_Position = vertex; }\n"
                 "#pragma KVT stage(fragment)\nuniform vec4 material_color;\nout vec4 color;\n"
                 "void main() { color = material_color; }\n");
  Program legacy("#version 120\nvoid main() { gl_Position = gl_Vertex; }\n",
                 "#version 120\nuniform vec4 material_color;\nvoid main() { gl_FragColor = material_color; }\n");
  ASSERT_FALSE(modern.uses_legacy_variables());
  ASSERT_TRUE(legacy.uses_legacy_variables());
  ProgramData green, blue;
  green.uniform("material_color", 0.0f, 1.0f, 0.0f, 1.0f);
  blue.uniform("material_color", 0.0f, 0.0f, 1.0f, 1.0f);
  for (const Program *program : {&modern, &legacy}) {
    SCOPED_TRACE(program == &modern ? "shader path" : "fixed-function path");
    Renderer r(&scene.camera);
    // Green is given with the program at the outer level; blue is added only inside the pushed
    // state.
    r.set_shader_program(program, &green);
    r.push_state();
    r.add_shader_data(blue);
    clear();
    scene.mesh.draw(r);
    // Blue, added after green, decides material_color inside the pushed state.
    expect_close(centre_pixel(), {0, 0, 1}, "inner");
    r.pop_state();
    clear();
    scene.mesh.draw(r);
    expect_close(centre_pixel(), {0, 1, 0}, "outer after the pop");
  }
}

TEST(RendererDraw, SingularModelViewStillDraws) {
  Scene scene;
  Renderer r(&scene.camera);
  r.set_lighting(&scene.lighting);
  r.push_state();
  // Scaling x by 0 makes the model-view singular, so the normal matrix can't come from an inverse;
  // the draw must still not throw.
  r.transform(Matrix::scaling(Matrix::Vector3(0, 1, 1)));
  r.set_material(&scene.material);
  r.set_shader_program(&lit_program());
  EXPECT_NO_THROW(scene.mesh.draw(r));
  r.pop_state();
  // The cofactor matrix of diag(0, 1, 1) keeps the normal (0, 0, 1).
  const auto &n = dynamic_cast<const UniformMatrix<float, 3, 3> &>(
      r.get_standard_shader_data().get_uniform("eye_obj_normal_matrix"));
  EXPECT_EQ(n.get()[8], 0.0f) << "zero row of the scaled axis' cofactors";
  // Popping restores the earlier matrix, which raises the modern matrix flag again.
  EXPECT_EQ(r.get_changed() & Renderer::MODERN_MATRIX, Renderer::MODERN_MATRIX) << "raised by the pop";
}

// A program on the fixed-function path reads GL's material for the
// colours, but the values GL's material doesn't hold (the reflectivity)
// still reach it as uniforms.
TEST(RendererDraw, LegacyProgramGetsTheMaterialsOwnUniforms) {
  Scene scene;
  Program program("#version 120\n"
                  "void main() { gl_Position = gl_ModelViewProjectionMatrix*gl_Vertex; }\n",
                  "#version 120\n"
                  "uniform float reflectivity;\n"
                  "void main() { gl_FragColor = vec4(gl_FrontMaterial.diffuse.r, reflectivity, 0.0, 1.0); }\n");
  // The legacy path is what makes gl_FrontMaterial carry the material, so the test first checks
  // that this program takes that path.
  ASSERT_TRUE(program.uses_legacy_variables());
  Material shiny;
  shiny.set_diffuse(Color(0.25f, 0, 0, 1));
  shiny.set_reflectivity(0.75f);
  Material dull;
  dull.set_diffuse(Color(0.5f, 0, 0, 1));
  dull.set_reflectivity(0.125f);
  Renderer r(&scene.camera);
  // The order shiny, dull, shiny checks that switching back resends both values instead of keeping
  // dull's.
  for (const Material *m : {&shiny, &dull, &shiny}) {
    clear();
    r.push_state();
    r.transform(Matrix::translation(Matrix::Vector3(0, 0, -2)));
    r.set_material(m);
    r.set_shader_program(&program);
    scene.mesh.draw(r);
    r.pop_state();
    // For shiny the expected pixel is (0.25, 0.75, 0): red from GL's material, green from the
    // reflectivity uniform.
    expect_close(centre_pixel(), {m->get_diffuse().r, m->get_reflectivity(), 0}, "built-in and own material values");
  }
}

// Batches draw with the index range where the GL takes one.
std::string draw_call() { return EXT_draw_range_elements ? "glDrawRangeElements" : "glDrawElements"; }

struct Recorded : ::testing::Test {
  // Hooks the GL functions whose calls these tests list or count, each under the extension it
  // belongs to.
  static void SetUpTestSuite() {
    KVT_GL_HOOK(ARB_shader_objects, glUniformMatrix4fv);
    KVT_GL_HOOK(ARB_shader_objects, glUniformMatrix3fv);
    KVT_GL_HOOK(ARB_shader_objects, glUniform4fv);
    KVT_GL_HOOK(ARB_shader_objects, glUniform1fv);
    KVT_GL_HOOK(ARB_shader_objects, glUniform1iv);
    KVT_GL_HOOK(ARB_shader_objects, glUseProgram);
    KVT_GL_HOOK(ARB_vertex_array_object, glBindVertexArray);
    KVT_GL_HOOK(ARB_vertex_buffer_object, glBindBuffer);
    KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferSubData);
    KVT_GL_HOOK(ARB_vertex_buffer_object, glBufferData);
    KVT_GL_HOOK(ARB_uniform_buffer_object, glBindBufferBase);
    KVT_GL_HOOK(ARB_uniform_buffer_object, glBindBufferRange);
    KVT_GL_HOOK(ARB_multitexture, glActiveTexture);
    KVT_GL_HOOK(ARB_vertex_shader, glVertexAttribPointer);
    KVT_GL_HOOK(KVT_legacy_features, glMaterialfv);
    KVT_GL_HOOK(KVT_legacy_features, glMaterialf);
    KVT_GL_HOOK(KVT_legacy_features, glLoadMatrixf);
    KVT_GL_HOOK(KVT_legacy_features, glMatrixMode);
    KVT_GL_HOOK(KVT_legacy_features, glLightfv);
    KVT_GL_HOOK(EXT_draw_range_elements, glDrawRangeElements);
  }
};

TEST_F(Recorded, SteadyDrawSendsOnlyTheModelMatrix) {
  GLRecorder &rec = GLRecorder::get();
  Scene scene;
  Renderer r(&scene.camera);
  r.set_lighting(&scene.lighting);
  r.set_texture(&scene.texture);
  r.set_material(&scene.material);
  r.set_shader_program(&lit_program());
  // A renderer built with a camera starts from the camera's view matrix; every later matrix is
  // derived from this one.
  const Matrix view = r.get_matrix();
  clear();
  // This unrecorded first draw uploads all state, so the recordings below see only what changes
  // afterwards.
  scene.mesh.draw(r);
  // A turn, so that the normal matrix changes too.
  r.set_matrix(view * Matrix::translation(Matrix::Vector3(0.25f, 0, -2)) * Matrix::rotation(0.5f, Matrix::Vector3(0, 0, 1)));
  {
    Recording recording;
    scene.mesh.draw(r);
  }
  EXPECT_EQ(rec.names(), (std::vector<std::string>{"glUniformMatrix4fv", "glUniformMatrix3fv", draw_call()}))
      << rec.text();
  {
    Recording recording;
    // The same state again: only the draw call is expected.
    scene.mesh.draw(r);
  }
  EXPECT_EQ(rec.names(), (std::vector<std::string>{draw_call()})) << "nothing changed: " << rec.text();

  // The same data added again at the same level after a pop: nothing to
  // apply again.
  ProgramData extra;
  extra.uniform("material.shininess", 3.0f);
  r.add_shader_data(extra);
  scene.mesh.draw(r);
  r.push_state();
  r.pop_state();
  // Changes only the translation, so matrix uniforms may be sent, but the checks below don't look
  // at them.
  r.set_matrix(view * Matrix::translation(Matrix::Vector3(0.25f, 0, -2)));
  r.push_state();
  r.add_shader_data(extra);
  {
    Recording recording;
    scene.mesh.draw(r);
  }
  EXPECT_EQ(rec.count(draw_call()), 1u);
  // Re-adding the same data at the same position must not rebind or rewrite any uniform buffer.
  EXPECT_EQ(rec.count("glBindBufferBase") + rec.count("glBindBufferRange") + rec.count("glBufferSubData"), 0u)
      << rec.text();
  r.pop_state();
}

// What the renderer benchmark measures against: per draw of a steady frame
// with two alternating materials, the other material's block, the model and
// normal matrices and the draw.
TEST_F(Recorded, AlternatingMaterialsCallsPerDraw) {
  GLRecorder &rec = GLRecorder::get();
  Scene scene;
  Material other;
  other.set_diffuse(Color(0.1f, 0.2f, 0.3f, 1));
  const Material *materials[2] = {&scene.material, &other};
  Renderer r(&scene.camera);
  r.set_lighting(&scene.lighting);
  r.set_shader_program(&lit_program());
  auto frame = [&](unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      r.push_state();
      // The transform depends on i, so each draw has a new model-view and normal matrix, forcing
      // both uploads every time.
      r.transform(Matrix::translation(Matrix::Vector3(0.01f * i, 0, -2)) *
                  Matrix::rotation(0.01f * i, Matrix::Vector3(0, 0, 1)));
      // i & 1 alternates the two materials, so every draw switches to the other material's block.
      r.set_material(materials[i & 1]);
      scene.mesh.draw(r);
      r.pop_state();
    }
  };
  clear();
  // The first frame is unrecorded, so the recorded frame is the steady one.
  frame(4);
  {
    Recording recording;
    frame(4);
  }
  std::vector<std::string> want;
  // Four draws of four calls each give 16 names: the block binding, the two matrices and the draw.
  for (unsigned i = 0; i < 4; ++i)
    for (const std::string &n : {std::string("glBindBufferRange"), std::string("glUniformMatrix4fv"),
                                 std::string("glUniformMatrix3fv"), draw_call()})
      want.push_back(n);
  EXPECT_EQ(rec.names(), want) << rec.text();
}

TEST_F(Recorded, FixedFunctionMaterialOnce) {
  GLRecorder &rec = GLRecorder::get();
  Scene scene;
  Renderer r(&scene.camera);
  // With no shader program the draws take the fixed-function path, so the material goes through
  // glMaterial calls.
  r.set_material(&scene.material);
  r.set_matrix(Matrix::translation(Matrix::Vector3(0, 0, -2)));
  clear();
  {
    Recording recording;
    scene.mesh.draw(r);
    scene.mesh.draw(r);
  }
  // These are totals over both draws: 4 vector material calls, 1 scalar one, and one draw call per
  // draw.
  EXPECT_EQ(rec.count("glMaterialfv"), 4u) << rec.text();
  EXPECT_EQ(rec.count("glMaterialf"), 1u);
  EXPECT_EQ(rec.count(draw_call()), 2u);
}

} // namespace
