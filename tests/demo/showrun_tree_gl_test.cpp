// The whole show from the build's generated data tree, as the program plays
// it with music (after its countdown screen), at a frame every two seconds
// (every section is drawn several times; the pages' own targets keep their
// full size, which makes a frame cost seconds under the sanitizers) in a
// 160 x 90 window: all 444 beats without a GL debug message; every name it
// asks for is an item of the type asked for; every file of the tree is
// read; each program is handed only uniforms it declares, and each uniform
// a program uses is handed to it; the textures the code places by slot name
// are where it put them.

#include "showrun.h"

#include "al/context.h"
#include "al/device.h"
#include "datafile/collection.h"
#include "gl/objects/texturing.h"
#include "gl/programs/program.h"
#include "gl/render/font.h"
#include "gl/render/object.h"
#include "gl/render/renderpass.h"
#include "gl/render/technique.h"
#include "gl/render/text.h"

#include "show_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

#ifndef KVT_SHOW_DIR
TEST(ShowRunTreeGL, NeedsTheGeneratedTree) { GTEST_SKIP() << "this build makes no show data"; }
#else

// Uniforms that every program drawn in a pass gets whether it reads them or
// not: the renderer's matrices, and the environment map's cube and turn in
// the passes it is enabled for.
const std::set<std::string> shared_uniforms = {"projection_matrix", "eye_obj_matrix", "eye_obj_normal_matrix",
                                               "environment", "env_eye_matrix"};

// Samplers that no data names: each of these programs is drawn with its one
// texture bound to unit 0 (by the effect, the page composer, the fade
// overlay or the background's noise between two programs, through the
// renderer's texture), where a sampler left alone reads.
const std::map<std::string, std::set<std::string>> unit0_samplers = {
    {"hexdump.glsl", {"font_atlas"}},  {"bigscroller.glsl", {"text"}},
    {"compose_image.glsl", {"image"}}, {"compose_text.glsl", {"font_atlas"}},
    {"fade.glsl", {"source"}},         {"noise.glsl", {"noise"}},
};

// One run, shared by the checks: the collection and the show live until
// the last check is done, so the programs recorded stay valid.
class ShowRunTreeGL : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    tree.reset(new KvtTest::ShowCollection(KVT_SHOW_DIR));
    audio_device.reset(new Kvt::AL::Device);
    audio_context.reset(new Kvt::AL::Context(*audio_device));
    recording.reset(new ShowRun::Recording);
    ShowRun::show_countdown(*tree->res);
    show.reset(new TavunkiRuroz2(ShowRun::environment().get_window(), ShowRun::environment().get_context(),
                                 *tree->res));
    frames = ShowRun::play(*show, 0.5f, true);
  }
  static void TearDownTestSuite() {
    show.reset();
    recording.reset();
    audio_context.reset();
    audio_device.reset();
    tree.reset();
  }

  static Resources &res() { return *tree->res; }
  static const ShowRun::Record &record() { return recording->record; }

  static std::unique_ptr<KvtTest::ShowCollection> tree;
  static std::unique_ptr<Kvt::AL::Device> audio_device;
  static std::unique_ptr<Kvt::AL::Context> audio_context;
  static std::unique_ptr<ShowRun::Recording> recording;
  static std::unique_ptr<TavunkiRuroz2> show;
  static unsigned frames;
};

std::unique_ptr<KvtTest::ShowCollection> ShowRunTreeGL::tree;
std::unique_ptr<Kvt::AL::Device> ShowRunTreeGL::audio_device;
std::unique_ptr<Kvt::AL::Context> ShowRunTreeGL::audio_context;
std::unique_ptr<ShowRun::Recording> ShowRunTreeGL::recording;
std::unique_ptr<TavunkiRuroz2> ShowRunTreeGL::show;
unsigned ShowRunTreeGL::frames = 0;

TEST_F(ShowRunTreeGL, PlaysToTheEnd) {
  // 208.125 s at a frame every two seconds, after the first frame that
  // starts it.
  EXPECT_EQ(frames, 106u);
  EXPECT_GE(show->get_sequencer().get_beat(), 444.0f);
  EXPECT_TRUE(show->has_music_decoder());
  EXPECT_EQ(record().gl_messages, "");
}

TEST_F(ShowRunTreeGL, EveryNameAskedForIsAnItemOfItsType) {
  ASSERT_FALSE(record().items.empty());
  for (const auto &item : record().items) {
    const Kvt::DataFile::CollectionItemTypeBase *type = item.second;
    ASSERT_NE(type, nullptr) << item.first << ": no item type has its suffix";
    const Kvt::Variant &value = res().get_var(item.first, nullptr);
    EXPECT_TRUE(type->check_item_type(value)) << item.first << " is not an item of the type asked for ("
                                              << type->get_keyword() << ")";
  }
  for (const std::string &name : record().raw) {
    std::unique_ptr<Kvt::IO::Seekable> io(res().open_raw(name));
    EXPECT_TRUE(io) << name;
  }
}

// Nothing ships that the show never reads: every file is asked for by name,
// as an item or as raw bytes (a module a program imports, a page, the
// music). A file of the edition's directory hides the one of the same name
// in "data", which is then read in its place.
TEST_F(ShowRunTreeGL, EveryFileIsRead) {
  std::set<std::string> read = record().raw;
  for (const auto &item : record().items)
    read.insert(item.first);
  const std::string data = std::string(KVT_SHOW_DIR) + "/data";
  unsigned files = 0;
  for (const std::string &dir : {data, data + "/tavunki2018.2"})
    for (const std::string &name : ShowRun::files_in(dir)) {
      ++files;
      EXPECT_TRUE(read.count(name)) << dir << "/" << name << " is never read";
    }
  EXPECT_GT(files, 150u);
  std::printf("[ names    ] %zu asked for as items, %zu opened raw, %zu distinct; %u files\n",
              record().items.size(), record().raw.size(), read.size(), files);
}

// Both ways over the whole run, so that a name misspelt on either side
// fails: what a program is handed it declares (imports included, read by
// the dialect's front end), and what it uses it is handed, by the code, the
// renderer, a technique or an environment map.
TEST_F(ShowRunTreeGL, ProgramsAndWhatTheyAreHandedAgree) {
  std::map<const Kvt::GL::Program *, std::string> names;
  for (const std::string &name : res().get_names<Kvt::GL::Program>())
    names[&res().get<Kvt::GL::Program>(name)] = name;
  unsigned checked = 0;
  for (const Kvt::GL::Program *program : record().drawn) {
    if (!program)
      continue;
    auto named = names.find(program);
    if (named == names.end())
      // Made by the engine itself (standard shaders, post-processors of
      // its own), not by the show's data.
      continue;
    const std::string &name = named->second;
    ++checked;
    const std::set<std::string> declared = KvtTest::declared_uniforms(res(), name);
    auto h = record().handed.find(program);
    std::set<std::string> handed;
    if (h != record().handed.end())
      handed = h->second;
    for (const std::string &n : handed)
      if (!shared_uniforms.count(n)) {
        EXPECT_TRUE(declared.count(n)) << name << " is handed \"" << n << "\" but declares no such uniform";
      }
    auto unit0 = unit0_samplers.find(name);
    for (const std::string &u : KvtTest::active_uniforms(*program)) {
      const bool at_unit0 = unit0 != unit0_samplers.end() && unit0->second.count(u);
      EXPECT_TRUE(handed.count(u) || at_unit0 || u.compare(0, 3, "gl_") == 0)
          << name << " uses \"" << u << "\", which nothing hands it";
    }
  }
  // The effects, backgrounds, pages, terrain, texts, fade and skies.
  EXPECT_GT(checked, 20u);
  std::printf("[ programs ] %u of the show's programs drew, %zu programs in all\n", checked,
              record().drawn.size());
}

// The textures the code puts into techniques by slot name are in the
// passes that have the slot: the terrain's heightmap and clouds, the
// greetings' font and clouds, the countdown text's font atlas.
TEST_F(ShowRunTreeGL, TexturesPlacedBySlotName) {
  const FractalTerrain &terrain = show->terrain_stage.terrain;
  const Kvt::GL::Font &font = res().get<Kvt::GL::Font>("ikarius-48.font");
  Kvt::GL::Text text(font, &res().get<Kvt::GL::Technique>("basic_text.tech"));
  const Kvt::GL::Technique *text_technique = text.get_object().get_technique();
  ASSERT_NE(text_technique, nullptr);
  struct Case {
    const char *what;
    const Kvt::GL::Technique &technique;
    const char *slot;
    const Kvt::GL::Texture &texture;
  } cases[] = {
      {"terrain", terrain.get_technique(), "heightmap", terrain.get_heightmap_texture()},
      {"terrain", terrain.get_technique(), "clouds", terrain.get_cloud_texture()},
      {"greetings", show->terrain_stage.greetings.get_technique(), "font",
       res().get<Kvt::GL::Font>("mail_ray_stuff-distfield.font").get_texture()},
      {"greetings", show->terrain_stage.greetings.get_technique(), "clouds", terrain.get_cloud_texture()},
      {"text", *text_technique, "diffuse_map", font.get_texture()},
  };
  for (const Case &c : cases) {
    unsigned found = 0;
    for (const auto &pass : c.technique.get_passes()) {
      const int unit = pass.second.get_texture_index(c.slot);
      if (unit < 0)
        continue;
      ++found;
      ASSERT_NE(pass.second.get_texturing(), nullptr) << c.what << " " << c.slot;
      EXPECT_EQ(pass.second.get_texturing()->get_attached_texture(unsigned(unit)), &c.texture)
          << c.what << ": pass " << pass.first.id << " slot " << c.slot;
    }
    EXPECT_GT(found, 0u) << c.what << " has no slot " << c.slot;
  }
}

#endif

} // namespace
