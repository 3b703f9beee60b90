// The renderer's state stack without drawing: the flags each call raises,
// what pop_state restores, the reservations, exclusions and effects, and the
// errors of pop_state and end.

#include "gl/render/camera.h"
#include "gl/render/effect.h"
#include "gl/render/lighting.h"
#include "gl/render/material.h"
#include "gl/render/renderer.h"

#include "gl/objects/texunit.h"
#include "gl/platform/cullface.h"
#include "gl/platform/except.h"
#include "gl/programs/clipping.h"
#include "gl/programs/uniform.h"

#include "../common/glenvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using R = Renderer;

Matrix matrix_of(const ProgramData &data, const std::string &name) {
  // A dynamic_cast on a reference throws std::bad_cast if the uniform isn't a 4x4 float matrix.
  const auto &u = dynamic_cast<const UniformMatrix<float, 4, 4> &>(data.get_uniform(name));
  return Matrix(u.get());
}

TEST(Renderer, FreshRenderer) {
  Renderer r;
  EXPECT_EQ(r.get_changed(), 0u);
  EXPECT_EQ(r.get_state_depth(), 1u);
  EXPECT_EQ(matrix_of(r.get_standard_shader_data(), "projection_matrix"), Matrix());
  EXPECT_EQ(r.get_camera(), nullptr);
  // Effect units are reserved downward from the top, so a value equal to the unit count means none
  // are reserved yet.
  EXPECT_EQ(r.get_state().lowest_effect_texunit, TexUnit::get_n_units());

  Camera camera;
  camera.set_position(Camera::Vector3(1, 2, 3));
  Renderer with(&camera);
  // This is the same mask that set_camera raises in the table below, and it is already raised by
  // the constructor.
  EXPECT_EQ(with.get_changed(), 0xC3u);
  EXPECT_EQ(with.get_camera(), &camera);
  EXPECT_EQ(with.get_matrix(), camera.get_view_matrix());
  EXPECT_EQ(matrix_of(with.get_standard_shader_data(), "projection_matrix"), camera.get_projection_matrix());
}

TEST(Renderer, FlagsRaisedByEachCall) {
  Camera camera;
  Material material;
  Lighting lighting;
  Clipping clipping;
  ProgramData data;
  Program *no_program = nullptr;
  struct Case {
    const char *name;
    std::function<void(Renderer &)> call;
    unsigned flags;
  } cases[] = {
      {"set_camera", [&](R &r) { r.set_camera(camera); }, 0xC3},
      {"set_matrix", [&](R &r) { r.set_matrix(Matrix()); }, R::LEGACY_MATRIX | R::MODERN_MATRIX},
      {"transform", [&](R &r) { r.transform(Matrix()); }, R::LEGACY_MATRIX | R::MODERN_MATRIX},
      {"set_material", [&](R &r) { r.set_material(&material); }, R::MATERIAL},
      {"set_material null", [&](R &r) { r.set_material(nullptr); }, R::MATERIAL},
      {"set_lighting", [&](R &r) { r.set_lighting(&lighting); }, R::LEGACY_LIGHTING | R::STANDARD_SHDATA},
      {"set_lighting null", [&](R &r) { r.set_lighting(nullptr); }, R::LEGACY_LIGHTING},
      {"set_clipping", [&](R &r) { r.set_clipping(&clipping); }, R::LEGACY_CLIPPING | R::STANDARD_SHDATA},
      {"set_clipping null", [&](R &r) { r.set_clipping(nullptr); }, R::LEGACY_CLIPPING},
      {"add_shader_data", [&](R &r) { r.add_shader_data(data); }, R::SHADER_DATA},
      {"set_shader_program without data", [&](R &r) { r.set_shader_program(no_program); }, 0},
      {"set_texture", [&](R &r) { r.set_texture(nullptr); }, 0},
      {"set_texturing", [&](R &r) { r.set_texturing(nullptr); }, 0},
      {"set_mesh", [&](R &r) { r.set_mesh(nullptr); }, 0},
      {"set_cull_face", [&](R &r) { r.set_cull_face(&CullFace::clockwise()); }, 0},
      {"set_reverse_winding", [&](R &r) { r.set_reverse_winding(true); }, 0},
      {"push_state", [&](R &r) { r.push_state(); r.pop_state(); }, R::LEGACY_MATRIX | R::MODERN_MATRIX},
      {"reserve_effect_texunit", [&](R &r) { r.reserve_effect_texunit(); }, 0},
  };
  // A fresh Renderer for each case, so the mask holds only what that one call raised.
  for (const Case &c : cases) {
    Renderer r;
    c.call(r);
    EXPECT_EQ(r.get_changed(), c.flags) << c.name;
  }
  // Lighting and clipping write their uniforms into the standard data.
  Renderer r;
  // Clearing the lighting or clipping raises only the legacy flag, while setting either also
  // raises STANDARD_SHDATA, as the table shows.
  r.set_lighting(&lighting);
  r.set_clipping(&clipping);
  EXPECT_TRUE(r.get_standard_shader_data().has_uniform("ambient_color"));
}

TEST(Renderer, TransformActsOnVerticesFirst) {
  Renderer r;
  const Matrix a = Matrix::translation(Matrix::Vector3(1, 0, 0));
  const Matrix b = Matrix::scaling(Matrix::Vector3(2, 2, 2));
  r.set_matrix(a);
  r.transform(b);
  // a * b applies b to vertices first: (1, 0, 0) is scaled to (2, 0, 0), then translated to (3, 0,
  // 0).
  EXPECT_EQ(r.get_matrix(), a * b);
}

TEST(Renderer, PopStateRestores) {
  Renderer r;
  try {
    // Popping the base state throws and leaves the depth at 1.
    r.pop_state();
    ADD_FAILURE() << "popped the base state";
  } catch (const stack_underflow &e) {
    EXPECT_EQ(std::string(e.what()), "Renderer::pop_state");
  }
  EXPECT_EQ(r.get_state_depth(), 1u);

  // Over a camera-less base: the projection comes back as the identity.
  Camera camera;
  r.push_state();
  r.set_camera(camera);
  r.set_matrix(Matrix::translation(Matrix::Vector3(0, 0, -3)));
  EXPECT_EQ(matrix_of(r.get_standard_shader_data(), "projection_matrix"), camera.get_projection_matrix());
  // The pop restores the camera-less base, so the projection, matrix and camera revert, and both
  // projection flags are raised.
  r.pop_state();
  EXPECT_EQ(matrix_of(r.get_standard_shader_data(), "projection_matrix"), Matrix());
  EXPECT_EQ(r.get_matrix(), Matrix());
  EXPECT_EQ(r.get_camera(), nullptr);
  EXPECT_TRUE(r.get_changed() & R::LEGACY_PROJECTION);
  EXPECT_TRUE(r.get_changed() & R::STANDARD_SHDATA);

  // Units reserved for effects come back with the pop.
  const unsigned n = TexUnit::get_n_units();
  // With n = 8 the reservations give 7, then 6 and 5 inside the push; the pop restores the lowest
  // unit to 7, so 6 and 5 are free again.
  EXPECT_EQ(r.reserve_effect_texunit(), n - 1);
  r.push_state();
  EXPECT_EQ(r.reserve_effect_texunit(), n - 2);
  EXPECT_EQ(r.reserve_effect_texunit(), n - 3);
  r.pop_state();
  EXPECT_EQ(r.get_state().lowest_effect_texunit, n - 1);
}

TEST(Renderer, ShaderDataStack) {
  ProgramData a, b, c;
  Renderer r;
  r.add_shader_data(a);
  r.push_state();
  r.add_shader_data(b);
  EXPECT_EQ(r.get_shader_data_stack(), (std::vector<const ProgramData *>{&a, &b}));
  r.pop_state();
  // Popping cuts the stack back to the count saved at the push, here the single entry a.
  EXPECT_EQ(r.get_state().shader_data_count, 1u);
  r.push_state();
  r.add_shader_data(b);
  EXPECT_EQ(r.get_shader_data_stack().size(), 2u) << "the same data at the same level is kept";
  r.pop_state();
  r.push_state();
  r.add_shader_data(c);
  // At the same position, different data replaces the old entry instead of being kept.
  EXPECT_EQ(r.get_shader_data_stack(), (std::vector<const ProgramData *>{&a, &c})) << "cut and replaced";
  r.pop_state();
}

TEST(Renderer, EndWithPushedStates) {
  Renderer r;
  r.push_state();
  try {
    // end and begin both refuse while a state is pushed, and both report "Renderer::end"; the
    // depth stays unchanged.
    r.end();
    ADD_FAILURE() << "ended with a pushed state";
  } catch (const invalid_operation &e) {
    EXPECT_EQ(std::string(e.what()), "Renderer::end");
  }
  EXPECT_EQ(r.get_state_depth(), 2u);
  try {
    r.begin(nullptr);
    ADD_FAILURE() << "began with a pushed state";
  } catch (const invalid_operation &e) {
    EXPECT_EQ(std::string(e.what()), "Renderer::end");
  }
  EXPECT_EQ(r.get_state_depth(), 2u);
  // Destroyed with the state still pushed: no exception leaves it.
}

struct Counting : Renderable {
  // mutable because render is const, yet it records every tag it is drawn with.
  mutable std::vector<Tag> tags;
  void render(Renderer &, Tag tag) const override { tags.push_back(tag); }
};

TEST(Renderer, ExcludedRenderablesAreSkipped) {
  Renderer r;
  Counting c;
  r.render(c);
  // Excluded renderables are skipped by render until include or end.
  r.exclude(c);
  r.render(c, Tag("shadow"));
  EXPECT_EQ(c.tags.size(), 1u);
  r.include(c);
  r.render(c, Tag("shadow"));
  ASSERT_EQ(c.tags.size(), 2u);
  EXPECT_EQ(c.tags[1], Tag("shadow"));
  r.exclude(c);
  r.end();
  r.render(c);
  EXPECT_EQ(c.tags.size(), 3u) << "end forgets the exclusions";
}

struct Tinting : Effect {
  using Effect::Effect;
  mutable std::vector<std::pair<Tag, bool>> log;
  void render(Renderer &r, Tag tag) const override {
    // Records whether the pass is enabled, but forwards to the wrapped renderable either way.
    log.emplace_back(tag, is_enabled_for_pass(tag));
    r.render(renderable, tag);
  }
};

TEST(Effect, EnabledPerTag) {
  Counting inner;
  Tinting e(inner);
  const Tag other("other");
  // Only the default tag starts enabled; other tags must be enabled one by one.
  EXPECT_TRUE(e.is_enabled_for_pass(Tag()));
  EXPECT_FALSE(e.is_enabled_for_pass(other));
  e.enable_for_pass(other);
  EXPECT_TRUE(e.is_enabled_for_pass(other));
  EXPECT_TRUE(e.is_enabled_for_pass(Tag()));
  e.disable_for_pass(Tag());
  EXPECT_FALSE(e.is_enabled_for_pass(Tag()));
  EXPECT_TRUE(e.is_enabled_for_pass(other));
  Renderer r;
  r.render(e, other);
  r.render(e);
  // Both renders reach the inner renderable, even the one for the disabled default pass.
  EXPECT_EQ(inner.tags.size(), 2u);
  EXPECT_EQ(e.log, (std::vector<std::pair<Tag, bool>>{{other, true}, {Tag(), false}}));
  // get_matrix is forwarded to the wrapped renderable, and Counting has none.
  EXPECT_EQ(e.get_matrix(), nullptr) << "forwarded";
  EXPECT_EQ(e.get_instance_key(), 0u);
}

TEST(PlacedRenderable, MatrixIsThePlacement) {
  struct Placed : PlacedRenderable {
    void render(Renderer &, Tag) const override {}
  } p;
  const Matrix m = Matrix::translation(Matrix::Vector3(1, 2, 3));
  p.set_matrix(m);
  const Renderable &as_renderable = p;
  ASSERT_NE(as_renderable.get_matrix(), nullptr);
  // get_matrix points at the placement given to set_matrix.
  EXPECT_EQ(*as_renderable.get_matrix(), m);
}

} // namespace
