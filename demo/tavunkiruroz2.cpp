#include "demo/tavunkiruroz2.h"

#include "datafile/collection.h"
#include "demo/driverprimer.h"
#include "gl/render/object.h"
#include "gl/render/pipelinebuilder.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

const char TavunkiRuroz2::MUSIC[] = "invi23.mp3";
const float TavunkiRuroz2::REPRISE_CLOUDS_DENSITY = 0.01f;

TavunkiRuroz2::TavunkiRuroz2(Kvt::Graphics::Window &window, Kvt::Graphics::GLContext &context,
                             Kvt::DataFile::Collection &res)
    : Demo(window, context, res), main_stage(res, view), use_main_stage(view, main_stage), terrain_stage(res, view),
      use_terrain_stage(view, terrain_stage), fade_overlay(res), fade_clear(fade_overlay, Kvt::GL::Color(0, 0, 0, 0)),
      fade_black(fade_overlay, Kvt::GL::Color(0, 0, 0, 1)), fade_white(fade_overlay, Kvt::GL::Color(1, 1, 1, 1)),
      reprise_camera(res.get<Kvt::GL::Camera>("terrain3.camera")),
      reprise_terrain_view(main_stage.environment_pipeline, reprise_camera),
      reprise_drive(terrain_stage.terrain, reprise_camera, 10.0f),
      slot_reprise_terrain(main_stage.slot, &reprise_terrain_view),
      reprise_clear_air(terrain_stage.terrain, REPRISE_CLOUDS_DENSITY) {
  // Both stages fade through the one overlay.
  main_stage.pipeline->add_postprocessor(fade_overlay);
  terrain_stage.pipeline->add_postprocessor(fade_overlay);

  main_stage.hex_dump.set_data(terrain_stage.terrain.get_heightmap());

  // The mirror balls, and the reprise through them, see the terrain stage's
  // world.
  Kvt::GL::PipelineBuilder builder(res.get<Kvt::GL::PipelineTemplate>("mirrorballs_environment.pipe"));
  builder.set_renderable("skybox", terrain_stage.skybox);
  builder.set_renderable("terrain", terrain_stage.terrain);
  builder.build(main_stage.environment_pipeline);
  main_stage.render_environment_maps();

  // The show starts black.
  fade_overlay.set_color(Kvt::GL::Color(0, 0, 0, 1));
  create_timeline();

  // The hex dump's room for the most bytes an entry of it shows: eight a
  // beat.
  std::uint32_t dump = 0;
  for (const Sequencer::Entry &e : sequencer.get_entries())
    if (e.action == &main_stage.hex_dump)
      dump = std::max(dump, static_cast<std::uint32_t>(std::ceil((e.end - e.start) * 8)) + 1);
  main_stage.hex_dump.reserve(dump);

  // Both stages, the reprise's terrain page and what the hologram shows,
  // drawn while the show loads with the view's renderer: the driver's work
  // for a first draw, and the renderer's, is done before the first frame
  // that needs it, and the later draws of each tell what its frames will
  // cost.
  Kvt::GL::Renderer &renderer = view.get_renderer();
  Kvt::GL::Camera &main_camera = main_stage.camera_control.get_camera();
  load_costs.main = time_content(*main_stage.pipeline, &main_camera);
  // The terrain as its section first shows it: its camera is set only
  // then, and the land seen from elsewhere costs another time.
  load_costs.terrain = time_content(*terrain_stage.pipeline, &res.get<Kvt::GL::Camera>("terrain.camera"));
  // The reprise's land through its clear air, which costs more to draw than
  // the land under the terrain stage's clouds.
  const float clouds = terrain_stage.terrain.get_clouds_density();
  terrain_stage.terrain.set_clouds_density(REPRISE_CLOUDS_DENSITY);
  load_costs.reprise_terrain = time_content(reprise_terrain_view, &reprise_camera);
  terrain_stage.terrain.set_clouds_density(clouds);
  load_costs.reprise_balls =
      time_content(main_stage.reprise_pipeline, &res.get<Kvt::GL::Camera>("reprise_mirrorballs.camera"));
  main_stage.hologram.prime_prepared(renderer, &main_camera);
  // The mirror balls' first draw, as their section's first frame would
  // make it: that frame ends the white flash at 236.
  prime_content(main_stage.mirror_balls, renderer, &main_camera, view.get_width(), view.get_height());
  describe_contents(load_costs);
}

void TavunkiRuroz2::describe_contents(const LoadCosts &costs) {
  load_costs = costs;
  reprise_start = 0;
  MainStage &m = main_stage;
  // What a frame's cost turns on: the stage in view, what the reprise's
  // page shows, and the effect last started (its page or its hologram in
  // view). Each combination the timeline reaches is a content of its own.
  const Sequencer::Action *const stages[] = {&use_main_stage, &use_terrain_stage};
  const Sequencer::Action *const slots[] = {&m.slot_plasma, &m.slot_twister, &slot_reprise_terrain, &m.slot_reprise};
  const Sequencer::Action *const effects[] = {&m.plasma, &m.twister, &m.mirror_balls, &m.big_scroller};
  struct Key {
    const Sequencer::Action *stage, *slot, *effect;
    bool operator==(const Key &k) const { return stage == k.stage && slot == k.slot && effect == k.effect; }
  };
  auto among = [](const Sequencer::Action *a, const Sequencer::Action *const *begin,
                  const Sequencer::Action *const *end) { return std::find(begin, end, a) != end; };
  std::vector<Key> keys = {Key{&use_main_stage, nullptr, nullptr}};
  std::vector<ContentChange> changes;
  Key key = keys.front();
  for (const Sequencer::Entry &e : sequencer.get_entries()) {
    Key next = key;
    if (among(e.action, std::begin(stages), std::end(stages)))
      next.stage = e.action;
    else if (among(e.action, std::begin(slots), std::end(slots)))
      next.slot = e.action;
    else if (among(e.action, std::begin(effects), std::end(effects)))
      next.effect = e.action;
    if (next == key)
      continue;
    key = next;
    const unsigned content = static_cast<unsigned>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    if (content == keys.size())
      keys.push_back(key);
    // Entries that start together make one change.
    if (!changes.empty() && changes.back().beat == e.start)
      changes.back().content = content;
    else
      changes.push_back(ContentChange{e.start, content});
  }
  set_content_changes(changes);
  page_start = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const ContentChange &c = changes[i];
    if (keys[c.content].slot == &slot_reprise_terrain && !reprise_start) {
      reprise_terrain = c.content;
      reprise_start = c.beat;
      reprise_before = i > 0 ? changes[i - 1].content : 0;
      if (i > 1) {
        page_before = changes[i - 2].content;
        page_start = changes[i - 1].beat;
      }
    } else if (keys[c.content].slot == &m.slot_reprise) {
      reprise_balls = c.content;
    }
  }
  for (unsigned content = 0; content < keys.size(); ++content)
    set_content_cost(content, keys[content].stage == &use_terrain_stage ? costs.terrain
                              : keys[content].slot == &slot_reprise_terrain || keys[content].slot == &m.slot_reprise
                                  ? reprise_page_cost(content)
                                  : costs.main);
}

Kvt::Time::TimeDelta TavunkiRuroz2::reprise_page_cost(unsigned content) const {
  // The page's frames before, with the twister on it, as they go: the
  // magazine and what it shows around the page cost the same.
  const Kvt::Time::TimeDelta around = std::max(load_costs.main, get_costs().get_timed_or(reprise_before, load_costs.main));
  if (content != reprise_terrain)
    return around + load_costs.reprise_balls;
  const Magazine::LiveWindow &w = main_stage.magazine.get_live_window(MainStage::REPRISE_SHEET, 0);
  const double pixels = static_cast<double>(w.width) * static_cast<double>(w.height);
  const double view_pixels = static_cast<double>(view.get_width()) * static_cast<double>(view.get_height());
  if (!(view_pixels > 0))
    return around + load_costs.reprise_terrain;
  return around + Kvt::Time::TimeDelta(static_cast<std::int64_t>(
                      std::llround(static_cast<double>(load_costs.reprise_terrain.raw()) * pixels / view_pixels)));
}

TavunkiRuroz2::~TavunkiRuroz2() = default;

void TavunkiRuroz2::tick() {
  // Without music enabled this does nothing, on every frame.
  if (!has_music_decoder())
    play_music(MUSIC, WHOLE_SHOW);
  // The page shows the twister before the terrain, from where the camera
  // stays: the window it was drawn in is the one the terrain will have.
  // Until it is drawn, the page with the twister costs what the frames
  // before it take, with the plasma on the same page in the same window:
  // the stage's draw while loading had no page in view.
  if (page_start > 0 && sequencer.get_beat() < page_start)
    set_content_cost(reprise_before, std::max(load_costs.main, get_costs().get_timed_or(page_before, load_costs.main)));
  if (reprise_start > 0 && sequencer.get_beat() < reprise_start) {
    set_content_cost(reprise_terrain, reprise_page_cost(reprise_terrain));
    set_content_cost(reprise_balls, reprise_page_cost(reprise_balls));
  }
  Demo::tick();
}

void TavunkiRuroz2::create_timeline() {
  sequencer.set_tempo(128);

  MainStage &m = main_stage;
  TerrainStage &t = terrain_stage;
  sequencer.add_static_action(m.background);
  sequencer.add_static_action(m.camera_control);

  auto add = [this](Sequencer::Action &action, float start, float end) { sequencer.add_action(action, start, end); };

  // Opening, magazine, plasma and twister on the main stage.
  add(use_main_stage, 0, 0);
  add(m.main_camera, 0, 0);
  add(m.to_checker, 0, 0);
  add(fade_clear, 0, 4);
  add(m.start_pan, 4, 16);
  add(m.drop_in, 5, 7);
  add(m.start_beats, 16, 20);
  add(m.turn_10, 20, 24);
  add(m.plasma, 21, 89);
  add(m.plasma_hologram, 21, 21);
  add(m.plasma_camera, 24, 56);
  add(m.switch_bias, 24, 24);
  add(m.switch_bias, 28, 28);
  add(m.switch_bias, 32, 32);
  add(m.switch_bias, 36, 36);
  add(m.switch_bias, 38, 38);
  add(m.switch_bias, 38.5f, 38.5f);
  add(m.switch_bias, 39, 39);
  add(m.switch_bias, 40, 40);
  add(m.plasma_area, 40, 40);
  add(m.hologram_in, 40, 44);
  add(m.switch_bias, 44, 44);
  add(m.switch_bias, 48, 48);
  add(m.switch_bias, 52, 52);
  add(m.switch_bias, 54, 54);
  add(m.switch_bias, 54.5f, 54.5f);
  add(m.switch_bias, 55, 55);
  add(m.switch_bias, 56, 56);
  add(m.rotate_forward, 56, 72);
  add(m.switch_bias, 60, 60);
  add(m.switch_bias, 64, 64);
  add(m.switch_bias, 68, 68);
  add(m.switch_bias, 70, 70);
  add(m.switch_bias, 70.5f, 70.5f);
  add(m.switch_bias, 71, 71);
  add(m.switch_bias, 72, 72);
  add(m.rotate_back, 72, 89);
  add(m.switch_bias, 76, 76);
  add(m.switch_bias, 80, 80);
  add(m.switch_bias, 84, 84);
  add(m.switch_bias, 86, 86);
  add(m.switch_bias, 86.5f, 86.5f);
  add(m.hologram_out, 86.5f, 87);
  add(m.switch_bias, 87, 87);
  add(m.to_sawtooth, 87, 89);
  add(m.turn_3, 87, 89);
  add(m.twister, 87, 152);
  add(m.hot_palette, 87, 87);
  add(m.twister_camera, 90, 120);
  add(m.twister_in, 103, 104);
  add(m.scroller_light, 104, 104);
  add(m.twister_out, 104, 105);
  add(m.scroller_dark, 119, 120);
  add(m.cold_palette, 120, 120);
  add(m.scroller_light, 120, 121);
  add(m.scroller_dark, 135, 136);
  add(m.hot_palette, 136, 136);
  add(m.scroller_light, 136, 137);

  // Terrain and greetings on the terrain stage.
  add(fade_white, 148, 152);
  add(m.turn_10, 148, 156);
  add(use_terrain_stage, 152, 152);
  add(t.greetings, 152, 236);
  add(t.terrain_camera, 152, 152);
  add(t.drive, 152, 192);
  add(fade_clear, 152, 156);
  add(*t.greets[0], 154.5f, 162);
  add(*t.greets[1], 162, 169);
  add(*t.greets[2], 170.5f, 176);
  add(fade_white, 182, 184);
  add(*t.greets[3], 183.5f, 191);
  add(t.terrain2_alt_camera, 184, 184);
  add(t.drive, 184, 236);
  add(fade_clear, 184, 186);
  add(*t.greets[4], 190.5f, 198);
  add(*t.greets[5], 198.5f, 206);
  add(*t.greets[6], 207, 215);
  add(*t.greets[7], 214.5f, 222);

  // Mirror balls on the main stage, with five quick page turns from 235.5.
  auto quick_turn = [&](int i) {
    add(m.turn_1, static_cast<float>(i + 0.5L), static_cast<float>(i + 0.97L));
  };
  add(fade_white, 232, 236);
  quick_turn(235);
  add(use_main_stage, 236, 236);
  add(m.to_circles, 236, 236);
  add(fade_clear, 236, 237);
  add(m.lastpart_zoom, 236, 240);
  add(m.mirror_balls, 236, 303);
  add(m.balls_hologram, 236, 236);
  for (int i = 236; i <= 239; ++i)
    quick_turn(i);
  add(m.hologram_in, 252, 256);
  add(m.mirrorballs_zoom, 252, 260);
  add(m.balls_diffuse, 264, 268);
  add(m.balls_refract, 280, 284);

  // Big scroller and hex dump.
  add(m.hologram_out, 301, 302.5f);
  add(m.to_triangles, 302.5f, 305);
  add(m.turn_1, 302.5f, 303);
  add(m.turn_1, 303.5f, 304);
  add(fade_black, 303.5f, 304);
  add(m.bigscroller_pan, 304, 368);
  add(fade_clear, 304, 304.5f);
  add(m.turn_1, 304.5f, 305);
  add(m.big_scroller, 305, 368);
  add(m.hex_dump, 305, 368);
  add(m.scroller_hologram, 305, 305);
  add(m.scroller_area, 305, 305);
  add(m.hologram_in, 308, 312);

  // The reprise on sheet 34's slot, and the end.
  add(m.to_checker, 366.5f, 368);
  add(m.turn_3, 366.5f, 368);
  add(m.slot_plasma, 367, 367);
  add(m.plasma, 367, 384);
  add(m.rotate_forward, 367, 376);
  add(m.hologram_out, 368, 368);
  add(m.credits_camera, 368, 370);
  add(m.switch_bias, 368, 368);
  add(m.switch_bias, 372, 372);
  add(m.switch_bias, 376, 376);
  add(m.rotate_back, 376, 384);
  add(m.switch_bias, 380, 380);
  add(m.page_dark, 383, 384);
  add(m.page_light, 384, 385);
  add(m.slot_twister, 384, 400);
  add(m.twister, 384, 400);
  add(m.scroller_dark, 391, 392);
  add(m.cold_palette, 392, 392);
  add(m.scroller_light, 392, 393);
  add(m.page_dark, 399, 400);
  add(m.page_light, 400, 401);
  add(slot_reprise_terrain, 400, 416);
  add(reprise_drive, 400, 416);
  add(reprise_clear_air, 400, 400);
  add(m.page_dark, 415, 416);
  add(m.page_light, 416, 417);
  add(m.balls_reprise, 416, 416);
  add(m.slot_reprise, 416, 432);
  add(m.mirror_balls, 416, 432);
  add(m.end_camera, 432, 444);
  add(m.to_shutdown, 432, 436);
  add(m.turn_10, 432, 436);
  add(fade_black, 440, 444);
}
