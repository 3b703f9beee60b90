// Pipeline templates from ".pipe" items: flags, multisample ranges, passes
// with owned state or shared presets and collection items, the
// post-processor blocks in file order, and the errors with their places.

#include "gl/render/pipelinetemplate.h"

#include "core/except.h"
#include "datafile/except.h"
#include "gl/platform/blend.h"
#include "gl/platform/depthtest.h"
#include "gl/render/ambientocclusion.h"
#include "gl/render/bloom.h"
#include "gl/render/colorcurve.h"
#include "gl/render/lighting.h"

#include "render_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace Kvt::GL;

// Loads stages.pipe through the fixture collection, so a name such as sun.lightn resolves to a
// collection item. The template must come out with HDR on, a multisample range of 2 to 4, four
// passes and three post-processors.
TEST(PipelineTemplateTest, ReadsEveryStatement) {
  KvtTest::FixtureResources res;
  const PipelineTemplate &t = res.get<PipelineTemplate>("stages.pipe");
  EXPECT_TRUE(t.get_hdr());
  EXPECT_EQ(t.get_required_multisample(), 2u);
  EXPECT_EQ(t.get_max_multisample(), 4u);
  ASSERT_EQ(t.get_passes().size(), 4u);

  // The first pass names shared presets, so its state pointers are compared by identity with the
  // engine's objects and with the collection's lighting, not by value.
  const PipelineTemplate::Pass &main = t.get_passes()[0];
  EXPECT_EQ(main.tag, "");
  EXPECT_EQ(main.renderable_name, "scene");
  EXPECT_EQ(main.depth_test.get(), &DepthTest::lequal());
  EXPECT_EQ(main.blend.get(), &Blend::alpha());
  EXPECT_EQ(main.lighting.get(), &res.get<Lighting>("sun.lightn"));

  // A pass that spells out its state gets objects of its own. Here the blend has SRC_ALPHA and ONE
  // yet is a different object from Blend::additive_alpha(), and the lighting is separate from the
  // collection's sun.lightn.
  const PipelineTemplate::Pass &glow = t.get_passes()[1];
  EXPECT_EQ(glow.tag, "glow");
  ASSERT_NE(glow.blend.get(), nullptr);
  EXPECT_NE(glow.blend.get(), &Blend::additive_alpha());
  EXPECT_EQ(glow.blend->get_equation(), FUNC_ADD);
  EXPECT_EQ(glow.blend->get_src(), SRC_ALPHA);
  EXPECT_EQ(glow.blend->get_dst(), ONE);
  ASSERT_NE(glow.depth_test.get(), nullptr);
  EXPECT_EQ(glow.depth_test->get_compare(), GREATER);
  EXPECT_TRUE(glow.depth_test->get_write());
  ASSERT_NE(glow.lighting.get(), nullptr);
  EXPECT_NE(glow.lighting.get(), &res.get<Lighting>("sun.lightn"));
  EXPECT_EQ(glow.lighting->get_ambient().g, 0.25f);

  // Statements a pass leaves out stay null rather than taking a default.
  const PipelineTemplate::Pass &overlay = t.get_passes()[2];
  EXPECT_EQ(overlay.renderable_name, "hud");
  EXPECT_EQ(overlay.blend.get(), &Blend::additive_alpha());
  EXPECT_EQ(overlay.depth_test.get(), nullptr);
  EXPECT_EQ(overlay.lighting.get(), nullptr);

  // The bare word is a new test of its own, not the shared preset.
  const PipelineTemplate::Pass &plain = t.get_passes()[3];
  ASSERT_NE(plain.depth_test.get(), nullptr);
  EXPECT_NE(plain.depth_test.get(), &DepthTest::lequal());
  // Its compare is LEQUAL, the same as the preset's, so only the pointer tells the two apart.
  EXPECT_EQ(plain.depth_test->get_compare(), LEQUAL);
  EXPECT_EQ(plain.blend.get(), nullptr);

  // Post-processor templates keep file order and are downcast to check each one's kind; a size
  // divisor of 2 shows the bloom block's statements were read.
  ASSERT_EQ(t.get_postprocessors().size(), 3u);
  const auto *bloom = dynamic_cast<const Bloom::Template *>(t.get_postprocessors()[0].get());
  ASSERT_NE(bloom, nullptr);
  EXPECT_EQ(bloom->get_size_divisor(), 2u);
  EXPECT_NE(dynamic_cast<const ColorCurve::Template *>(t.get_postprocessors()[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<const AmbientOcclusion::Template *>(t.get_postprocessors()[2].get()), nullptr);
}

// Each of the two rounds builds a template pointing at presets and then destroys it. If destroying
// a template freed or altered the presets, the checks after reset or the second round's identity
// checks would fail.
TEST(PipelineTemplateTest, PresetsOutliveTheirTemplates) {
  for (int round = 0; round < 2; ++round) {
    auto t = std::make_unique<PipelineTemplate>();
    // Loaded without a collection, which is enough here because presets are named by quoted words
    // and need no collection item.
    KvtTest::load_text<PipelineTemplate::Loader>(*t, "pass \"\" \"a\" { blend \"additive\"; depth_test \"lequal\"; };"
                                                     "pass \"b\" \"a\" { blend \"alpha\"; };");
    EXPECT_EQ(t->get_passes()[0].blend.get(), &Blend::additive());
    EXPECT_EQ(t->get_passes()[1].blend.get(), &Blend::alpha());
    t.reset();
    // Still the engine's objects, with their values.
    EXPECT_EQ(Blend::additive().get_src(), ONE);
    EXPECT_EQ(Blend::additive().get_dst(), ONE);
    EXPECT_EQ(Blend::alpha().get_dst(), ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(DepthTest::lequal().get_compare(), LEQUAL);
  }
}

// With no statement both values are 0. One number sets both bounds, and two set required then max.
// A later statement replaces an earlier one, so "multisample 2; multisample 1 2;" ends with 1 and
// 2.
TEST(PipelineTemplateTest, MultisampleForms) {
  struct Case {
    const char *text;
    unsigned required, max;
  } cases[] = {{"", 0, 0}, {"multisample 4;", 4, 4}, {"multisample 0 8;", 0, 8}, {"multisample 2; multisample 1 2;", 1, 2}};
  for (const Case &c : cases) {
    PipelineTemplate t;
    KvtTest::load_text<PipelineTemplate::Loader>(t, c.text);
    EXPECT_EQ(t.get_required_multisample(), c.required) << c.text;
    EXPECT_EQ(t.get_max_multisample(), c.max) << c.text;
  }
}

TEST(PipelineTemplateTest, ErrorsNameTheFileAndLine) {
  KvtTest::FixtureResources res;
  struct Case {
    const char *name;
    unsigned line;
    const char *needle;
  } cases[] = {
      {"badblend.pipe", 4, "glow"},
      {"baddepth.pipe", 4, "less"},
      {"badlighting.pipe", 3, "nowhere.lightn"},
  };
  // Each fixture must fail to load, and the caught data_error must quote the file name, report the
  // bad statement's line and contain the offending word.
  for (const Case &c : cases) {
    try {
      res.get<PipelineTemplate>(c.name);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const Kvt::DataFile::data_error &e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.name), std::string::npos) << what;
      EXPECT_EQ(e.get_line(), c.line) << what;
      EXPECT_NE(what.find(c.needle), std::string::npos) << what;
    }
  }
  // Presets that don't exist are key errors quoting the text.
  for (const char *text : {"pass \"\" \"a\" { blend \"glow\"; };", "pass \"\" \"a\" { depth_test \"LEQUAL\"; };"}) {
    PipelineTemplate t;
    try {
      KvtTest::load_text<PipelineTemplate::Loader>(t, text);
      ADD_FAILURE() << text;
    } catch (const Kvt::DataFile::data_error &e) {
      EXPECT_NE(std::string(e.what()).find("key_error"), std::string::npos) << e.what();
    }
  }
  // A lighting by name needs a collection.
  PipelineTemplate t;
  try {
    KvtTest::load_text<PipelineTemplate::Loader>(t, "pass \"\" \"a\"\n{\n  lighting \"sun.lightn\";\n};");
    ADD_FAILURE() << "no error";
  } catch (const Kvt::DataFile::data_error &e) {
    EXPECT_EQ(e.get_line(), 3u);
    EXPECT_NE(std::string(e.what()).find("no_collection"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("PipelineTemplate::Pass"), std::string::npos) << e.what();
  }
}

} // namespace
