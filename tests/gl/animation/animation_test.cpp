// Animations without GL: the matrix interpolation against hand-computed
// values, the iterator's easing, looping and events, uniforms and poses, and
// the ".anim" loader with its errors.

#include "animationitems.h"

#include "core/except.h"
#include "gl/animation/animationeventobserver.h"
#include "gl/platform/except.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;
using KvtTest::AnimationItems;
using KvtTest::load_text;
using KvtTest::transform_point;
using Time::TimeDelta;

namespace {

const float PI_2 = 1.5707963267948966f;

// Lets error checks pass on the part that matters, such as "fixture:5" or a function name,
// whatever else the message holds.
bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Column c sits at data()[4c] to data()[4c+3]: transform_point reads the translation from elements
// 12 to 14, so the layout is column-major. Only the first three rows are compared.
void expect_column(const Matrix &m, unsigned c, float x, float y, float z, float tol, const std::string &what) {
  EXPECT_NEAR(x, m.data()[4 * c], tol) << what;
  EXPECT_NEAR(y, m.data()[4 * c + 1], tol) << what;
  EXPECT_NEAR(z, m.data()[4 * c + 2], tol) << what;
}

// NaN and both infinities fail std::isfinite, so either makes the matrix count as broken.
bool all_finite(const Matrix &m) {
  for (unsigned i = 0; i < 16; ++i)
    if (!std::isfinite(m.data()[i]))
      return false;
  return true;
}

// Keeps names and values in dispatch order. Events dispatched straight from an iterator are
// checked to arrive with a null placeable.
struct Recorder : AnimationEventObserver {
  std::vector<std::string> names;
  std::vector<Variant> values;

  void animation_event(Placeable *p, const std::string &name, const Variant &value) override {
    EXPECT_EQ(nullptr, p);
    names.push_back(name);
    values.push_back(value);
  }

  // Joins the names, each followed by a space (two events give "late later "), and clears both
  // vectors so the next check sees only new events. Nothing recorded gives "".
  std::string take() {
    std::string all;
    for (const std::string &n : names)
      all += n + " ";
    names.clear();
    values.clear();
    return all;
  }
};

// The unit is the one TimeDelta is built from: the loader test maps "interval 1.5" to us(1500000),
// so one unit is a microsecond.
TimeDelta us(long long n) {
  return TimeDelta(n);
}

} // namespace

TEST(MatrixInterpolationTest, HandComputedValues) {
  Matrix identity;
  Matrix turned = Matrix::rotation(PI_2, Matrix::Vector3(0, 0, 1));
  // Elements 12 and 13 are the x and y translation, so the target is a quarter turn about z moved
  // to (4, -2).
  turned.data()[12] = 4;
  turned.data()[13] = -2;
  Animation::MatrixInterpolation interp(identity, turned);

  // Both ends are exact.
  for (unsigned i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(identity.data()[i], interp.get(0).data()[i]) << i;
    EXPECT_NEAR(turned.data()[i], interp.get(1).data()[i], 1e-6) << i;
  }
  struct Case {
    float t;
    float col0[3];
    float translation[2];
  } cases[] = {
      {0.5f, {0.70710678f, 0.70710678f, 0}, {2, -1}},
      // theta = pi/4, k = theta / tan(theta); at t = 1/4, f = -1/2.
      {0.25f, {0.9096f, 0.3719f, 0}, {1, -0.5f}},
      {0.75f, {0.3719f, 0.9096f, 0}, {3, -1.5f}},
  };
  // Rotation about z keeps column 1 at column 0 turned a further quarter turn, (-y, x, 0), and
  // column 2 at (0, 0, 1). The translation is blended linearly: t = 0.25 gives (1, -0.5). At t =
  // 0.25 column 0 is not (0.9239, 0.3827), the cosine and sine of 22.5 degrees, so the blend is
  // not even in angle. The t = 0.75 case mirrors it with x and y swapped.
  for (const Case &c : cases) {
    Matrix m = interp.get(c.t);
    std::string what = "t = " + std::to_string(c.t);
    expect_column(m, 0, c.col0[0], c.col0[1], c.col0[2], 1e-4f, what);
    // The axes keep unit length and stay perpendicular.
    expect_column(m, 1, -c.col0[1], c.col0[0], 0, 1e-4f, what);
    expect_column(m, 2, 0, 0, 1, 1e-6f, what);
    EXPECT_NEAR(c.translation[0], m.data()[12], 1e-6) << what;
    EXPECT_NEAR(c.translation[1], m.data()[13], 1e-6) << what;
    // Element 3 is the bottom row of column 0, and element 15 the homogeneous corner; neither may
    // drift.
    EXPECT_EQ(0.0f, m.data()[3]);
    EXPECT_EQ(1.0f, m.data()[15]);
  }

  // Two equal matrices give that matrix throughout.
  Matrix skew = Matrix::rotation(0.3f, Matrix::Vector3(1, 2, 3)) * Matrix::scaling(Matrix::Vector3(2, 1, 0.5f));
  // skew combines a rotation with an uneven scaling, so no column is a unit vector, yet equal ends
  // must give it back at every t within 1e-5.
  Animation::MatrixInterpolation same(skew, skew);
  for (float t : {0.0f, 0.3f, 0.5f, 1.0f})
    for (unsigned i = 0; i < 16; ++i)
      EXPECT_NEAR(skew.data()[i], same.get(t).data()[i], 1e-5) << "t " << t << " element " << i;
}

TEST(MatrixInterpolationTest, DegenerateColumnsStayFinite) {
  Matrix identity;
  // A float pi gives a half turn that is nearly but not exactly opposite; the flipped matrix below
  // is the exact case.
  Matrix half_turn = Matrix::rotation(3.14159265f, Matrix::Vector3(0, 0, 1));
  // Exactly opposite columns, not just nearly so.
  float flipped[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Matrix flip(flipped);
  // Every column has zero length, so it has no direction to blend from or towards.
  Matrix flat = Matrix::scaling(Matrix::Vector3(0, 0, 0));
  // Column 0 becomes (-3, 0, 0): opposite to the identity's and three times as long.
  Matrix grow = Matrix::scaling(Matrix::Vector3(-3, 1, 1));
  struct Case {
    const char *what;
    const Matrix *from;
    const Matrix *to;
  } cases[] = {
      {"half turn", &identity, &half_turn}, {"opposite columns", &identity, &flip}, {"to zero", &identity, &flat},
      {"from zero", &flat, &identity},      {"opposite and longer", &identity, &grow},
  };
  for (const Case &c : cases) {
    Animation::MatrixInterpolation interp(*c.from, *c.to);
    // 1/64 is exact in binary, so the loop hits t = 1 exactly and takes 65 samples.
    for (float t = 0; t <= 1.0f; t += 1.0f / 64)
      ASSERT_TRUE(all_finite(interp.get(t))) << c.what << " at " << t;
    for (unsigned i = 0; i < 16; ++i) {
      EXPECT_NEAR(c.from->data()[i], interp.get(0).data()[i], 1e-6) << c.what;
      EXPECT_NEAR(c.to->data()[i], interp.get(1).data()[i], 1e-6) << c.what;
    }
  }
  // Opposite columns pass straight through zero halfway.
  expect_column(Animation::MatrixInterpolation(identity, flip).get(0.5f), 0, 0, 0, 0, 1e-6f, "opposite at 1/2");
  // Towards a zero matrix a column keeps its direction and shrinks linearly, so length 1 gives
  // 0.75 at t = 1/4.
  expect_column(Animation::MatrixInterpolation(identity, flat).get(0.25f), 0, 0.75f, 0, 0, 1e-6f, "to zero at 1/4");
}

TEST(MatrixInterpolationTest, NearlyEqualRotationsStayFinite) {
  // Columns a float step apart: the cosine between a column and the half
  // vector can round to just above 1, past what acos takes. Each angle is
  // blended with the next float above it, about several axes, plain and
  // with a scaling.
  const float angles[] = {0.001f, 0.1f, 0.3f, 0.5f, 0.7853982f, 1.0f, 1.5707964f, 2.0f, 2.5f, 3.0f, -0.4f, -1.3f, -2.7f};
  const Matrix::Vector3 axes[] = {{0, 0, 1}, {1, 0, 0}, {1, 2, 3}, {-0.3f, 0.9f, 0.2f}};
  const Matrix scalings[] = {Matrix(), Matrix::scaling(Matrix::Vector3(2, 0.5f, 3))};
  unsigned blended = 0;
  for (float angle : angles)
    for (const Matrix::Vector3 &axis : axes)
      for (const Matrix &scaling : scalings) {
        const Matrix from = Matrix::rotation(angle, axis) * scaling;
        // nextafter towards 4 gives the next float above the angle, since every listed angle is
        // below 4. For -0.4 this is slightly less negative.
        const Matrix to = Matrix::rotation(std::nextafter(angle, 4.0f), axis) * scaling;
        Animation::MatrixInterpolation interp(from, to);
        for (float t = 0; t <= 1.0f; t += 1.0f / 16) {
          const Matrix m = interp.get(t);
          ++blended;
          // The two ends differ by one float step, so each blend must stay within 1e-5 of the
          // start. A NaN from acos would fail here.
          for (unsigned i = 0; i < 16; ++i)
            ASSERT_NEAR(from.data()[i], m.data()[i], 1e-5)
                << "angle " << angle << " axis " << axis[0] << " " << axis[1] << " " << axis[2] << " scaled "
                << (scaling.data()[0] != 1) << " t " << t << " element " << i;
        }
      }
  // 13 angles × 4 axes × 2 scalings × 17 samples of t (0 to 1 in sixteenths) = 1768.
  EXPECT_EQ(blended, 13u * 4 * 2 * 17);
}

TEST(AnimationTest, AddingKeyframes) {
  KeyFrame a, b;
  Animation anim;
  // An animation with no keyframes lasts zero, and an iterator over it is refused on the next
  // line.
  EXPECT_EQ(Time::zero, anim.get_duration());
  EXPECT_THROW(Animation::Iterator it(anim), std::invalid_argument);
  // The first keyframe must be at time zero: us(5) is refused, and zero is then accepted.
  EXPECT_THROW(anim.add_keyframe(us(5), a), std::invalid_argument);
  anim.add_keyframe(Time::zero, a);
  anim.add_keyframe(us(100), b);
  // A time earlier than the last keyframe's is refused.
  EXPECT_THROW(anim.add_keyframe(us(99), a), std::invalid_argument);
  // Same time: accepted, and it starts a segment of its own.
  anim.add_keyframe(us(100), a);
  ASSERT_EQ(3u, anim.get_keyframes().size());
  // Many more, so that the storage moves; every link back must follow.
  for (int i = 0; i < 40; ++i)
    anim.add_keyframe(us(200 + 100 * i), i % 2 ? a : b, 0.5f);
  const std::vector<Animation::TimedKeyFrame> &kfs = anim.get_keyframes();
  EXPECT_EQ(nullptr, kfs[0].prev);
  EXPECT_EQ(&kfs[0], kfs[1].prev);
  // The keyframe at the same time as the one before has no previous link and a zero delta, so no
  // segment ends at it.
  EXPECT_EQ(nullptr, kfs[2].prev);
  EXPECT_EQ(Time::zero, kfs[2].delta);
  // From index 3 on, each keyframe links to the one before it, even after the vector has grown 40
  // times. kfs[3] at 200 follows kfs[2] at 100.
  for (std::size_t i = 3; i < kfs.size(); ++i) {
    EXPECT_EQ(&kfs[i - 1], kfs[i].prev) << i;
    EXPECT_EQ(us(100), kfs[i].delta) << i;
  }
  EXPECT_EQ(us(200 + 100 * 39), anim.get_duration());
}

// a gives "color" four components and b three, so b is refused. b's "alpha", new to the animation,
// must not stay registered after that.
TEST(AnimationTest, RefusedKeyframeLeavesNothingBehind) {
  KeyFrame a, b;
  a.add_uniform("color", KeyFrame::AnimatedUniform(4, 1, 1, 1, 1));
  b.add_uniform("alpha", KeyFrame::AnimatedUniform(1, 0.5f));
  b.add_uniform("color", KeyFrame::AnimatedUniform(3, 1, 1, 1));
  Animation anim;
  anim.add_keyframe(Time::zero, a);
  EXPECT_THROW(anim.add_keyframe(us(10), b), invalid_operation);
  EXPECT_EQ(1u, anim.get_keyframes().size());
  ASSERT_EQ(1u, anim.get_n_uniforms());
  EXPECT_THROW(anim.get_uniform_index("alpha"), key_error);
  EXPECT_EQ("color", anim.get_uniform_name(0));
  EXPECT_THROW(anim.get_uniform_name(1), std::out_of_range);
  // With one keyframe the duration is zero, so a step of 50 ends the iterator, and the uniform
  // still holds a's value.
  Animation::Iterator it(anim);
  it += us(50);
  EXPECT_TRUE(it.is_end());
  EXPECT_EQ(1.0f, it.get_uniform(0).values[0]);
}

// Keyframes sit at 0, 1000 and 2000. Progress is the fraction through the current segment, shaped
// by the segment's slopes, and time is counted from the start of the current pass.
TEST(AnimationTest, IteratorEasingAndLooping) {
  struct Case {
    const char *what;
    float start_slope, end_slope;
    bool looping;
    long long advance;
    long long time;  // since the start of the pass
    float progress;
    bool end;
  } cases[] = {
      {"linear middle", 1, 1, false, 500, 500, 0.5f, false},
      {"linear quarter", 1, 1, false, 250, 250, 0.25f, false},
      {"at rest at start", 0, 1, false, 500, 500, 0.375f, false},
      {"at rest at end", 1, 0, false, 500, 500, 0.625f, false},
      {"at rest both", 0, 0, false, 250, 250, 0.15625f, false},
      {"exactly at the end", 1, 1, false, 2000, 2000, 1, false},
      {"past the end", 1, 1, false, 2001, 2000, 1, true},
      {"far past the end", 1, 1, false, 1000000, 2000, 1, true},
      // One period (2000) and a quarter of the first segment.
      {"looping", 1, 1, true, 2250, 250, 0.25f, false},
      {"looping many times", 1, 1, true, 2000 * 1000000LL + 250, 250, 0.25f, false},
      {"looping into the second segment", 1, 1, true, 2000 * 7 + 1500, 1500, 0.5f, false},
  };
  KeyFrame a, b, c;
  for (const Case &cs : cases) {
    Animation anim;
    anim.add_keyframe(Time::zero, a);
    // The slopes shape the segment ending at b (0 to 1000). Progress follows h(t) = s0(t³−2t²+t) +
    // (3t²−2t³) + s1(t³−t²). With s0 = 0, s1 = 1 and t = 0.5: 0 + 0.5 − 0.125 = 0.375. With both
    // slopes 0 and t = 0.25: 0.1875 − 0.03125 = 0.15625.
    anim.add_keyframe(us(1000), b, cs.start_slope, cs.end_slope);
    anim.add_keyframe(us(2000), c);
    anim.set_looping(cs.looping);
    Animation::Iterator it(anim);
    it += us(cs.advance);
    // Without looping, time stops at the duration and the end is only reported past it. With
    // looping, 2250 leaves 250 into the second pass.
    EXPECT_EQ(us(cs.time), it.get_time()) << cs.what;
    EXPECT_NEAR(cs.progress, it.get_progress(), 1e-6) << cs.what;
    EXPECT_EQ(cs.end, it.is_end()) << cs.what;
    // The same place reached in small steps.
    Animation::Iterator steps(anim);
    // Steps of 7 microseconds, the last one shorter, must land at the same time and give a
    // bit-identical progress. Advances of 100000 and more are skipped here and below, as stepping
    // them would take millions of iterations.
    for (long long left = cs.advance; left > 0 && cs.advance < 100000; left -= 7)
      steps += us(left < 7 ? left : 7);
    if (cs.advance < 100000) {
      EXPECT_EQ(it.get_time(), steps.get_time()) << cs.what;
      EXPECT_EQ(it.get_progress(), steps.get_progress()) << cs.what;
    }
  }

  // Without a period an animation cannot loop; it ends instead.
  Animation flat;
  // Both keyframes at zero give a zero duration, so even one microsecond ends the iterator
  // although looping is set.
  flat.add_keyframe(Time::zero, a);
  flat.add_keyframe(Time::zero, b);
  flat.set_looping(true);
  Animation::Iterator it(flat);
  it += us(1);
  EXPECT_TRUE(it.is_end());
}

TEST(AnimationTest, EventsOnceAndTheRestAtTheEnd) {
  AnimationItems items;
  // Each event is placed at the time the intervals before it add up to: "start" at 0, "one" at
  // 1000, "two" at 2000. "late" and "later" come after the last keyframe.
  items.file("e.anim", "keyframe { };\nevent \"start\";\ninterval 0.001;\nevent \"one\" 2;\n"
                       "keyframe { position 1 0 0; };\ninterval 0.001;\nevent \"two\" 1 2;\n"
                       "keyframe { };\ninterval 0.5;\nevent \"late\" 1 2 3 4;\nevent \"later\" 1 2 3;");
  Animation &anim = items.get<Animation>("e.anim");
  // The trailing interval adds no keyframe, so the duration stays at the last keyframe's time,
  // 2000.
  EXPECT_EQ(us(2000), anim.get_duration());

  Recorder rec;
  Animation::Iterator it(anim);
  it.dispatch_events(rec);
  EXPECT_EQ("start ", rec.take());
  it += us(999);
  it.dispatch_events(rec);
  EXPECT_EQ("", rec.take());
  it += us(1);
  it.dispatch_events(rec);
  ASSERT_EQ(1u, rec.names.size());
  // A single number is a float.
  EXPECT_EQ(2.0f, rec.values[0].value<float>());
  EXPECT_EQ("one ", rec.take());
  // At exactly 2000 "two" fires. The iterator is not yet at its end there, so the events after the
  // last keyframe wait.
  it += us(1000);
  it.dispatch_events(rec);
  ASSERT_EQ(1u, rec.values.size());
  EXPECT_EQ(2.0f, (rec.values[0].value<LinAl::Vector<float, 2>>().y));
  EXPECT_EQ("two ", rec.take());
  // One microsecond past the duration ends the iterator. Every remaining event then fires at once,
  // and each value's type follows its count of numbers: four give a 4-vector, three a 3-vector.
  it += us(1);
  EXPECT_TRUE(it.is_end());
  it.dispatch_events(rec);
  ASSERT_EQ(2u, rec.values.size());
  EXPECT_EQ(4.0f, (rec.values[0].value<LinAl::Vector<float, 4>>().w));
  EXPECT_EQ(3.0f, (rec.values[1].value<LinAl::Vector<float, 3>>().z));
  EXPECT_EQ("late later ", rec.take());
  // Events already fired are not sent again.
  it.dispatch_events(rec);
  EXPECT_EQ("", rec.take());

  // Looping: each event once, in the first pass; those after the last
  // keyframe never.
  anim.set_looping(true);
  Animation::Iterator loop(anim);
  // Ten steps of 500 cover two and a half periods. A looping animation never ends, so "late" and
  // "later" never fire.
  for (int i = 0; i < 10; ++i) {
    loop += us(500);
    loop.dispatch_events(rec);
  }
  EXPECT_EQ("start one two ", rec.take());
}

TEST(AnimationTest, UniformsBlendAndDefaultToZero) {
  KeyFrame a, b;
  a.add_uniform("alpha", KeyFrame::AnimatedUniform(1, 1));
  b.add_uniform("alpha", KeyFrame::AnimatedUniform(1, 3));
  b.add_uniform("tint", KeyFrame::AnimatedUniform(3, 2, 4, 8));
  Animation anim;
  anim.add_keyframe(Time::zero, a);
  anim.add_keyframe(us(100), b);
  ASSERT_EQ(2u, anim.get_n_uniforms());
  unsigned tint = anim.get_uniform_index("tint");
  Animation::Iterator it(anim);
  // a has no "tint", so at time zero it reads as zeros. Its size, 3, comes from b.
  KeyFrame::AnimatedUniform u = it.get_uniform(tint);
  EXPECT_EQ(3u, u.size);
  EXPECT_EQ(0.0f, u.values[0]);
  // 25 of 100 is a quarter: tint is 0.25 × (2, 4, 8) = (0.5, 1, 2), and alpha is 1 + 0.25 × (3 −
  // 1) = 1.5. The fourth slot stays zero.
  it += us(25);
  u = it.get_uniform(tint);
  EXPECT_EQ(3u, u.size);
  EXPECT_FLOAT_EQ(0.5f, u.values[0]);
  EXPECT_FLOAT_EQ(1.0f, u.values[1]);
  EXPECT_FLOAT_EQ(2.0f, u.values[2]);
  EXPECT_EQ(0.0f, u.values[3]);
  EXPECT_FLOAT_EQ(1.5f, it.get_uniform(anim.get_uniform_index("alpha")).values[0]);
  EXPECT_THROW(it.get_uniform(2), std::out_of_range);
}

TEST(AnimationTest, PosesBlendAboutBasePoints) {
  AnimationItems items;
  items.file("a.arma", "link \"root\" { base 1 0 0; };\nlink \"tip\" { index 2; parent \"root\"; base 2 0 0; };");
  items.file("turned.pose", "armature \"a.arma\";\nlink \"root\" { rotation 1.5707963 0 0 1; };");
  items.file("p.anim", "armature \"a.arma\";\nkeyframe { };\ninterval 1;\nkeyframe { pose \"turned.pose\"; };");
  Animation &anim = items.get<Animation>("p.anim");
  Animation::Iterator it(anim);
  // At the first keyframe every index up to 2 gives the identity, index 1 included. Only the blend
  // in mid-segment needs a link's base.
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_TRUE(it.get_pose_matrix(i) == Matrix()) << i;
  // Index 3 is past the highest link index, 2.
  EXPECT_THROW(it.get_pose_matrix(3), std::out_of_range);

  // Halfway through the segment the root has turned an eighth of a turn about its base (1, 0, 0).
  // The base stays put, and (2, 0, 0), one unit away, goes to (1 + 0.7071, 0.7071).
  it += Time::sec / 2;
  Matrix half = it.get_pose_matrix(0);
  LinAl::Vector<float, 3> base = transform_point(half, 1, 0, 0);
  EXPECT_NEAR(1, base.x, 1e-5);
  EXPECT_NEAR(0, base.y, 1e-5);
  // An eighth of a turn about the base.
  LinAl::Vector<float, 3> p = transform_point(half, 2, 0, 0);
  EXPECT_NEAR(1 + 0.70710678f, p.x, 1e-4);
  EXPECT_NEAR(0.70710678f, p.y, 1e-4);
  // Index 1 has no link: its base can't be found.
  EXPECT_THROW(it.get_pose_matrix(1), key_error);
  // The tip is not turned in the pose file, so its matrix stays the identity.
  EXPECT_TRUE(it.get_pose_matrix(2) == Matrix());

  // At 1.5 seconds the iterator is past the end and holds the last keyframe: a full quarter turn
  // about (1, 0, 0) takes (2, 0, 0) to (1, 1, 0).
  it += Time::sec;
  LinAl::Vector<float, 3> end = transform_point(it.get_pose_matrix(0), 2, 0, 0);
  EXPECT_NEAR(1, end.x, 1e-5);
  EXPECT_NEAR(1, end.y, 1e-5);

  // No armature: no poses.
  KeyFrame k;
  Animation plain;
  plain.add_keyframe(Time::zero, k);
  // With no armature set, any pose query is an invalid operation.
  EXPECT_THROW(Animation::Iterator(plain).get_pose_matrix(0), invalid_operation);

  // An armature set after the keyframes: those segments blend no pose.
  KeyFrame k0, k1;
  k1.set_pose(items.get<Pose>("turned.pose"));
  Animation late;
  late.add_keyframe(Time::zero, k0);
  late.add_keyframe(us(100), k1);
  // The segments were prepared before the armature was set, so halfway through they blend to the
  // identity instead of a turn.
  late.set_armature(&items.get<Armature>("a.arma"));
  Animation::Iterator li(late);
  li += us(50);
  EXPECT_TRUE(li.get_pose_matrix(0) == Matrix());
}

TEST(AnimationTest, Loader) {
  AnimationItems items;
  items.file("k.kframe", "position 0 0 1;");
  items.file("t.anim", "keyframe \"k.kframe\";\ninterval 1.5;\nslopes 0 2;\nkeyframe { position 1 0 0; };\n"
                       "interval 1.4e-6;\nkeyframe \"k.kframe\";\nlooping true;");
  const Animation &anim = items.get<Animation>("t.anim");
  const std::vector<Animation::TimedKeyFrame> &kfs = anim.get_keyframes();
  ASSERT_EQ(3u, kfs.size());
  EXPECT_EQ(us(1500000), kfs[1].time);
  // Truncated, not rounded.
  EXPECT_EQ(us(1500001), kfs[2].time);
  EXPECT_EQ(us(1500001), anim.get_duration());
  EXPECT_TRUE(anim.is_looping());
  // The next segment starts as steep as the one before ended.
  EXPECT_EQ(0.0f, kfs[1].start_slope);
  EXPECT_EQ(2.0f, kfs[1].end_slope);
  EXPECT_EQ(2.0f, kfs[2].start_slope);
  EXPECT_EQ(1.0f, kfs[2].end_slope);
  // Named keyframes are the collection's; inline ones the animation's.
  EXPECT_EQ(&items.get<KeyFrame>("k.kframe"), kfs[0].keyframe.get());
  EXPECT_TRUE(kfs[1].keyframe.owned());
  // Element 12 is the x of the inline keyframe's "position 1 0 0".
  EXPECT_EQ(1.0f, kfs[1].keyframe->get_matrix().data()[12]);

  struct Bad {
    const char *text;
    const char *where;
    const char *what;
  } bad[] = {
      {"keyframe { };\ninterval 1;\nkeyframe { };\ninterval -0.5;\nkeyframe { };", "fixture:5",
       "Animation::add_keyframe"},
      {"interval 1;\nkeyframe { };", "fixture:2", "Animation::add_keyframe"},
      {"keyframe { uniforms { uniform4f \"c\" 1 1 1 1; }; };\nkeyframe { uniforms { uniform3f \"c\" 1 1 1; }; };",
       "fixture:2", "Animation::prepare_keyframe"},
      {"keyframe \"missing.kframe\";", "fixture:1", "missing.kframe"},
      {"keyframe { scaling 1 2; };", "fixture:1", "scaling"},
      {"interval 1e30;\ninterval 1e30;", "fixture:2", "Animation::Loader::interval"},
  };
  for (const Bad &b : bad) {
    Animation a;
    std::string err = load_text(a, b.text, &items);
    // Each error must give the source name and line as well as the statement or function that
    // refused it.
    EXPECT_TRUE(contains(err, b.where)) << b.text << ": " << err;
    EXPECT_TRUE(contains(err, b.what)) << b.text << ": " << err;
  }
  // Inline keyframes load without a collection; named ones don't.
  Animation a;
  EXPECT_EQ("", load_text(a, "keyframe { position 1 2 3; };\nevent \"e\" 2;"));
  EXPECT_EQ(2.0f, a.get_events()[0].value.value<float>());
  // The same animation is reused. A keyframe or pose named by file needs a collection to look it
  // up, and without one the error says "no_collection".
  std::string err = load_text(a, "keyframe \"k.kframe\";");
  EXPECT_TRUE(contains(err, "no_collection")) << err;
  err = load_text(a, "keyframe { pose \"p.pose\"; };");
  EXPECT_TRUE(contains(err, "no_collection")) << err;
}
