// Animated objects and the animation player writing into them: the pose
// array, uniforms by size, the placement loader, the draw setup, and
// animated uniforms and poses played single and stacked against the
// iterator's own values. Nothing is drawn; shader data needs a program,
// and a program a context.

#include "animationitems.h"

#include "gl/animation/animatedobject.h"
#include "gl/animation/animationplayer.h"
#include "gl/platform/except.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/programs/uniform.h"
#include "gl/render/object.h"
#include "gl/render/renderer.h"
#include "gl/render/technique.h"

#include "../common/glenvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt;
using namespace Kvt::GL;
using KvtTest::AnimationItems;
using KvtTest::load_text;
using Time::TimeDelta;
using Vector3 = Matrix::Vector3;

const float PI_2 = 1.5707963267948966f;

TimeDelta ms(long long n) {
  return TimeDelta(n * 1000);
}

// An object whose technique has a program (never linked: only its presence
// counts), and one whose technique has none.
struct Models {
  Program program;
  Technique shaded, plain;
  Object with_shaders, without_shaders;

  Models() {
    shaded.add_pass(Tag()).set_shader_program(&program, nullptr);
    plain.add_pass(Tag());
    with_shaders.set_technique(&shaded);
    without_shaders.set_technique(&plain);
  }
};

const std::vector<float> &pose_floats(const AnimatedObject &obj, unsigned &count) {
  const auto &u =
      dynamic_cast<const UniformArray<UniformMatrix<float, 4, 4>> &>(obj.get_shader_data().get_uniform("pose"));
  count = u.get_size();
  EXPECT_EQ(0, std::memcmp(u.get(), obj.get_pose_data().data(), obj.get_pose_data().size() * sizeof(float)));
  return obj.get_pose_data();
}

void expect_matrix(const Matrix &want, const float *got, const std::string &what) {
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_NEAR(want.data()[i], got[i], 1e-5) << what << " element " << i;
}

std::vector<float> uniform_values(const ProgramData &data, const std::string &name) {
  const Uniform &u = data.get_uniform(name);
  if (auto *s = dynamic_cast<const UniformScalar<float> *>(&u))
    return {s->get()};
  if (auto *v = dynamic_cast<const UniformVector<float, 2> *>(&u))
    return {v->get()[0], v->get()[1]};
  if (auto *v = dynamic_cast<const UniformVector<float, 3> *>(&u))
    return {v->get()[0], v->get()[1], v->get()[2]};
  if (auto *v = dynamic_cast<const UniformVector<float, 4> *>(&u))
    return {v->get()[0], v->get()[1], v->get()[2], v->get()[3]};
  return {};
}

} // namespace

TEST(AnimatedObjectTest, PoseMatricesAndUniforms) {
  Models models;
  AnimatedObject obj(models.with_shaders);
  EXPECT_TRUE(obj.get_pose_data().empty());
  const Matrix m = Matrix::rotation(0.4f, Vector3(1, 2, 3)) * Matrix::translation(Vector3(4, 5, 6));
  obj.set_pose_matrix(2, m);
  unsigned count = 0;
  const std::vector<float> &floats = pose_floats(obj, count);
  ASSERT_EQ(48u, floats.size());
  EXPECT_EQ(3u, count);
  for (unsigned i = 0; i < 32; ++i)
    EXPECT_EQ(0.0f, floats[i]) << "skipped links hold zero matrices, element " << i;
  expect_matrix(m, floats.data() + 32, "link 2");
  // An earlier link fills its place without growing the array.
  obj.set_pose_matrix(0, Matrix());
  EXPECT_EQ(48u, obj.get_pose_data().size());
  expect_matrix(Matrix(), obj.get_pose_data().data(), "link 0");
  expect_matrix(m, obj.get_pose_data().data() + 32, "link 2 kept");

  struct Case {
    KeyFrame::AnimatedUniform value;
    std::vector<float> stored;
  } cases[] = {
      {KeyFrame::AnimatedUniform(1, 0.5f), {0.5f}},
      {KeyFrame::AnimatedUniform(2, 1, 2), {1, 2}},
      {KeyFrame::AnimatedUniform(3, 1, 2, 3), {1, 2, 3}},
      {KeyFrame::AnimatedUniform(4, 1, 2, 3, 4), {1, 2, 3, 4}},
  };
  for (const Case &c : cases) {
    const std::string name = "u" + std::to_string(c.value.size);
    obj.set_uniform(name, c.value);
    EXPECT_EQ(c.stored, uniform_values(obj.get_shader_data(), name)) << name;
  }
  // A name changing size takes the new type.
  obj.set_uniform("u1", KeyFrame::AnimatedUniform(3, 7, 8, 9));
  EXPECT_EQ((std::vector<float>{7, 8, 9}), uniform_values(obj.get_shader_data(), "u1"));
  for (unsigned size : {0u, 5u}) {
    try {
      obj.set_uniform("bad", KeyFrame::AnimatedUniform(size, 1));
      ADD_FAILURE() << "size " << size << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ("AnimatedObject::set_uniform", e.what());
    }
  }

  // Without shaders there is no shader data: pose matrices are ignored,
  // uniforms refused.
  AnimatedObject bare(models.without_shaders);
  EXPECT_FALSE(bare.has_shader_data());
  bare.set_pose_matrix(3, m);
  EXPECT_TRUE(bare.get_pose_data().empty());
  try {
    bare.set_uniform("u", KeyFrame::AnimatedUniform(1, 1));
    ADD_FAILURE() << "uniform without shader data";
  } catch (const invalid_operation &e) {
    EXPECT_STREQ("AnimatedObject::set_uniform", e.what());
  }
  try {
    bare.get_shader_data();
    ADD_FAILURE() << "shader data without shaders";
  } catch (const invalid_operation &e) {
    EXPECT_STREQ("AnimatedObject::get_shader_data", e.what());
  }
  Object empty;
  EXPECT_FALSE(AnimatedObject(empty).has_shader_data());
}

TEST(AnimatedObjectTest, LoaderAndDrawSetup) {
  Models models;
  struct Case {
    const char *text;
    Vector3 in, out;
  } cases[] = {
      {"position 1 0 0; rotation 90 0 0 1;", Vector3(1, 0, 0), Vector3(1, 1, 0)},
      {"rotation 90 0 0 1; position 1 0 0;", Vector3(1, 0, 0), Vector3(0, 2, 0)},
      {"position 1 2 3; scale 2;", Vector3(1, 1, 1), Vector3(3, 4, 5)},
      {"scale 1 2 3; position 1 1 1;", Vector3(0, 0, 0), Vector3(1, 2, 3)},
      {"", Vector3(1, 2, 3), Vector3(1, 2, 3)},
  };
  for (const Case &c : cases) {
    AnimatedObject obj(models.with_shaders);
    ASSERT_EQ("", load_text(obj, c.text)) << c.text;
    Vector3 got = KvtTest::transform_point(*obj.get_matrix(), c.in.x, c.in.y, c.in.z);
    EXPECT_NEAR(c.out.x, got.x, 1e-5) << c.text;
    EXPECT_NEAR(c.out.y, got.y, 1e-5) << c.text;
    EXPECT_NEAR(c.out.z, got.z, 1e-5) << c.text;
  }
  AnimatedObject obj(models.with_shaders);
  EXPECT_NE("", load_text(obj, "scaling 2;"));
  EXPECT_NE("", load_text(obj, "rotation 90 0 0;"));

  // The draw is placed by the object, then its shader data joins the
  // renderer's.
  obj.set_matrix(Matrix::translation(Vector3(1, 2, 3)));
  {
    Renderer renderer;
    renderer.push_state();
    obj.setup_render(renderer, Tag());
    expect_matrix(*obj.get_matrix(), renderer.get_matrix().data(), "placed");
    ASSERT_FALSE(renderer.get_shader_data_stack().empty());
    EXPECT_EQ(&obj.get_shader_data(), renderer.get_shader_data_stack().back());
    renderer.pop_state();
  }
  AnimatedObject bare(models.without_shaders);
  {
    Renderer renderer;
    renderer.push_state();
    std::size_t before = renderer.get_shader_data_stack().size();
    bare.setup_render(renderer, Tag());
    EXPECT_EQ(before, renderer.get_shader_data_stack().size());
    renderer.pop_state();
  }
}

TEST(AnimatedObjectTest, PlayerWritesUniformsAndPoses) {
  Models models;
  AnimationItems items;
  items.file("s.arma", "link \"root\" { base 1 0 0; };\nlink \"tip\" { index 2; parent \"root\"; base 2 0 0; };");
  Armature &arma = items.get<Armature>("s.arma");
  Pose rest(arma), bent(arma), twisted(arma);
  bent.rotate_link(0, PI_2, Vector3(0, 0, 1));
  bent.rotate_link(2, PI_2, Vector3(0, 1, 0));
  twisted.rotate_link(2, -PI_2, Vector3(1, 0, 0));

  KeyFrame k0, k1, k2;
  // The uniforms as keyframe files give them.
  ASSERT_EQ("", load_text(k0, "uniforms { uniform1f \"alpha\" 0; uniform3f \"tint\" 1 0 0; };"));
  ASSERT_EQ("", load_text(k1, "position 0 4 0; uniforms { uniform1f \"alpha\" 1; uniform3f \"tint\" 0 1 0; };"));
  k0.set_pose(rest);
  k1.set_pose(bent);
  k2.set_pose(twisted);
  k2.add_uniform("alpha", KeyFrame::AnimatedUniform(1, 0.25f));
  Animation a, b;
  a.set_armature(&arma);
  a.add_keyframe(Time::zero, k0);
  a.add_keyframe(ms(1000), k1);
  b.set_armature(&arma);
  b.add_keyframe(Time::zero, k0);
  b.add_keyframe(ms(2000), k2);

  // Single play: the values are the iterator's at the same time.
  AnimationPlayer player;
  AnimatedObject obj(models.with_shaders);
  player.play(obj, a);
  player.tick(ms(500));
  Animation::Iterator ia(a);
  ia += ms(500);
  EXPECT_EQ((std::vector<float>{0.5f}), uniform_values(obj.get_shader_data(), "alpha"));
  // A three-component value arrives as a vec3.
  EXPECT_EQ((std::vector<float>{0.5f, 0.5f, 0}), uniform_values(obj.get_shader_data(), "tint"));
  unsigned count = 0;
  ASSERT_EQ(48u, pose_floats(obj, count).size());
  EXPECT_EQ(3u, count);
  for (unsigned i : {0u, 2u})
    expect_matrix(ia.get_pose_matrix(i), obj.get_pose_data().data() + 16 * i, "single, link " + std::to_string(i));
  // The armature has no link 1: its place holds a zero matrix.
  for (unsigned i = 16; i < 32; ++i)
    EXPECT_EQ(0.0f, obj.get_pose_data()[i]) << i;
  expect_matrix(ia.get_matrix(), obj.get_matrix()->data(), "single, placement");

  // Stacked: the poses multiply in list order; a later animation's uniform
  // overwrites an earlier one's.
  AnimatedObject stacked(models.with_shaders);
  player.play_stacked(stacked, a);
  player.play_stacked(stacked, b);
  player.tick(ms(500));
  Animation::Iterator ib(b);
  ib += ms(500);
  // b's values at a quarter of its segment: alpha from 0 to 0.25, tint from
  // red to the zero k2 leaves it.
  const KeyFrame::AnimatedUniform alpha_u = ib.get_uniform(b.get_uniform_index("alpha"));
  const KeyFrame::AnimatedUniform tint_u = ib.get_uniform(b.get_uniform_index("tint"));
  const float *alpha_b = alpha_u.values;
  const float *tint_b = tint_u.values;
  EXPECT_NEAR(0.0625f, alpha_b[0], 1e-6);
  EXPECT_EQ((std::vector<float>{alpha_b[0]}), uniform_values(stacked.get_shader_data(), "alpha"));
  EXPECT_EQ((std::vector<float>{tint_b[0], tint_b[1], tint_b[2]}), uniform_values(stacked.get_shader_data(), "tint"));
  EXPECT_NEAR(0.75f, tint_b[0], 1e-6);
  for (unsigned i : {0u, 2u})
    expect_matrix(ia.get_pose_matrix(i) * ib.get_pose_matrix(i), stacked.get_pose_data().data() + 16 * i,
                  "stacked, link " + std::to_string(i));

  // Played as a placeable, the object only moves.
  AnimatedObject placed(models.with_shaders);
  player.play(static_cast<Placeable &>(placed), a);
  player.tick(ms(100));
  EXPECT_TRUE(placed.get_pose_data().empty());
  EXPECT_THROW(placed.get_shader_data().get_uniform("alpha"), std::exception);

  // A value of a size no uniform has is refused in the tick as by the
  // object.
  KeyFrame wide0, wide1;
  wide0.add_uniform("wide", KeyFrame::AnimatedUniform(5, 1));
  wide1.add_uniform("wide", KeyFrame::AnimatedUniform(5, 2));
  Animation odd;
  odd.add_keyframe(Time::zero, wide0);
  odd.add_keyframe(ms(1000), wide1);
  AnimatedObject target(models.with_shaders);
  AnimationPlayer strict;
  strict.play(target, odd);
  try {
    strict.tick(ms(100));
    ADD_FAILURE() << "a five-component uniform";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("AnimatedObject::set_uniform", e.what());
  }

  // Without shader data: poses are ignored, but uniforms make the tick fail.
  AnimatedObject bare(models.without_shaders);
  Animation poses_only;
  KeyFrame p0, p1;
  p0.set_pose(rest);
  p1.set_pose(bent);
  poses_only.set_armature(&arma);
  poses_only.add_keyframe(Time::zero, p0);
  poses_only.add_keyframe(ms(1000), p1);
  AnimationPlayer quiet;
  quiet.play(bare, poses_only);
  EXPECT_NO_THROW(quiet.tick(ms(100)));
  EXPECT_TRUE(bare.get_pose_data().empty());
  quiet.play(bare, a);
  try {
    quiet.tick(ms(100));
    ADD_FAILURE() << "uniforms without shader data";
  } catch (const invalid_operation &e) {
    EXPECT_STREQ("AnimatedObject::get_shader_data", e.what());
  }
}
