// The engine's collection knows the animation item types by their suffixes
// and loads them from its sources without a GL context.

#include "datafile/builtinsource.h"
#include "gl/animation/animation.h"
#include "gl/animation/armature.h"
#include "gl/animation/keyframe.h"
#include "gl/animation/pose.h"
#include "gl/resources/resources.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kvt;
using namespace Kvt::GL;

// Each animation item type is looked up through the name's suffix and must carry its loader
// keyword.
TEST(AnimationResourcesTest, SuffixesAndKeywords) {
  Resources res;
  struct Case {
    const char *name;
    DataFile::CollectionItemTypeBase *type;
    const char *keyword;
  } cases[] = {
      {"walk.anim", res.get_type<Animation>("walk.anim"), "animation"},
      {"body.arma", res.get_type<Armature>("body.arma"), "armature"},
      {"start.kframe", res.get_type<KeyFrame>("start.kframe"), "keyframe"},
      {"sit.pose", res.get_type<Pose>("sit.pose"), "pose"},
  };
  for (const Case &c : cases) {
    ASSERT_NE(nullptr, c.type) << c.name;
    EXPECT_EQ(c.keyword, c.type->get_keyword()) << c.name;
  }
  // A type with a suffix of its own gets none from its keyword.
  const char *suffixes[] = {".anim", ".arma", ".kframe", ".pose"};
  // (i + 1) % 4 wraps around, so the last type is checked against the first suffix.
  for (unsigned i = 0; i < 4; ++i) {
    ASSERT_EQ(1u, cases[i].type->get_suffixes().size()) << cases[i].name;
    EXPECT_EQ(suffixes[i], cases[i].type->get_suffixes().front()) << cases[i].name;
    EXPECT_FALSE(cases[i].type->match_name(suffixes[(i + 1) % 4])) << cases[i].name;
  }

  // The source only holds texts under names. Items load from it when res.get asks for them.
  DataFile::BuiltinSource source;
  source.add_object("body.arma", "link \"root\" { base 0 1 0; };\nlink \"arm\" { parent \"root\"; };");
  source.add_object("sit.pose", "armature \"body.arma\";\nlink \"root\" { rotation 1 1 0 0; };");
  source.add_object("start.kframe", "pose \"sit.pose\";\nuniforms { uniform1f \"alpha\" 1; };");
  source.add_object("walk.anim", "armature \"body.arma\";\nkeyframe \"start.kframe\";\ninterval 2;\n"
                                 "keyframe { position 0 0 -1; };\nevent \"done\";");
  res.add_source(source);
  Animation &walk = res.get<Animation>("walk.anim");
  // Here a two-second interval between the two keyframes gives a duration of 2 s.
  EXPECT_EQ(Time::sec * 2, walk.get_duration());
  EXPECT_EQ(&res.get<Armature>("body.arma"), walk.get_armature());
  EXPECT_EQ(&res.get<Pose>("sit.pose"), res.get<KeyFrame>("start.kframe").get_pose());
  // The second keyframe names no pose, yet it has one matrix per link of the animation's two-link
  // armature.
  EXPECT_EQ(2u, walk.get_keyframes()[1].pose_matrices.size());
  // "alpha" is the only uniform, so its index is 0.
  EXPECT_EQ(0u, walk.get_uniform_index("alpha"));
}
