/*
 * Builds the magazine stage in one pass. The initializer list creates each effect, its actions and
 * the magazine in declaration order, taking loading steps around the costly environment maps. The
 * body then wires the pipelines, parks the magazine and assigns its pages. render_environment_maps
 * is left to the caller.
 */
#include "demo/mainstage.h"

#include "datafile/collection.h"
#include "demo/loading.h"
#include "gl/animation/animation.h"
#include "gl/objects/texture.h"
#include "gl/objects/texture1d.h"
#include "gl/platform/tag.h"
#include "gl/render/camera.h"
#include "gl/render/object.h"
#include "gl/render/pipelinebuilder.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"

#include <memory>

// Written as UTF-8: two of its letters lie outside ASCII.
const char MainStage::SCROLLER_TEXT[] =
    "Hyv\xc3\xa4\xc3\xa4 iltaa! Open the magazine and read it, page by page: the party, the compos, the place and "
    "the date...";

namespace {

const Kvt::GL::Animation &animation(Kvt::DataFile::Collection &c, const char *name) {
  return c.get<Kvt::GL::Animation>(name);
}

// The height of the reprise's picture; its width keeps a page's proportions.
const unsigned REPRISE_HEIGHT = 1024;

// The value, after a loading step (see Loading): passed to a member's
// construction, it parts what was built before from what that construction
// does. An environment map's cube is given its storage as the map is made,
// and the driver clears it there, a sixth of a second on a slow machine.
template <typename T> T &after_step(T &value) {
  Loading::step();
  return value;
}

} // namespace

MainStage::SetSlot::SetSlot(Kvt::GL::Slot &s, Kvt::GL::Renderable *r) : slot(s), renderable(r) {}

// Beat and length are ignored, and no end is overridden, so the renderable stays in the slot past
// the action's interval.
void MainStage::SetSlot::start(float, float) { slot.set(renderable); }

// Members are built in declaration order, which this list follows. The magazine exists before
// drop_in, the turns, big_scroller and the page fades that hold it. after_step takes one loading
// step before environment_map is made and another before balls_hologram. page_dark and page_light
// throw std::out_of_range unless REPRISE_SHEET is below SHEETS.
MainStage::MainStage(Kvt::DataFile::Collection &res, Kvt::GL::View &view)
    : start_pan(camera_control, animation(res, "start_pan.anim")),
      start_beats(camera_control, animation(res, "start_beats.anim")),
      main_camera(camera_control, res.get<Kvt::GL::Camera>("main.camera")), background(res, view),
      to_checker(background, "checker.glsl"), to_sawtooth(background, "sawtooth.glsl"),
      to_circles(background, "circles.glsl"), to_triangles(background, "triangles.glsl"),
      to_shutdown(background, "shutdown.glsl"), magazine(res, SHEETS), drop_in(magazine), turn_1(magazine, 1, 0),
      turn_3(magazine, 3, 0), turn_10(magazine, 10, 0), hologram(res, view), hologram_in(hologram, 1),
      hologram_out(hologram, 0), plasma_area(hologram, Hologram::Vector3(0.0525f, 0, 0.15f), 0.15f, 0.075f),
      plasma(res), switch_bias(plasma), rotate_back(plasma, -0.2617994f), rotate_forward(plasma, 0.2617994f),
      plasma_hologram(hologram, plasma, 1), plasma_camera(camera_control, animation(res, "plasma_camera.anim")),
      twister(res), twister_in(twister, Kvt::GL::Color(1, 1, 1, 1)), twister_out(twister, Kvt::GL::Color(0, 0, 0, 0)),
      scroller_dark(twister, Kvt::GL::Color(0, 0, 0, 1)), scroller_light(twister, Kvt::GL::Color(1, 1, 1, 1)),
      hot_palette(twister, res.get<Kvt::GL::Texture1D>("hot_palette.tex1d")),
      cold_palette(twister, res.get<Kvt::GL::Texture1D>("cold_palette.tex1d")),
      twister_camera(camera_control, animation(res, "twister_camera.anim")),
      lastpart_zoom(camera_control, animation(res, "lastpart_zoom.anim")), mirror_balls(res),
      balls_diffuse(mirror_balls, 0.1f, 0), balls_refract(mirror_balls, 0.1f, 1), balls_placement(mirror_balls),
      environment_pipeline(view), environment_steps(environment_pipeline),
      environment_map(1024, balls_placement, after_step(environment_steps)),
      balls_hologram(hologram, after_step(environment_map), 2),
      mirrorballs_zoom(camera_control, animation(res, "mirrorballs_zoom.anim")), hex_dump(res),
      big_scroller(res, magazine, SCROLLER_TEXT, 0.15f),
      scroller_hologram(hologram, big_scroller, 1),
      scroller_area(hologram, Hologram::Vector3(0, 0, 0.05f), 0.5f, 0.3f),
      bigscroller_pan(camera_control, animation(res, "bigscroller_pan.anim")),
      credits_camera(camera_control, animation(res, "credits_camera.anim")), slot_plasma(slot, &plasma),
      slot_twister(slot, &twister),
      reprise_environment_map(1024, mirror_balls, after_step(res.get<Kvt::GL::Object>("skybox2.object"))),
      reprise_balls(after_step(reprise_environment_map), res.get<Kvt::GL::Camera>("reprise_mirrorballs.camera")),
      reprise_pipeline(Magazine::page_texture_width(), REPRISE_HEIGHT, false), balls_reprise(mirror_balls, 0.01f, 0.5f),
      slot_reprise(slot, &reprise_pipeline), page_dark(magazine, REPRISE_SHEET, Kvt::GL::Color(0, 0, 0, 1)),
      page_light(magazine, REPRISE_SHEET, Kvt::GL::Color(0, 0, 0, 0)),
      end_camera(camera_control, animation(res, "end_camera.anim")) {
  // This runs once every member exists: the pipelines bind members by name, and the pages take
  // effects as live content.
  build_pipelines(res, view);
  // Until the drop-in moves it.
  magazine.set_position(Kvt::LinAl::Vector<float, 3>(0, 0, 1));
  fill_magazine(res);
}

MainStage::~MainStage() = default;

// The template's renderables "background", "scene" and "hologram" get the stage's members; the
// scene is filled after it is bound.
void MainStage::build_pipelines(Kvt::DataFile::Collection &res, Kvt::GL::View &view) {
  Kvt::GL::PipelineBuilder builder(res.get<Kvt::GL::PipelineTemplate>("main.pipe"));
  builder.set_renderable("background", background);
  builder.set_renderable("scene", scene);
  builder.set_renderable("hologram", hologram);
  pipeline.reset(builder.build(view));

  scene.add(res.get<Kvt::GL::Object>("base_surface.object"));
  scene.add(magazine);

  // The environment map looks at the terrain world from above the valley.
  balls_placement.set_matrix(Kvt::GL::Matrix::translation(Kvt::GL::Matrix::Vector3(1050, 1150, 200)));
  // Depth clip 1 to 1000 is set for this map only; both maps get update interval 0 and the "3d"
  // pass.
  environment_map.set_depth_clip(1, 1000);
  environment_map.set_update_interval(0);
  environment_map.enable_for_pass(Kvt::GL::Tag("3d"));

  // The result goes into reprise_pipeline, made a page's texture width by REPRISE_HEIGHT.
  // slot_reprise later puts it in the slot on REPRISE_SHEET's front.
  Kvt::GL::PipelineBuilder reprise(res.get<Kvt::GL::PipelineTemplate>("reprise_mirrorballs.pipe"));
  reprise.set_renderable("balls", reprise_balls);
  reprise.build(reprise_pipeline);
  reprise_environment_map.set_update_interval(0);
  reprise_environment_map.enable_for_pass(Kvt::GL::Tag("3d"));
}

// A throwaway renderer sets up and finishes each map's frame without drawing any view,
// environment_map first.
void MainStage::render_environment_maps() {
  Kvt::GL::Renderer renderer;
  for (Kvt::GL::EnvironmentMap *map : {&environment_map, &reprise_environment_map}) {
    map->setup_frame(renderer);
    map->finish_frame();
  }
}

// Side 0 is the front and 1 the back; sheets reach 43 of 44. Sides not named here keep what the
// Magazine constructor gave them. Each compose_page throws Kvt::key_error when its ".page" is
// missing.
void MainStage::fill_magazine(Kvt::DataFile::Collection &res) {
  const unsigned FRONT = 0, BACK = 1;
  const Kvt::GL::Texture &black = res.get<Kvt::GL::Texture>("black.tex2d");
  magazine.compose_page(0, FRONT, "cover.page");
  magazine.compose_page(9, BACK, "message1.page");
  // The plasma and the twister are redrawn on their sides each frame they are visible, without
  // clearing first.
  magazine.set_page_content(10, FRONT, plasma, false);
  magazine.set_page_content(12, BACK, twister, false);
  magazine.compose_page(13, FRONT, "message2.page");
  // Sheets 23 to 26 share one black texture on their backs, which the magazine does not own.
  magazine.set_page_texture(23, BACK, black);
  magazine.compose_page(24, FRONT, "ruroz1.page");
  magazine.set_page_texture(24, BACK, black);
  magazine.compose_page(25, FRONT, "ruroz2.page");
  magazine.set_page_texture(25, BACK, black);
  magazine.compose_page(26, FRONT, "ruroz3.page");
  magazine.set_page_texture(26, BACK, black);
  magazine.compose_page(27, FRONT, "ruroz4.page");
  magazine.compose_page(27, BACK, "compo.page");
  magazine.set_page_content(28, FRONT, mirror_balls, false);
  // The dump draws only its glyphs: the page is cleared under them each frame.
  magazine.set_page_content(30, BACK, hex_dump, true);
  magazine.compose_page(31, FRONT, "moreinfo.page");
  magazine.compose_page(33, BACK, "credits.page");
  // This side shows whatever the slot holds at the time; slot_plasma, slot_twister and
  // slot_reprise swap it.
  magazine.set_page_content(REPRISE_SHEET, FRONT, slot, false);
  magazine.compose_page(43, BACK, "back.page");
}
