// Techniques and render passes: what copies of a pass share, the
// replacement operations, and ".tech" items read through the engine's
// collection from the fixture directory.

#include "gl/render/renderpass.h"
#include "gl/render/technique.h"

#include "core/except.h"
#include "datafile/except.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texturing.h"
#include "gl/platform/except.h"
#include "gl/programs/program.h"
#include "gl/programs/programdata.h"
#include "gl/programs/uniform.h"
#include "gl/render/material.h"
#include "gl/render/renderer.h"

#include "../common/glenvironment.h"
#include "render_helpers.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;
using KvtTest::message_of;
using KvtTest::vec4_of;
using V4 = std::array<float, 4>;

// The fixtures with two textures the techniques name.
struct TechResources : KvtTest::FixtureResources {
  // The test keeps these raw pointers so that checks can compare attached textures by address; add
  // registers them under the names "checker" and "checker2", which the fixture techniques refer
  // to.
  Texture2D *checker = new Texture2D;
  Texture2D *checker2 = new Texture2D;
  TechResources() {
    add<Texture>("checker", checker);
    add<Texture>("checker2", checker2);
  }
};

// True when part occurs anywhere in text; an empty part is always found, since find returns 0 for
// it.
bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Builds the text that a key_error carries for a missing or duplicate Tag key. For example, if
// Tag("shadow").id were 7, this would return "unsigned int(7)".
std::string tag_key(const char *name) { return "unsigned int(" + std::to_string(Tag(name).id) + ")"; }

// Copying a pass keeps the same program, program-data and material pointers, but gives the copy a
// texturing object of its own.
TEST(RenderPass, CopiesShareDataAndMaterialAndOwnTheirTexturing) {
  Program program("#pragma KVT stage(vertex)\nlayout(location=0) in vec4 vertex;\n"
                  "void main() { gl_Position = vertex; }\n"
                  "#pragma KVT stage(fragment)\nuniform vec4 tint;\nout vec4 color;\n"
                  "void main() { color = tint; }\n");
  ProgramData data(&program);
  data.uniform("tint", 1.0f, 0.5f, 0.25f, 1.0f);
  Material material;
  Texture2D t0, t1, t2;

  RenderPass source;
  EXPECT_EQ(source.get_texturing(), nullptr);
  EXPECT_EQ(source.get_shader_data(), nullptr);
  // The pass stores its own copy of the data (see the next checks), so later changes to data do
  // not reach the pass.
  source.set_shader_program(&program, &data);
  ASSERT_NE(source.get_shader_data(), nullptr);
  EXPECT_NE(source.get_shader_data(), &data) << "the pass keeps a copy of its own";
  EXPECT_EQ(vec4_of(*source.get_shader_data(), "tint"), (V4{1.0f, 0.5f, 0.25f, 1.0f}));
  source.set_material(&material);
  source.set_material_slot_name("surface");
  source.set_texture(0, t0);
  source.set_texture(2, t1);
  source.set_back_faces(true);
  {
    // The loader works directly on source; the braces end its lifetime before the pass is copied.
    // uniform_slot2 maps the slot name "colour" to the uniform "tint".
    RenderPass::Loader loader(source);
    loader.uniform_slot2("colour", "tint");
  }

  RenderPass copy(source);
  EXPECT_EQ(copy.get_shader_program(), &program);
  EXPECT_EQ(copy.get_shader_data(), source.get_shader_data());
  EXPECT_EQ(copy.get_material(), &material);
  EXPECT_EQ(copy.get_material_slot_name(), "surface");
  EXPECT_EQ(copy.get_slotted_uniform_name("colour"), "tint");
  // The lookup goes by slot name only: "tint" is the target of a slot, not a slot itself, so the
  // result is empty.
  EXPECT_EQ(copy.get_slotted_uniform_name("tint"), "");
  EXPECT_TRUE(copy.get_back_faces());
  ASSERT_NE(copy.get_texturing(), nullptr);
  // The two passes hold separate texturing objects with equal attachments. The empty unit 1 stays
  // null in the copy, so the gaps between units are kept.
  EXPECT_NE(copy.get_texturing(), source.get_texturing());
  EXPECT_EQ(copy.get_texturing()->get_attached_texture(0), &t0);
  EXPECT_EQ(copy.get_texturing()->get_attached_texture(1), nullptr);
  EXPECT_EQ(copy.get_texturing()->get_attached_texture(2), &t1);

  // Rebinding a unit on the copy changes only the copy's texturing object.
  copy.set_texture(0, t2);
  EXPECT_EQ(copy.get_texturing()->get_attached_texture(0), &t2);
  EXPECT_EQ(source.get_texturing()->get_attached_texture(0), &t0) << "the source keeps its texture";

  // Before the assignment this pass had a texture at unit 5. Assignment replaces the whole
  // texturing object, so afterwards the size matches the source's units 0 to 2 rather than
  // reaching unit 5.
  RenderPass assigned;
  assigned.set_texture(5, t2);
  assigned = source;
  EXPECT_EQ(assigned.get_texturing()->size(), source.get_texturing()->size()) << "the old texturing is gone";
  EXPECT_EQ(assigned.get_shader_data(), source.get_shader_data());
  RenderPass empty;
  // Assigning a pass with nothing set resets the texturing, material and program to null rather
  // than keeping the old values.
  assigned = empty;
  EXPECT_EQ(assigned.get_texturing(), nullptr);
  EXPECT_EQ(assigned.get_material(), nullptr);
  EXPECT_EQ(assigned.get_shader_program(), nullptr);

  // A unit index this large makes the texturing throw std::out_of_range, and its message names
  // Texturing::set_attachment.
  EXPECT_EQ(message_of<std::out_of_range>([&] { source.set_texture(100000, t0); }), "Texturing::set_attachment");
  // Passing null data drops the pass's data. The copy still holds the data it got from the earlier
  // copy, so that data must outlive this reset.
  source.set_shader_program(&program, nullptr);
  EXPECT_EQ(source.get_shader_data(), nullptr) << "no data, nothing copied";
  EXPECT_NE(copy.get_shader_data(), nullptr) << "the copy's data lives on";
}

// apply writes the pass's program, data, material, texturing and face setting into the renderer's
// current state.
TEST(RenderPass, ApplyRecordsThePassInTheRenderer) {
  Program program("#pragma KVT stage(vertex)\nlayout(location=0) in vec4 vertex;\n"
                  "void main() { gl_Position = vertex; }\n"
                  "#pragma KVT stage(fragment)\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n");
  ProgramData data;
  Material material;
  Texture2D texture;
  RenderPass pass;
  pass.set_shader_program(&program, &data);
  pass.set_material(&material);
  pass.set_texture(0, texture);
  pass.set_back_faces(true);

  Renderer r;
  // The single texture set here is cleared once the pass installs its texturing, as the check on
  // s.texture shows.
  r.set_texture(&texture);
  // The state is pushed first so that pop_state afterwards restores what was there before apply.
  r.push_state();
  pass.apply(r);
  const Renderer::State &s = r.get_state();
  EXPECT_EQ(s.texturing, pass.get_texturing());
  EXPECT_EQ(s.texture, nullptr);
  EXPECT_EQ(s.material, &material);
  EXPECT_EQ(s.shader_program, &program);
  // apply pushes exactly one entry, the pass's own data copy, onto the renderer's shader data
  // stack.
  ASSERT_EQ(r.get_shader_data_stack().size(), 1u);
  EXPECT_EQ(r.get_shader_data_stack()[0], pass.get_shader_data());
  // set_back_faces(true) on the pass shows up in the renderer as reverse_winding.
  EXPECT_TRUE(s.reverse_winding);
  r.pop_state();

  // A pass with nothing set clears what the state had.
  RenderPass bare;
  // The renderer holds a material before the bare pass is applied, so the check below shows that
  // apply overwrites it with null instead of leaving it alone.
  r.set_material(&material);
  r.push_state();
  bare.apply(r);
  EXPECT_EQ(r.get_state().material, nullptr);
  EXPECT_EQ(r.get_state().texturing, nullptr);
  EXPECT_EQ(r.get_state().shader_program, nullptr);
  EXPECT_FALSE(r.get_state().reverse_winding);
  r.pop_state();
}

// A material or texture written inline in a pass is created by the loader and must stay alive in
// every copy of that pass.
TEST(RenderPass, InlineMaterialAndTextureLiveAsLongAsTheirPasses) {
  TechResources res;
  std::unique_ptr<RenderPass> pass(new RenderPass);
  // Unit 3 is given the name "map" and an inline 2D texture. Unit 1 has an empty block and
  // attaches nothing.
  KvtTest::load_text<RenderPass::Loader>(*pass, "material { diffuse 0.5 0.25 0 1; };\n"
                                                "texunit 3 \"map\" { texture2d { wrap REPEAT; }; };\n"
                                                "texunit 1 { };\n");
  ASSERT_NE(pass->get_material(), nullptr);
  EXPECT_EQ(vec4_of(pass->get_material()->get_shader_data(), "material.diffuse"), (V4{0.5f, 0.25f, 0, 1}));
  ASSERT_NE(pass->get_texturing(), nullptr);
  EXPECT_NE(pass->get_texturing()->get_attached_texture(3), nullptr);
  EXPECT_EQ(pass->get_texturing()->get_attached_texture(1), nullptr) << "an empty block attaches nothing";
  // get_texture_index maps a unit's name to its index and returns -1 for a name that no unit has.
  EXPECT_EQ(pass->get_texture_index("map"), 3);
  EXPECT_EQ(pass->get_texture_index("other"), -1);

  // The copy outlives the pass it was made from; under the address
  // sanitizer a freed material or texture would fail here.
  RenderPass copy(*pass);
  // The pointer is taken before the original pass is destroyed, so the read after reset really
  // depends on the copy keeping the texture alive.
  const Texture *texture = copy.get_texturing()->get_attached_texture(3);
  pass.reset();
  EXPECT_EQ(vec4_of(copy.get_material()->get_shader_data(), "material.diffuse"), (V4{0.5f, 0.25f, 0, 1}));
  // The inline texture was never given storage, so its width is 0. The dynamic_cast to a reference
  // would throw std::bad_cast if the object were not a Texture2D.
  EXPECT_EQ(dynamic_cast<const Texture2D &>(*texture).get_width(), 0u);
}

// A technique keys its passes by Tag, and the default Tag() stands for the main pass.
TEST(Technique, PassesByTag) {
  Technique t;
  EXPECT_FALSE(t.has_pass(Tag()));
  // get_pass on a missing tag throws key_error, with the tag's key text as its message; find_pass
  // returns null instead of throwing.
  EXPECT_EQ(message_of<Kvt::key_error>([&] { t.get_pass(Tag("shadow")); }), tag_key("shadow"));
  RenderPass &p = t.add_pass(Tag("shadow"));
  p.set_back_faces(true);
  EXPECT_TRUE(t.has_pass(Tag("shadow")));
  EXPECT_TRUE(t.get_pass(Tag("shadow")).get_back_faces());
  EXPECT_EQ(t.find_pass(Tag()), nullptr);
  // Adding a tag that already exists throws rather than replacing the pass.
  EXPECT_EQ(message_of<Kvt::key_error>([&] { t.add_pass(Tag("shadow")); }), tag_key("shadow"));
  // The technique has a pass, but no pass has a program, so has_shaders is false.
  EXPECT_FALSE(t.has_shaders());
  Technique copy = t;
  copy.add_pass(Tag());
  EXPECT_FALSE(t.has_pass(Tag())) << "copies have passes of their own";
}

TEST(Technique, ReplacementsInCode) {
  TechResources res;
  // "base.tech" is loaded from the fixture directory. All replacements below act on the copy t, so
  // each check against base shows that the original is untouched.
  const Technique &base = res.get<Technique>("base.tech");
  EXPECT_TRUE(base.has_shaders());
  Technique t = base;
  const RenderPass &main = t.get_pass(Tag());
  const RenderPass &shadow = t.get_pass(Tag("shadow"));
  const RenderPass &glow = t.get_pass(Tag("glow"));

  Texture2D other;
  // No pass names a unit "normal_map", so the call returns false and changes nothing.
  EXPECT_FALSE(t.replace_texture("normal_map", other));
  EXPECT_EQ(main.get_texturing()->get_attached_texture(0), res.checker);
  EXPECT_TRUE(t.replace_texture("diffuse_map", other));
  EXPECT_EQ(main.get_texturing()->get_attached_texture(0), &other);
  EXPECT_EQ(base.get_pass(Tag()).get_texturing()->get_attached_texture(0), res.checker) << "the original keeps its";
  // The glow pass's unit 1 holds the same checker texture but has no name, so replace_texture by
  // name leaves it in place.
  EXPECT_EQ(glow.get_texturing()->get_attached_texture(1), res.checker);

  Material m;
  const Material *glow_material = glow.get_material();
  // replace_material matches material slot names only; "shadow" is the name of a pass, so nothing
  // matches and the call returns false.
  EXPECT_FALSE(t.replace_material("shadow", m)) << "a pass name is not a slot here";
  EXPECT_TRUE(t.replace_material("surface", m));
  EXPECT_EQ(main.get_material(), &m);
  // The shadow pass uses the same material as main but does not declare the slot "surface", so it
  // keeps that material.
  EXPECT_EQ(shadow.get_material(), &res.get<Material>("tech_red.mat"));
  EXPECT_EQ(glow.get_material(), glow_material);

  // No value is slotted: every pass keeps the very data object.
  const ProgramData *main_data = main.get_shader_data();
  const ProgramData *shadow_data = shadow.get_shader_data();
  ProgramData unslotted;
  unslotted.uniform("colour", 1.0f, 1.0f, 1.0f, 1.0f);
  // No pass declares a slot named "colour", so no value is taken, the call returns false and every
  // data pointer stays the same.
  EXPECT_FALSE(t.replace_uniforms(unslotted));
  EXPECT_EQ(main.get_shader_data(), main_data);
  EXPECT_EQ(shadow.get_shader_data(), shadow_data);
  EXPECT_EQ(glow.get_shader_data(), nullptr);

  ProgramData values;
  values.uniform("tint", 0.0f, 1.0f, 0.0f, 1.0f);
  values.uniform("colour", 1.0f, 1.0f, 1.0f, 1.0f);
  // The main pass slots "tint" to "tint", so it receives a fresh data object holding the new tint
  // (0,1,0,1). "colour" is not copied because main has no slot of that name.
  EXPECT_TRUE(t.replace_uniforms(values));
  ASSERT_NE(main.get_shader_data(), main_data);
  EXPECT_EQ(vec4_of(*main.get_shader_data(), "tint"), (V4{0, 1, 0, 1}));
  EXPECT_FALSE(main.get_shader_data()->has_uniform("colour"));
  EXPECT_EQ(vec4_of(*base.get_pass(Tag()).get_shader_data(), "tint"), (V4{1, 0, 0, 1})) << "not changed in place";
  // The shadow pass receives no value, so it keeps its identical data object instead of getting a
  // new one.
  EXPECT_EQ(shadow.get_shader_data(), shadow_data);

  // Slots but no data of its own: the pass starts from none.
  Technique bare;
  RenderPass &p = bare.add_pass(Tag());
  // Here the slot "colour" feeds the uniform "tint". From values, colour (1,1,1,1) becomes tint,
  // while values' own tint (0,1,0,1) is ignored because "tint" is not a slot name in this pass.
  RenderPass::Loader(p).uniform_slot2("colour", "tint");
  EXPECT_TRUE(bare.replace_uniforms(values));
  ASSERT_NE(p.get_shader_data(), nullptr);
  EXPECT_EQ(p.get_shader_data()->get_uniform_names(), std::vector<std::string>{"tint"});
  EXPECT_EQ(vec4_of(*p.get_shader_data(), "tint"), (V4{1, 1, 1, 1}));
}

// Each ".tech" fixture and what it should come to.
struct TechCase {
  const char *name;
  // The check receives the resources as well, so it can compare against other items by address.
  std::function<void(TechResources &, const Technique &)> check;
};

TEST(Technique, LoadedThroughTheCollection) {
  // MAIN is the default Tag, which stands for the unnamed main pass.
  const Tag MAIN, SHADOW("shadow"), GLOW("glow"), EXTRA("extra");
  const std::vector<TechCase> cases = {
      {"base.tech",
       [&](TechResources &res, const Technique &t) {
         // An ASSERT inside the lambda ends only this check; the loop then moves on to the next
         // case.
         ASSERT_TRUE(t.has_pass(MAIN) && t.has_pass(SHADOW) && t.has_pass(GLOW));
         EXPECT_EQ(t.get_passes().size(), 3u);
         const RenderPass &main = t.get_pass(MAIN);
         EXPECT_EQ(main.get_shader_program(), &res.get<Program>("tint.glsl"));
         // The pass's data is tied to the same program the pass uses.
         EXPECT_EQ(main.get_shader_data()->get_tied_program(), main.get_shader_program());
         EXPECT_EQ(vec4_of(*main.get_shader_data(), "tint"), (V4{1, 0, 0, 1}));
         EXPECT_EQ(main.get_material(), &res.get<Material>("tech_red.mat"));
         EXPECT_EQ(main.get_material_slot_name(), "surface");
         EXPECT_EQ(main.get_texture_index("diffuse_map"), 0);
         EXPECT_EQ(main.get_slotted_uniform_name("tint"), "tint");
         EXPECT_FALSE(main.get_back_faces());
         const RenderPass &glow = t.get_pass(GLOW);
         EXPECT_EQ(glow.get_shader_data(), nullptr) << "no uniforms block";
         EXPECT_EQ(vec4_of(glow.get_material()->get_shader_data(), "material.diffuse"), (V4{0, 1, 0, 1}));
         EXPECT_EQ(glow.get_texturing()->get_attached_texture(1), res.checker);
         EXPECT_TRUE(glow.get_texture_names().empty());
         EXPECT_TRUE(glow.get_back_faces());
       }},
      {"inherit_newpass.tech",
       [&](TechResources &res, const Technique &t) {
         // A technique that inherits base shares the inherited passes' data and materials, but
         // copies their texturing objects, and adds a fourth pass "extra".
         const Technique &base = res.get<Technique>("base.tech");
         EXPECT_EQ(t.get_passes().size(), 4u);
         EXPECT_TRUE(t.has_pass(EXTRA));
         for (const Tag &tag : {MAIN, SHADOW, GLOW}) {
           EXPECT_EQ(t.get_pass(tag).get_shader_data(), base.get_pass(tag).get_shader_data());
           EXPECT_EQ(t.get_pass(tag).get_material(), base.get_pass(tag).get_material());
           if (base.get_pass(tag).get_texturing())
             EXPECT_NE(t.get_pass(tag).get_texturing(), base.get_pass(tag).get_texturing());
           else
             EXPECT_EQ(t.get_pass(tag).get_texturing(), nullptr);
         }
       }},
      {"material_by_slot.tech",
       [&](TechResources &res, const Technique &t) {
         // Replacing the material by the slot "surface" changes only main; shadow keeps the red
         // material and glow keeps base's material.
         EXPECT_EQ(t.get_pass(MAIN).get_material(), &res.get<Material>("tech_blue.mat"));
         EXPECT_EQ(t.get_pass(SHADOW).get_material(), &res.get<Material>("tech_red.mat"));
         EXPECT_EQ(t.get_pass(GLOW).get_material(), res.get<Technique>("base.tech").get_pass(GLOW).get_material());
       }},
      {"material_by_pass.tech",
       [&](TechResources &res, const Technique &t) {
         // The shadow pass shares its material with the main pass: both.
         EXPECT_EQ(t.get_pass(MAIN).get_material(), &res.get<Material>("tech_blue.mat"));
         EXPECT_EQ(t.get_pass(SHADOW).get_material(), &res.get<Material>("tech_blue.mat"));
         EXPECT_EQ(t.get_pass(GLOW).get_material(), res.get<Technique>("base.tech").get_pass(GLOW).get_material());
       }},
      {"material_by_bare_pass.tech",
       [&](TechResources &res, const Technique &t) {
         // Here the material is replaced by the name of the new bare pass "extra"; the inherited
         // main pass keeps the red material.
         EXPECT_EQ(t.get_pass(EXTRA).get_material(), &res.get<Material>("tech_blue.mat"));
         EXPECT_EQ(t.get_pass(MAIN).get_material(), &res.get<Material>("tech_red.mat"));
         EXPECT_NE(t.get_pass(GLOW).get_material(), &res.get<Material>("tech_blue.mat"));
       }},
      {"texture_slot.tech",
       [&](TechResources &res, const Technique &t) {
         // The texture named "diffuse_map" is swapped for checker2 in the loaded technique only;
         // the glow pass's unnamed unit and base's own main pass still hold checker.
         EXPECT_EQ(t.get_pass(MAIN).get_texturing()->get_attached_texture(0), res.checker2);
         EXPECT_EQ(t.get_pass(GLOW).get_texturing()->get_attached_texture(1), res.checker);
         EXPECT_EQ(res.get<Technique>("base.tech").get_pass(MAIN).get_texturing()->get_attached_texture(0),
                   res.checker);
       }},
      {"uniforms.tech",
       [&](TechResources &res, const Technique &t) {
         // The slotted tint is replaced with (0,0,1,1) in a new data object, while base keeps red.
         // A value with no matching slot is dropped.
         const Technique &base = res.get<Technique>("base.tech");
         EXPECT_NE(t.get_pass(MAIN).get_shader_data(), base.get_pass(MAIN).get_shader_data());
         EXPECT_EQ(vec4_of(*t.get_pass(MAIN).get_shader_data(), "tint"), (V4{0, 0, 1, 1}));
         EXPECT_FALSE(t.get_pass(MAIN).get_shader_data()->has_uniform("unslotted"));
         EXPECT_EQ(vec4_of(*base.get_pass(MAIN).get_shader_data(), "tint"), (V4{1, 0, 0, 1}));
         EXPECT_EQ(t.get_pass(SHADOW).get_shader_data(), base.get_pass(SHADOW).get_shader_data())
             << "a pass that receives no value keeps the identical data";
       }},
  };
  // Each case gets fresh resources, so items loaded in one case cannot affect the next. A load
  // that throws is reported and skipped, so check never runs on a null technique.
  for (const TechCase &c : cases) {
    SCOPED_TRACE(c.name);
    TechResources res;
    const Technique *t = nullptr;
    try {
      t = &res.get<Technique>(c.name);
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    c.check(res, *t);
  }
}

// A load failure surfaces as a DataFile::data_error whose message gives file:line, then the inner
// exception's type, then its message, in that order.
TEST(Technique, LoadErrors) {
  struct ErrorCase {
    const char *name;
    // Parts of the message, in order: where, then what.
    std::vector<std::string> parts;
  };
  const std::vector<ErrorCase> cases = {
      // Read to its end first, then refused.
      {"duplicate_pass.tech", {"duplicate_pass.tech:2:", "Kvt::key_error", tag_key("shadow")}},
      {"duplicate_pass_bad_block.tech",
       {"duplicate_pass_bad_block.tech:4:", "Kvt::GL::invalid_operation", "RenderPass::Loader::uniforms"}},
      {"uniforms_before_shader.tech",
       {"uniforms_before_shader.tech:3:", "Kvt::GL::invalid_operation", "RenderPass::Loader::uniforms"}},
      {"uniform_not_in_program.tech", {"uniform_not_in_program.tech:4:", "no_such_uniform"}},
      {"material_no_pass.tech", {"material_no_pass.tech:1:", "Kvt::key_error", tag_key("nowhere")}},
      {"texture_no_slot.tech", {"texture_no_slot.tech:1:", "Kvt::key_error", "\"normal_map\""}},
      {"texunit_too_far.tech", {"texunit_too_far.tech:3:", "std::out_of_range", "Texturing::set_attachment"}},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.name);
    TechResources res;
    // message_of runs the load and returns the what() text of the data_error it throws, which
    // expect_in_order then searches for each part in sequence.
    std::string what = message_of<Kvt::DataFile::data_error>([&] { res.get<Technique>(c.name); });
    KvtTest::expect_in_order(what, c.parts);
  }
}

// References to other items need a collection, so loading without one fails with no_collection and
// names, in parentheses, the type whose loader made the lookup.
TEST(Technique, LoadersWithoutCollection) {
  struct Case {
    const char *text;
    const char *type;
  };
  const std::vector<Case> cases = {
      {"inherit \"base.tech\" { };", "Kvt::GL::Technique"},
      {"pass \"\" { shader \"tint.glsl\"; };", "Kvt::GL::RenderPass"},
      {"pass \"\" { material \"tech_red.mat\"; };", "Kvt::GL::RenderPass"},
      {"pass \"\" { texunit 0 { texture \"checker\"; }; };", "Kvt::GL::Texturing"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Technique t;
    std::string what =
        message_of<Kvt::DataFile::data_error>([&] { KvtTest::load_text<Technique::Loader>(t, c.text); });
    EXPECT_TRUE(contains(what, "Kvt::DataFile::no_collection")) << what;
    EXPECT_TRUE(contains(what, std::string("(") + c.type + ")")) << what;
  }
  // What needs no collection loads without one.
  Technique t;
  // An inline material and a plain flag refer to no other item, so this loads without a
  // collection.
  KvtTest::load_text<Technique::Loader>(t, "pass \"\" { material { diffuse 1 1 0 1; }; back_faces true; };");
  EXPECT_TRUE(t.get_pass(Tag()).get_back_faces());
  EXPECT_NE(t.get_pass(Tag()).get_material(), nullptr);
}

TEST(Technique, InheritedMaterialSlotNamesBeforePassNames) {
  // Two passes declare the slot "shadow" while a pass of that name exists:
  // the declared slots win, the pass keeps its material.
  TechResources res;
  Technique parent;
  KvtTest::load_text<Technique::Loader>(parent, "pass \"a\" { material_slot \"shadow\"; };\n"
                                                "pass \"b\" { material_slot \"shadow\"; };\n"
                                                "pass \"shadow\" { material { }; };\n");
  const Material *own = parent.get_pass(Tag("shadow")).get_material();
  // The parent is registered as a copy under "parent.tech", so the inherit line below resolves
  // through res.
  res.add("parent.tech", new Technique(parent));
  Technique t;
  const std::string text = "inherit \"parent.tech\" { material \"shadow\" \"tech_blue.mat\"; };";
  Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  Kvt::DataFile::Parser parser(mem, "item");
  // The loader is given res as its collection, which lets the inherit and the material name
  // resolve.
  Technique::Loader(t, res).load(parser);
  const Material *blue = &res.get<Material>("tech_blue.mat");
  EXPECT_EQ(t.get_pass(Tag("a")).get_material(), blue);
  EXPECT_EQ(t.get_pass(Tag("b")).get_material(), blue);
  // The pass named "shadow" declares no slot of that name, so it keeps its own inline material.
  EXPECT_EQ(t.get_pass(Tag("shadow")).get_material(), own);
}

TEST(Technique, ItemTypes) {
  TechResources res;
  // The item type registered for ".tech" names reports the keyword "technique" and the single
  // suffix ".tech".
  EXPECT_NE(res.get_type<Technique>("x.tech"), nullptr);
  EXPECT_EQ(res.get_type<Technique>("x.tech")->get_keyword(), "technique");
  EXPECT_EQ(res.get_type<Technique>("x.tech")->get_suffixes(), std::list<std::string>{".tech"});
  // A collection file may hold techniques under the keyword.
  const std::string text = "technique \"inline\" { pass \"\" { back_faces true; }; };";
  Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  Kvt::DataFile::Parser parser(mem, "collection");
  // The collection loader reads the keyword form and stores the technique under "inline", where
  // get can then find it.
  Kvt::DataFile::Collection::Loader(res).load(parser);
  EXPECT_TRUE(res.get<Technique>("inline").get_pass(Tag()).get_back_faces());
}

} // namespace
