// Keyframes, armatures and poses without GL: their loaders, the turning of
// pose links about their base points, and the errors of each.

#include "animationitems.h"

#include "core/except.h"
#include "gl/platform/except.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using namespace Kvt;
using namespace Kvt::GL;
using KvtTest::AnimationItems;
using KvtTest::load_text;
using KvtTest::transform_point;

namespace {

// A quarter turn in radians. Pose::rotate_link takes radians, while keyframe text takes degrees.
const float PI_2 = 1.5707963267948966f;

// Compares each coordinate to within 1e-5. The label names the failing case in the test output.
void expect_point(const LinAl::Vector<float, 3> &p, float x, float y, float z, const std::string &what) {
  EXPECT_NEAR(x, p.x, 1e-5) << what;
  EXPECT_NEAR(y, p.y, 1e-5) << what;
  EXPECT_NEAR(z, p.z, 1e-5) << what;
}

// Compares all 16 floats of the two matrices' data arrays in order. The failure message gives the
// element index, so a wrong column shows where it went wrong.
void expect_matrix(const Matrix &expected, const Matrix &actual, const std::string &what, float tol = 1e-5f) {
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_NEAR(expected.data()[i], actual.data()[i], tol) << what << ", element " << i;
}

// Error checks look only for the location ("fixture:N") and the kind of error, so the rest of a
// message's wording can change without breaking them.
bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

} // namespace

// A vertex meets the last statement first. For "position 1 0 0; rotation 90 0 0 1;" the point (1,
// 0, 0) turns to (0, 1, 0) and then moves to (1, 1, 0). With the order swapped it moves to (2, 0,
// 0) and then turns to (0, 2, 0).
TEST(KeyFrameTest, TransformsApplyInStatementOrder) {
  struct Case {
    const char *text;
    float in[3];
    float out[3];
  } cases[] = {
      // The last statement applies to a vertex first.
      {"position 1 0 0; rotation 90 0 0 1;", {1, 0, 0}, {1, 1, 0}},
      {"rotation 90 0 0 1; position 1 0 0;", {1, 0, 0}, {0, 2, 0}},
      {"scaling 2;", {1, 2, 3}, {2, 4, 6}},
      {"scaling 2 2 2;", {1, 2, 3}, {2, 4, 6}},
      {"scaling 1 2 3; position 1 1 1;", {0, 0, 0}, {1, 2, 3}},
      // An integer angle is a float argument too; the axis needs no unit
      // length.
      {"rotation 180 0 0 5;", {1, 0, 0}, {-1, 0, 0}},
  };
  for (const Case &c : cases) {
    KeyFrame kf;
    // load_text returns an empty string on success and the error text otherwise. ASSERT ends the
    // test at the first text that fails to load.
    ASSERT_EQ("", load_text(kf, c.text)) << c.text;
    expect_point(transform_point(kf.get_matrix(), c.in[0], c.in[1], c.in[2]), c.out[0], c.out[1], c.out[2], c.text);
  }

  // A keyframe rotation takes degrees: pi/2 turns by about 1.57 degrees.
  KeyFrame kf;
  ASSERT_EQ("", load_text(kf, "rotation 1.5707963 0 0 1;"));
  // Dividing by degrees per radian gives about 0.0274 rad for the text's 1.5707963 read as
  // degrees. (1, 0, 0) should land on (cos a, sin a, 0).
  float a = 1.5707963f / 57.29577951308232f;
  expect_point(transform_point(kf.get_matrix(), 1, 0, 0), std::cos(a), std::sin(a), 0, "degrees");
}

TEST(KeyFrameTest, UniformsKeepTheFirstValueOfAName) {
  KeyFrame kf;
  // "offset" and "alpha" each appear twice. The expected values, offset (1, 2) and alpha 0.5, are
  // the first ones given.
  ASSERT_EQ("", load_text(kf, "uniforms { uniform2f \"offset\" 1 2; uniform2f \"offset\" 3 4; uniform1f \"alpha\" 0.5;"
                              " uniform3f \"tint\" 1 0.5 0.25; uniform4f \"color\" 1 2 3 4; uniform1f \"alpha\" 7; };"));
  const KeyFrame::UniformMap &u = kf.get_uniforms();
  ASSERT_EQ(4u, u.size());
  struct Expected {
    const char *name;
    // Components past size are expected to stay 0.
    unsigned size;
    float values[4];
  } expected[] = {{"alpha", 1, {0.5f, 0, 0, 0}},
                  {"color", 4, {1, 2, 3, 4}},
                  {"offset", 2, {1, 2, 0, 0}},
                  {"tint", 3, {1, 0.5f, 0.25f, 0}}};
  // The iterator walks the map from begin() in step with the expected list, so that list is
  // written in name order.
  auto it = u.begin();
  for (const Expected &e : expected) {
    ASSERT_EQ(e.name, it->first);
    EXPECT_EQ(e.size, it->second.size) << e.name;
    for (unsigned i = 0; i < 4; ++i)
      EXPECT_EQ(e.values[i], it->second.values[i]) << e.name << " " << i;
    ++it;
  }
}

TEST(KeyFrameTest, PosesNeedACollectionAndReplaceEachOther) {
  KeyFrame kf;
  // The pose statement is the second line of the text, hence "fixture:2". With no collection the
  // named pose can't be resolved, and get_pose stays null.
  std::string err = load_text(kf, "position 1 2 3;\npose \"a.pose\";");
  EXPECT_TRUE(contains(err, "fixture:2")) << err;
  EXPECT_TRUE(contains(err, "no_collection")) << err;
  EXPECT_EQ(nullptr, kf.get_pose());
  // An inline pose fails the same way, because its armature is given by name.
  err = load_text(kf, "pose { armature \"a.arma\"; };");
  EXPECT_TRUE(contains(err, "no_collection")) << err;
  EXPECT_EQ(nullptr, kf.get_pose());

  // Texts registered with file() are what get<> loads by name.
  AnimationItems items;
  items.file("a.arma", "link \"root\" { base 1 0 0; };");
  items.file("a.pose", "armature \"a.arma\"; link \"root\" { rotation 1.5707963 0 0 1; };");
  // The link turns half a turn about z through its base (1, 0, 0). The origin, at (-1, 0, 0) from
  // the base, goes to (1, 0, 0) from it, which is (2, 0, 0).
  items.file("inline.kframe", "pose { armature \"a.arma\"; link \"root\" { rotation 3.1415927 0 0 1; }; };");
  // The second pose statement replaces the first, so the keyframe ends up pointing at the
  // collection's "a.pose".
  items.file("both.kframe", "pose { armature \"a.arma\"; };\npose \"a.pose\";");

  // An inline pose belongs to the keyframe; the named one is the
  // collection's. Leak checking catches an inline pose left behind.
  const KeyFrame &inl = items.get<KeyFrame>("inline.kframe");
  ASSERT_NE(nullptr, inl.get_pose());
  expect_point(transform_point(inl.get_pose()->get_link_matrix(0), 0, 0, 0), 2, 0, 0, "inline pose");
  const KeyFrame &both = items.get<KeyFrame>("both.kframe");
  EXPECT_EQ(&items.get<Pose>("a.pose"), both.get_pose());

  // set_pose keeps the address of the pose it is given, and get_pose returns that address.
  KeyFrame own;
  Pose direct;
  own.set_pose(direct);
  EXPECT_EQ(&direct, own.get_pose());
}

TEST(ArmatureTest, IndicesParentsAndLimits) {
  // An empty armature reports a maximum index of 0. A pose of it still has one entry, the maximum
  // index plus one.
  Armature empty;
  EXPECT_EQ(0u, empty.get_max_link_index());
  EXPECT_EQ(1u, Pose(empty).get_n_links());

  Armature arma;
  ASSERT_EQ("", load_text(arma, "link \"a\" { };\nlink \"b\" { index 5; parent \"a\"; base 1 2 3; };\nlink \"c\" { };"));
  ASSERT_EQ(3u, arma.get_n_links());
  EXPECT_EQ(0u, arma.get_link("a").get_index());
  EXPECT_EQ(5u, arma.get_link("b").get_index());
  // The count of links before it, whatever indices they carry.
  EXPECT_EQ(2u, arma.get_link("c").get_index());
  EXPECT_EQ(&arma.get_link("a"), arma.get_link("b").get_parent());
  EXPECT_EQ(nullptr, arma.get_link("a").get_parent());
  EXPECT_EQ(2.0f, arma.get_link(5).get_base().y);
  EXPECT_EQ("c", arma.get_link(2).get_name());
  // The maximum index is 5, so each pose of this armature has 6 entries.
  EXPECT_EQ(5u, arma.get_max_link_index());
  // Index 3 lies below the maximum, but no link carries it, so the lookup fails with key_error.
  EXPECT_THROW(arma.get_link(3), key_error);
  EXPECT_THROW(arma.get_link("d"), key_error);

  Pose pose(arma);
  ASSERT_EQ(6u, pose.get_n_links());
  for (unsigned i = 0; i < 6; ++i)
    expect_matrix(Matrix(), pose.get_link_matrix(i), "fresh entry");
  EXPECT_THROW(pose.get_link_matrix(6), std::out_of_range);
  // Index 3 has an entry but no link.
  EXPECT_THROW(pose.rotate_link(3, 1, Matrix::Vector3(0, 0, 1)), key_error);
  EXPECT_THROW(pose.rotate_link(6, 1, Matrix::Vector3(0, 0, 1)), std::out_of_range);
  // The pose already has its armature, and a second set_armature is refused.
  EXPECT_THROW(pose.set_armature(arma), invalid_operation);

  struct Bad {
    const char *text;
    const char *where;
    const char *what;
  } bad[] = {
      // A parent must come before its child in the file.
      {"link \"a\" { };\nlink \"b\" { parent \"c\"; };\nlink \"c\" { };", "fixture:2", "key_error"},
      {"link \"a\" { parent \"a\"; };", "fixture:1", "key_error"},
      // An index sizes every pose of the armature.
      {"link \"a\" { };\nlink \"b\" { index 1024; };", "fixture:2", "1024"},
      {"link \"a\" { index 4294967296; };", "fixture:1", "4294967296"},
      {"link \"a\" { index -1; };", "fixture:1", "-1"},
  };
  // Each bad text goes into a fresh armature. Its error must name both the line and the cause.
  for (const Bad &b : bad) {
    Armature a;
    std::string err = load_text(a, b.text);
    EXPECT_TRUE(contains(err, b.where)) << b.text << ": " << err;
    EXPECT_TRUE(contains(err, b.what)) << b.text << ": " << err;
  }
  // Index 1023 is the largest accepted, giving 1024 pose entries.
  Armature big;
  EXPECT_EQ("", load_text(big, "link \"a\" { index 1023; };"));
  EXPECT_EQ(1024u, Pose(big).get_n_links());
  // add_link enforces the same limit directly, so the bound doesn't rely on the loader.
  EXPECT_THROW(big.add_link(Armature::Link("b", 1024)), std::invalid_argument);
}

TEST(PoseTest, LinksTurnAboutTheirBasePoints) {
  Armature arma;
  ASSERT_EQ("", load_text(arma, "link \"root\" { base 1 0 0; };\nlink \"arm\" { parent \"root\"; base 2 0 0; };"));

  // A quarter turn about z through (1, 0, 0): the base stays, (2, 0, 0)
  // goes to (1, 1, 0).
  Pose pose(arma);
  // Relative to the base, (2, 0, 0) is (1, 0, 0). A quarter turn makes it (0, 1, 0), and adding
  // the base back gives (1, 1, 0).
  pose.rotate_link(0, PI_2, Matrix::Vector3(0, 0, 1));
  const Matrix &root = pose.get_link_matrix(0);
  expect_point(transform_point(root, 1, 0, 0), 1, 0, 0, "root base");
  expect_point(transform_point(root, 2, 0, 0), 1, 1, 0, "root point");

  // The child takes the parent's matrix as it is now.
  pose.rotate_link(1, PI_2, Matrix::Vector3(0, 0, 1));
  // This is a copy, not a reference, so the check after the parent turns again compares against
  // the matrix as it was.
  const Matrix child = pose.get_link_matrix(1);
  expect_point(transform_point(child, 2, 0, 0), 1, 1, 0, "child base moves with the parent");
  // The child's own turn about (2, 0, 0) sends (3, 0, 0) to (2, 1, 0). The parent's turn about (1,
  // 0, 0) then gives (0, 1, 0).
  expect_point(transform_point(child, 3, 0, 0), 0, 1, 0, "child point");

  // Turning the parent again leaves the child's matrix as it was.
  pose.rotate_link(0, PI_2, Matrix::Vector3(0, 0, 1));
  expect_matrix(child, pose.get_link_matrix(1), "child after parent");
  expect_point(transform_point(pose.get_link_matrix(0), 1, 0, 0), 1, 0, 0, "root base after two turns");
  // Two quarter turns make a half turn about (1, 0, 0), so (2, 0, 0) goes to (0, 0, 0).
  expect_point(transform_point(pose.get_link_matrix(0), 2, 0, 0), 0, 0, 0, "root half turn");

  // Two rotations in a file compose and keep the base fixed; the pose
  // angle is in radians.
  AnimationItems items;
  items.file("a.arma", "link \"root\" { base 1 0 0; };\nlink \"arm\" { parent \"root\"; base 2 0 0; };");
  items.file("twice.pose",
             "armature \"a.arma\";\nlink \"root\" { rotation 1.5707963 0 0 1; rotation 1.5707963 1 0 0; };");
  // The pose belongs to the collection, so a reference stays valid while items lives.
  const Matrix &m = items.get<Pose>("twice.pose").get_link_matrix(0);
  expect_point(transform_point(m, 1, 0, 0), 1, 0, 0, "base after two rotations");
  // (1, 0, 1) -> about x: (1, -1, 0) -> about z around (1, 0, 0): (2, 0, 0).
  expect_point(transform_point(m, 1, 0, 1), 2, 0, 0, "composed rotations");
}

TEST(PoseTest, LoaderErrors) {
  AnimationItems items;
  items.file("a.arma", "link \"root\" { };");
  struct Case {
    const char *text;
    const char *where;
    const char *what;
  } cases[] = {
      {"link \"root\" { };", "fixture:1", "Armature must be specified first"},
      {"armature \"a.arma\";\narmature \"a.arma\";", "fixture:2", "Pose::set_armature"},
      {"armature \"a.arma\";\nlink \"other\" { };", "fixture:2", "key_error"},
      {"armature \"missing.arma\";", "fixture:1", "missing.arma"},
  };
  for (const Case &c : cases) {
    Pose pose;
    // The collection is passed so the armature name can be resolved. Each case fails only for its
    // own reason.
    std::string err = load_text(pose, c.text, &items);
    EXPECT_TRUE(contains(err, c.where)) << c.text << ": " << err;
    EXPECT_TRUE(contains(err, c.what)) << c.text << ": " << err;
  }
  Pose pose;
  // Without a collection, even a valid armature name fails to load.
  std::string err = load_text(pose, "armature \"a.arma\";");
  EXPECT_TRUE(contains(err, "no_collection")) << err;
}
