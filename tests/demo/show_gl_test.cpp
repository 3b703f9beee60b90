// The whole show on a stand-in data tree: what its stages hold, the
// timeline as its sequencer runs it (without rendering), replays in which
// every repeated notification must leave the show as it was, and
// construction failing on a missing item.

#include "demo/loading.h"
#include "demo/resources.h"
#include "demo/tavunkiruroz2.h"

#include "core/except.h"
#include "gl/objects/texture.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texturing.h"
#include "gl/platform/tag.h"
#include "gl/programs/program.h"
#include "gl/render/object.h"
#include "gl/render/renderer.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include "../gl/common/glenvironment.h"
#include "show_environment.h"
#include "show_helpers.h"
#include "showstub.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Kvt::GL::Color;

using DemoTest::ShowEnvironment;

ShowEnvironment *const gl_env =
    static_cast<ShowEnvironment *>(::testing::AddGlobalTestEnvironment(new ShowEnvironment));

// The stand-in tree as "data" in a scratch directory, with the show's
// collection over it.
class StubTree {
public:
  explicit StubTree(const std::set<std::string> &leave_out = {}) : dir("kvt-show"), collection(make(dir, leave_out)) {}

  Resources &res() { return *collection.res; }

private:
  KvtTest::TempDir dir;
  KvtTest::ShowCollection collection;

  static std::string make(const KvtTest::TempDir &dir, const std::set<std::string> &leave_out) {
    // The show's collection reads the edition's directory too.
    if (mkdir((dir.path + "/data").c_str(), 0755) != 0 || mkdir((dir.path + "/data/tavunki2018.2").c_str(), 0755) != 0)
      throw std::runtime_error("mkdir data");
    DemoTest::write_show_stub(dir.path + "/data", leave_out);
    return dir.path;
  }
};

TavunkiRuroz2 *new_show(StubTree &tree) {
  return new TavunkiRuroz2(*gl_env->window, *gl_env->context, tree.res());
}

// An action that reports what it is told: as a static action it sees the
// show at the start of every step, as an entry of no length it sees the show
// once everything else starting at its beat has started.
struct Probe : Sequencer::Action {
  std::function<void(float)> on_start, on_tick;
  void start(float beat, float) override {
    if (on_start)
      on_start(beat);
  }
  void tick(float beat, float) override {
    if (on_tick)
      on_tick(beat);
  }
};

// The show's frames at 30 per second.
const Kvt::Time::TimeDelta FRAME(33333);

// One show built for the checks that only look at it.
class ShowGL : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    tree = new StubTree;
    show = new_show(*tree);
  }
  static void TearDownTestSuite() {
    delete show;
    delete tree;
    show = nullptr;
    tree = nullptr;
  }

  static StubTree *tree;
  static TavunkiRuroz2 *show;
};

StubTree *ShowGL::tree = nullptr;
TavunkiRuroz2 *ShowGL::show = nullptr;

std::vector<const Kvt::GL::Renderable *> pass_renderables(const Kvt::GL::Pipeline &p) {
  std::vector<const Kvt::GL::Renderable *> r;
  for (const Kvt::GL::Pipeline::Pass &pass : p.get_passes())
    r.push_back(pass.get_renderable());
  return r;
}

TEST_F(ShowGL, PipelinesAndTheirParts) {
  MainStage &m = show->main_stage;
  TerrainStage &t = show->terrain_stage;
  using Parts = std::vector<const Kvt::GL::Renderable *>;
  ASSERT_TRUE(m.pipeline);
  ASSERT_TRUE(t.pipeline);
  EXPECT_EQ(pass_renderables(*m.pipeline), (Parts{&m.background, &m.scene, &m.hologram}));
  EXPECT_EQ(pass_renderables(*t.pipeline), (Parts{&t.skybox, &t.scene}));
  EXPECT_EQ(&t.skybox, &tree->res().get<Kvt::GL::Object>("skybox.object"));
  EXPECT_EQ(pass_renderables(m.environment_pipeline), (Parts{&t.skybox, &t.terrain}));
  EXPECT_EQ(pass_renderables(m.reprise_pipeline), (Parts{&m.reprise_balls}));
  // Both stages fade through the one overlay, which starts opaque black.
  EXPECT_EQ(m.pipeline->get_n_postprocessors(), 1u);
  EXPECT_EQ(t.pipeline->get_n_postprocessors(), 1u);
  const Color &c = show->fade_overlay.get_color();
  EXPECT_EQ(std::vector<float>({c.r, c.g, c.b, c.a}), std::vector<float>({0, 0, 0, 1}));
  // The view's size for the stages and the environment, a page's shape for
  // the reprise.
  EXPECT_EQ(m.pipeline->get_width(), 64u);
  EXPECT_EQ(m.environment_pipeline.get_width(), 64u);
  EXPECT_EQ(m.environment_pipeline.get_height(), 64u);
  EXPECT_EQ(m.reprise_pipeline.get_width(), 724u);
  EXPECT_EQ(m.reprise_pipeline.get_height(), 1024u);
  EXPECT_FALSE(m.reprise_pipeline.get_hdr());
  // The mirror balls look at the terrain world from above the valley.
  const Kvt::GL::Matrix &place = *m.balls_placement.get_matrix();
  EXPECT_EQ(std::vector<float>({place[12], place[13], place[14]}), std::vector<float>({1050, 1150, 200}));
  EXPECT_TRUE(m.environment_map.is_enabled_for_pass(Kvt::GL::Tag("3d")));
  EXPECT_TRUE(m.reprise_environment_map.is_enabled_for_pass(Kvt::GL::Tag("3d")));
  // Nothing is in the slot before the timeline puts something there.
  EXPECT_EQ(m.slot.get(), nullptr);
}

TEST_F(ShowGL, ShowTexts) {
  const std::string sentence = MainStage::SCROLLER_TEXT;
  EXPECT_EQ(sentence.size(), 108u);
  unsigned chars = 0, wide = 0;
  for (unsigned char c : sentence) {
    chars += (c & 0xc0) != 0x80;
    // Lead bytes of two-byte sequences below U+0100: Latin-1 letters.
    wide += c == 0xc3 || c == 0xc2;
  }
  EXPECT_EQ(chars, 106u);
  EXPECT_EQ(wide, 2u);
  const unsigned lengths[] = {10, 9, 3, 3, 5, 8, 5, 11};
  for (unsigned i = 0; i < TerrainStage::N_GREETINGS; ++i)
    EXPECT_EQ(std::string(TerrainStage::GREETING_NAMES[i]).size(), lengths[i]) << i;
  EXPECT_EQ(show->terrain_stage.greets.size(), 8u);
}

TEST_F(ShowGL, MagazineSheets) {
  Magazine &mag = show->main_stage.magazine;
  Resources &res = tree->res();
  ASSERT_EQ(mag.get_sheet_count(), 44u);
  const Kvt::GL::Texture &black = res.get<Kvt::GL::Texture>("black.tex2d");
  enum Kind { IMAGE, COMPOSED, BLACK, LIVE, LIVE_CLEARED };
  struct Side {
    unsigned sheet, side;
    Kind kind;
    const Kvt::GL::Renderable *content;
  };
  MainStage &m = show->main_stage;
  const Side sides[] = {
      {0, 0, COMPOSED, nullptr},     {0, 1, IMAGE, nullptr},        {9, 1, COMPOSED, nullptr},
      {10, 0, LIVE, &m.plasma},      {12, 1, LIVE, &m.twister},     {13, 0, COMPOSED, nullptr},
      {23, 1, BLACK, nullptr},       {24, 0, COMPOSED, nullptr},    {24, 1, BLACK, nullptr},
      {25, 0, COMPOSED, nullptr},    {25, 1, BLACK, nullptr},       {26, 0, COMPOSED, nullptr},
      {26, 1, BLACK, nullptr},       {27, 0, COMPOSED, nullptr},    {27, 1, COMPOSED, nullptr},
      {28, 0, LIVE, &m.mirror_balls}, {30, 1, LIVE_CLEARED, &m.hex_dump}, {31, 0, COMPOSED, nullptr},
      {33, 1, COMPOSED, nullptr},    {34, 0, LIVE, &m.slot},        {43, 1, COMPOSED, nullptr},
      {1, 0, IMAGE, nullptr},        {23, 0, IMAGE, nullptr},       {34, 1, IMAGE, nullptr},
      {43, 0, IMAGE, nullptr},
  };
  std::set<const Kvt::GL::Texture *> composed;
  for (const Side &s : sides) {
    SCOPED_TRACE(testing::Message() << "sheet " << s.sheet << " side " << s.side);
    const Kvt::GL::Texture *shown = mag.get_page(s.sheet).get_texturing().get_attached_texture(s.side);
    const bool live = s.kind == LIVE || s.kind == LIVE_CLEARED;
    EXPECT_EQ(mag.has_page_content(s.sheet, s.side), live);
    const std::string image = "page_" + std::to_string(2 * s.sheet + s.side + 1) + ".jpg";
    switch (s.kind) {
    case IMAGE:
      EXPECT_EQ(shown, &res.get<Kvt::GL::Texture>(image));
      break;
    case BLACK:
      EXPECT_EQ(shown, &black);
      break;
    case COMPOSED: {
      // A texture of the magazine's own, one per composed side.
      const auto *t = dynamic_cast<const Kvt::GL::Texture2D *>(shown);
      ASSERT_NE(t, nullptr);
      EXPECT_NE(shown, &res.get<Kvt::GL::Texture>(image));
      EXPECT_EQ(t->get_width(), 724u);
      EXPECT_EQ(t->get_height(), 1024u);
      EXPECT_TRUE(composed.insert(shown).second);
      break;
    }
    case LIVE:
    case LIVE_CLEARED: {
      const Kvt::GL::RenderTarget *target = mag.get_page_target(s.sheet, s.side);
      ASSERT_NE(target, nullptr);
      break;
    }
    }
  }
  EXPECT_EQ(composed.size(), 11u);
}

// The programs a render made current, in order, without repeats in a row.
std::vector<unsigned> programs_used() {
  std::vector<unsigned> ids;
  for (const KvtTest::GLCall &c : KvtTest::GLRecorder::get().calls_of("glUseProgram")) {
    unsigned id = static_cast<unsigned>(c.args.at(0).i);
    if (id != 0 && (ids.empty() || ids.back() != id))
      ids.push_back(id);
  }
  return ids;
}

unsigned program_id(Resources &res, const char *name) { return res.get<Kvt::GL::Program>(name).get_id(); }

TEST_F(ShowGL, ScenesDrawTheirMembers) {
  Resources &res = tree->res();
  MainStage &m = show->main_stage;
  TerrainStage &t = show->terrain_stage;
  ASSERT_TRUE(KVT_GL_HOOK(ARB_shader_objects, glUseProgram));
  // Without a camera nothing is culled. The main scene: the base surface and
  // the magazine, in no promised order.
  {
    Kvt::GL::Renderer renderer;
    KvtTest::Recording recording;
    m.scene.setup_frame(renderer);
    m.scene.render(renderer, Kvt::GL::Tag());
    m.scene.finish_frame();
    std::vector<unsigned> used = programs_used();
    std::sort(used.begin(), used.end());
    std::vector<unsigned> want = {program_id(res, "stub_flat.glsl"), program_id(res, "stub_page.glsl")};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(used, want);
  }
  // The terrain scene: the terrain, then the greetings (once one is shown).
  t.greets[0]->start(0, 1);
  {
    Kvt::GL::Renderer renderer;
    KvtTest::Recording recording;
    t.scene.setup_frame(renderer);
    t.scene.render(renderer, Kvt::GL::Tag());
    t.scene.finish_frame();
    EXPECT_EQ(programs_used(),
              (std::vector<unsigned>{program_id(res, "stub_terrain.glsl"), program_id(res, "stub_greetings.glsl")}));
  }
}

// While the show loads, an environment map's cube, which the driver clears
// as it gives it storage, is made between two loading steps with no other
// texture given storage between them: the steps part it from what the
// stage builds before and after it.
TEST_F(ShowGL, EnvironmentCubesAreMadeBetweenLoadingSteps) {
  ASSERT_TRUE(KVT_GL_HOOK(ARB_texture_storage, glTexStorage2D));
  KVT_GL_HOOK(ARB_direct_state_access, glTextureStorage2D);
  KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  // The calls recorded before each step, and before the end.
  std::vector<std::size_t> steps;
  std::unique_ptr<MainStage> stage;
  {
    KvtTest::Recording recording;
    {
      Loading loading([&] { steps.push_back(rec.calls().size()); });
      stage.reset(new MainStage(tree->res(), show->get_view()));
    }
    steps.push_back(rec.calls().size());
    unsigned cubes = 0;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
      unsigned cube = 0, storage = 0;
      for (std::size_t j = steps[i]; j < steps[i + 1]; ++j) {
        const KvtTest::GLCall &call = rec.calls()[j];
        if (call.name == "glTexStorage2D" || call.name == "glTextureStorage2D") {
          ++storage;
          if (call.name == "glTexStorage2D" && call.args[0].i == GL_TEXTURE_CUBE_MAP)
            ++cube;
        }
      }
      if (cube) {
        EXPECT_EQ(storage, 1u) << "between steps " << i << " and " << i + 1;
        ++cubes;
      }
    }
    EXPECT_EQ(cubes, 2u);
  }
  stage.reset();
}

TEST_F(ShowGL, TimelineAsAdded) {
  const Sequencer &seq = show->get_sequencer();
  MainStage &m = show->main_stage;
  EXPECT_EQ(seq.get_static_actions(),
            (std::vector<Sequencer::Action *>{&m.background, &m.camera_control}));
  const std::vector<Sequencer::Entry> &entries = seq.get_entries();
  ASSERT_EQ(entries.size(), 139u);
  EXPECT_EQ(seq.get_beat_duration().raw(), 468750);
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_LE(entries[i - 1].start, entries[i].start) << i;
  // Rows of equal start keep the order they were added in.
  EXPECT_EQ(entries[0].action, &show->use_main_stage);
  EXPECT_EQ(entries[1].action, &m.main_camera);
  EXPECT_EQ(entries[2].action, &m.to_checker);
  EXPECT_EQ(entries[3].action, &show->fade_clear);
  EXPECT_EQ(entries.back().action, &show->fade_black);
  EXPECT_EQ(entries.back().start, 440.0f);
  EXPECT_EQ(entries.back().end, 444.0f);
  // The quick turns: bounds worked out in extended precision.
  std::vector<float> turns;
  for (const Sequencer::Entry &e : entries)
    if (e.action == &m.turn_1 && e.start < 300) {
      turns.push_back(e.start);
      turns.push_back(e.end);
    }
  std::vector<float> want;
  for (int i = 235; i <= 239; ++i) {
    want.push_back(static_cast<float>(i + 0.5L));
    want.push_back(static_cast<float>(i + 0.97L));
  }
  EXPECT_EQ(turns, want);
  // Every entry ends by 444.
  float last = 0;
  for (const Sequencer::Entry &e : entries)
    last = std::max(last, e.end);
  EXPECT_EQ(last, 444.0f);
}

std::vector<float> rgba(const Color &c) { return {c.r, c.g, c.b, c.a}; }

// The sequencer of a new show stepped through all 444 beats without
// rendering, as frames would step it.
TEST(ShowTimelineGL, SteppedThroughWithoutRendering) {
  StubTree tree;
  std::unique_ptr<TavunkiRuroz2> show(new_show(tree));
  Sequencer &seq = show->get_sequencer();
  MainStage &m = show->main_stage;
  Kvt::GL::View &view = show->get_view();

  // Where the view switched: the static probe sees the state each step left.
  std::vector<std::pair<float, const Kvt::GL::Renderable *>> switches;
  const Kvt::GL::Renderable *content = nullptr;
  float last_beat = -1;
  Probe watcher;
  watcher.on_tick = [&](float beat) {
    if (view.get_content() != content) {
      content = view.get_content();
      switches.emplace_back(last_beat, content);
    }
    last_beat = beat;
  };
  seq.add_static_action(watcher);

  // The overlay and the magazine at given beats, once everything there has
  // started or ended.
  std::vector<std::pair<float, std::vector<float>>> overlay;
  Probe overlay_probe;
  overlay_probe.on_start = [&](float beat) { overlay.emplace_back(beat, rgba(show->fade_overlay.get_color())); };
  for (float b : {0.0f, 152.0f, 184.0f, 236.0f, 304.0f, 444.0f})
    seq.add_action(overlay_probe, b, b);
  std::vector<int> positions;
  Probe magazine_probe;
  magazine_probe.on_start = [&](float) { positions.push_back(m.magazine.get_current_sheet()); };
  std::vector<float> turn_ends = {0, 24, 89, 156};
  for (int i = 235; i <= 239; ++i)
    turn_ends.push_back(static_cast<float>(i + 0.97L));
  turn_ends.insert(turn_ends.end(), {303, 304, 305, 368, 436});
  for (float b : turn_ends)
    seq.add_action(magazine_probe, b, b);
  // What the slot shows when each of its settings has started.
  std::vector<const Kvt::GL::Renderable *> slot_contents;
  Probe slot_probe;
  slot_probe.on_start = [&](float) { slot_contents.push_back(m.slot.get()); };
  for (float b : {366.0f, 367.0f, 384.0f, 400.0f, 416.0f})
    seq.add_action(slot_probe, b, b);

  unsigned finished = 0;
  seq.signal_finished.connect([&] { ++finished; });
  unsigned ticks = 0;
  float before = seq.get_beat();
  while (seq.get_beat() < 444) {
    ASSERT_LT(++ticks, 20000u) << "the show never reached its end";
    before = seq.get_beat();
    seq.tick(FRAME);
    if (seq.get_beat() < 444) {
      ASSERT_EQ(finished, 0u) << "finished at beat " << seq.get_beat();
    }
  }
  EXPECT_LT(before, 444.0f);
  EXPECT_GE(finished, 1u) << "not finished in the tick that reached 444";
  // Afterwards show time stands still and nothing more is emitted.
  const unsigned count = finished;
  const float end = seq.get_beat();
  seq.tick(FRAME);
  EXPECT_EQ(finished, count);
  EXPECT_EQ(seq.get_beat(), end);

  const std::vector<std::pair<float, const Kvt::GL::Renderable *>> want_switches = {
      {0.0f, m.pipeline.get()}, {152.0f, show->terrain_stage.pipeline.get()}, {236.0f, m.pipeline.get()}};
  EXPECT_EQ(switches, want_switches);

  const std::vector<float> black = {0, 0, 0, 1}, white = {1, 1, 1, 1};
  const std::vector<std::pair<float, std::vector<float>>> want_overlay = {
      {0.0f, black}, {152.0f, white}, {184.0f, white}, {236.0f, white}, {304.0f, black}, {444.0f, black}};
  EXPECT_EQ(overlay, want_overlay);

  EXPECT_EQ(positions, (std::vector<int>{0, 10, 13, 23, 24, 25, 26, 27, 28, 29, 30, 31, 34, 44}));

  EXPECT_EQ(slot_contents, (std::vector<const Kvt::GL::Renderable *>{nullptr, &m.plasma, &m.twister,
                                                                      &show->reprise_terrain_view,
                                                                      &m.reprise_pipeline}));
}

Kvt::Time::TimeStamp still_clock() { return Kvt::Time::TimeStamp(1000000); }

// Frames of every section drawn through the window view: each stage's
// pipeline with the overlay, the magazine's live pages, the hologram, the
// environment maps and the reprise, without a GL error.
TEST(ShowTimelineGL, FramesOfEverySectionDraw) {
  StubTree tree;
  std::unique_ptr<TavunkiRuroz2> show(new_show(tree));
  // A clock that stands still: every frame draws where the seek left the show.
  show->set_clock(&still_clock);
  MainStage &m = show->main_stage;
  TerrainStage &t = show->terrain_stage;
  struct Frame {
    float beat;
    const Kvt::GL::Renderable *content;
  } const frames[] = {{0, m.pipeline.get()},   {30, m.pipeline.get()},  {100, m.pipeline.get()},
                      {160, t.pipeline.get()}, {250, m.pipeline.get()}, {310, m.pipeline.get()},
                      {370, m.pipeline.get()}, {390, m.pipeline.get()}, {405, m.pipeline.get()},
                      {420, m.pipeline.get()}, {443, m.pipeline.get()}};
  for (const Frame &f : frames) {
    SCOPED_TRACE(testing::Message() << "beat " << f.beat);
    show->get_sequencer().seek(f.beat);
    show->tick();
    EXPECT_EQ(show->get_view().get_content(), f.content);
    // A pipeline with a post-processor draws into targets of its own.
    EXPECT_NE(static_cast<const Kvt::GL::Pipeline *>(f.content)->get_target(0), nullptr);
  }
}

// What the show's actions change, as numbers and as the objects shown.
struct State {
  std::vector<float> values;
  std::vector<const void *> objects;

  bool operator==(const State &o) const { return values == o.values && objects == o.objects; }
};

void add_matrix(State &s, const Kvt::GL::Matrix &m) {
  for (int i = 0; i < 16; ++i)
    s.values.push_back(m[i]);
}

void add_color(State &s, const Color &c) { s.values.insert(s.values.end(), {c.r, c.g, c.b, c.a}); }

State state_of(TavunkiRuroz2 &show) {
  State s;
  MainStage &m = show.main_stage;
  TerrainStage &t = show.terrain_stage;
  add_color(s, show.fade_overlay.get_color());
  s.objects.push_back(show.get_view().get_content());
  s.objects.push_back(show.get_view().get_camera());
  for (const Kvt::GL::Camera *c :
       {&m.camera_control.get_camera(), &t.camera_control.get_camera(), &show.reprise_camera}) {
    add_matrix(s, c->get_object_matrix());
    s.values.push_back(c->get_field_of_view());
  }
  s.objects.push_back(m.background.get_program());
  s.values.push_back(m.background.get_time_base());
  Magazine &mag = m.magazine;
  s.values.push_back(float(mag.get_current_sheet()));
  s.values.push_back(float(mag.get_first_visible()));
  s.values.push_back(float(mag.get_last_visible()));
  add_matrix(s, mag.get_transform());
  for (unsigned i = 0; i < mag.get_sheet_count(); ++i) {
    Magazine::Page &p = mag.get_page(i);
    s.values.push_back(p.get_bend_angle());
    s.values.push_back(p.get_bend_amount());
    add_color(s, p.get_tint());
    add_matrix(s, *p.get_matrix());
  }
  s.values.push_back(m.hologram.get_alpha());
  s.objects.push_back(m.hologram.get_content_pipeline());
  s.values.insert(s.values.end(), {m.plasma.get_bias(), m.plasma.get_bias_target(), m.plasma.get_rotation()});
  add_color(s, m.twister.get_tint());
  add_color(s, m.twister.get_scroller_tint());
  s.values.insert(s.values.end(), {m.mirror_balls.get_diffuse_factor(), m.mirror_balls.get_refract_factor(),
                                   m.mirror_balls.get_angle_a(), m.mirror_balls.get_angle_b(),
                                   m.mirror_balls.get_phase()});
  s.values.push_back(float(m.hex_dump.get_count()));
  s.values.insert(s.values.end(), {m.big_scroller.get_start_beat(), m.big_scroller.get_speed()});
  for (unsigned i = 0; i < 2; ++i) {
    const BigScroller::Wave &w = m.big_scroller.get_wave(i);
    s.values.insert(s.values.end(), {w.a, w.phase, w.rate, w.b});
  }
  s.objects.push_back(m.slot.get());
  s.values.push_back(float(t.greetings.get_n_texts()));
  for (unsigned i = 0; i < t.greetings.get_n_texts(); ++i)
    add_matrix(s, *t.greetings.get_text_object(i).get_matrix());
  s.values.push_back(float(t.drive.get_path().size()));
  s.values.push_back(float(show.reprise_drive.get_path().size()));
  return s;
}

// Stands for one entry of the show's timeline in a sequencer of the test:
// passes every notification on, and checks that whatever comes after the
// entry's end changes nothing. After its end an entry gets, in the next
// step, a tick at its end with no delta followed at once by its end again
// (taken together: a page turn's tick puts the magazine back in motion at
// its last position and the end snaps it to rest again, with nothing in
// between), and beats until the window passes it (each on its own).
class Replayed : public Sequencer::Action {
public:
  Replayed(TavunkiRuroz2 &show, const Sequencer::Entry &entry, unsigned index, unsigned &repeats)
      : show(show), action(*entry.action), index(index), repeats(repeats) {}

  void start(float beat, float length) override { action.start(beat, length); }
  void beat(int beat) override {
    if (!ended) {
      action.beat(beat);
      return;
    }
    EXPECT_FALSE(before_end) << "entry " << index << ": a tick after its end without an end";
    ++repeats;
    const State before = state_of(show);
    action.beat(beat);
    EXPECT_TRUE(before == state_of(show)) << "entry " << index << ": beat(" << beat << ") after its end changed the show";
  }
  void tick(float beat, float delta) override {
    if (ended) {
      ++repeats;
      EXPECT_EQ(delta, 0.0f) << "entry " << index;
      before_end.reset(new State(state_of(show)));
    }
    action.tick(beat, delta);
  }
  void end(float beat) override {
    if (!ended) {
      action.end(beat);
      ended = true;
      return;
    }
    ++repeats;
    const State before = before_end ? *before_end : state_of(show);
    before_end.reset();
    action.end(beat);
    EXPECT_TRUE(before == state_of(show)) << "entry " << index << ": its notifications after its end changed the show";
  }

private:
  TavunkiRuroz2 &show;
  Sequencer::Action &action;
  unsigned index;
  unsigned &repeats;
  bool ended = false;
  std::unique_ptr<State> before_end;
};

TEST(ShowTimelineGL, RepeatedNotificationsChangeNothing) {
  StubTree tree;
  std::unique_ptr<TavunkiRuroz2> show(new_show(tree));
  const Sequencer &timeline = show->get_sequencer();
  Sequencer replay(128);
  for (Sequencer::Action *a : timeline.get_static_actions())
    replay.add_static_action(*a);
  unsigned repeats = 0;
  std::vector<std::unique_ptr<Replayed>> entries;
  for (const Sequencer::Entry &e : timeline.get_entries()) {
    entries.emplace_back(new Replayed(*show, e, unsigned(entries.size()), repeats));
    replay.add_action(*entries.back(), e.start, e.end);
  }
  bool finished = false;
  replay.signal_finished.connect([&] { finished = true; });
  for (unsigned ticks = 0; !finished; ++ticks) {
    ASSERT_LT(ticks, 20000u) << "the replay never reached its end";
    replay.tick(FRAME);
  }
  // The schedule does repeat notifications (entries that end inside longer
  // ones), so the checks above have run.
  EXPECT_GT(repeats, 100u);
}

// A missing item stops the show's construction with the collection's error
// naming it; everything built so far is released (the leak checker of
// sanitised builds would report anything left).
TEST(ShowTimelineGL, MissingItemFailsConstruction) {
  for (const char *name : {"credits.page", "end_camera.anim", "fractalterrain.tech"}) {
    SCOPED_TRACE(name);
    StubTree tree({name});
    try {
      std::unique_ptr<TavunkiRuroz2> show(new_show(tree));
      ADD_FAILURE() << "built without " << name;
    } catch (const Kvt::key_error &e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

} // namespace
