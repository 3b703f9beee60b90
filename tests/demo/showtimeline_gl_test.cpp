// The show's timeline row by row: every scheduled entry's beats, the class
// of its action and what that action was made with, against a table written
// out by hand. The whole-show runs sample only some beats, so a row moved or
// two actions swapped would pass them unnoticed.

#include "demo/resources.h"
#include "demo/tavunkiruroz2.h"
#include "demo/terraingl.h"

#include "gl/animation/animation.h"
#include "gl/objects/texture1d.h"
#include "gl/programs/uniform.h"
#include "gl/render/camera.h"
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

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using Kvt::GL::Color;

using DemoTest::ShowEnvironment;

// gtest takes ownership of the environment and runs its set-up before any test. Every StubShow
// reaches the shared window and context through this pointer.
ShowEnvironment *const gl_env =
    static_cast<ShowEnvironment *>(::testing::AddGlobalTestEnvironment(new ShowEnvironment));

// The stand-in data tree in a scratch directory, the show's collection over
// it, and the show built on both.
class StubShow {
public:
  // dir is declared before collection, so the scratch directory exists before make() fills it and
  // the collection loads from it. The show is built in the body, once both members are complete.
  StubShow() : dir("kvt-timeline"), collection(make(dir)) {
    show.reset(new TavunkiRuroz2(*gl_env->window, *gl_env->context, *collection.res));
  }
  // The show is released before the collection and the directory it was loaded from. Member
  // declaration order would destroy it first anyway.
  ~StubShow() { show.reset(); }

  Resources &res() { return *collection.res; }
  TavunkiRuroz2 &get() { return *show; }

private:
  // The scratch directory; it must outlive the collection and the show that read from it.
  KvtTest::TempDir dir;
  KvtTest::ShowCollection collection;
  // Built last and reset first; both the collection's resources and the environment's window are
  // handed to it by reference.
  std::unique_ptr<TavunkiRuroz2> show;

  // Creates data and data/tavunki2018.2 under the scratch root, writes the stub tree into data,
  // and returns the root for the collection. The || stops at the first mkdir that fails, including
  // on a directory that already exists, and the throw aborts the StubShow construction.
  static std::string make(const KvtTest::TempDir &dir) {
    if (mkdir((dir.path + "/data").c_str(), 0755) != 0 || mkdir((dir.path + "/data/tavunki2018.2").c_str(), 0755) != 0)
      throw std::runtime_error("mkdir data");
    DemoTest::write_show_stub(dir.path + "/data");
    return dir.path;
  }
};

// Prints a colour as "(r, g, b, a)" at the stream's default precision. Used only in row labels and
// fault texts, never for comparing.
std::string text(const Color &c) {
  std::ostringstream s;
  s << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
  return s.str();
}

// Compares every component exactly, with no tolerance, so a target must be stored exactly as the
// table writes it.
bool same(const Color &a, const Color &b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// What a row's action must be: its class, and a check of what it was made
// with that returns the first difference, or nothing.
struct Want {
  // The label that names the row's action in every difference line.
  std::string what;
  // Returns an empty string when the action matches, otherwise the first mismatch found, checked
  // in the order written in each Want.
  std::function<std::string(const Sequencer::Action &)> check;
};

struct Row {
  // start and end are compared exactly against the entry's beats, so fractional rows such as 38.5
  // must match the float the show schedules.
  float start;
  float end;
  Want want;
};

template <typename T>
Want of_class(const std::string &what, std::function<std::string(const T &)> check) {
  // The typed check is captured by value, so the Want stays usable after the caller's lambda is
  // gone. On a failed dynamic_cast the message carries typeid's implementation-defined name of the
  // actual class.
  return {what, [check](const Sequencer::Action &a) -> std::string {
            const T *t = dynamic_cast<const T *>(&a);
            if (!t)
              return std::string("an action of another class (") + typeid(a).name() + ")";
            return check(*t);
          }};
}

// The fault string is built even when ok is true; only its use depends on ok.
std::string unless(bool ok, const std::string &fault) { return ok ? std::string() : fault; }

// The receivers and parameters of the table's rows, in the table's words.
class Words {
public:
  // Holds references into the show, and every Want it builds captures addresses of show members or
  // collection resources. These are valid only while the StubShow behind them lives.
  Words(TavunkiRuroz2 &s, Resources &r) : show(s), res(r), m(s.main_stage), t(s.terrain_stage) {}

  // The view's address is taken when the Want is built. The check compares identity of stage and
  // view, not their contents.
  Want use_in_view(const Stage &stage, const char *name) const {
    Kvt::GL::View *view = &show.get_view();
    return of_class<Stage::UseInView>(std::string("Stage::UseInView ") + name, [view, &stage](const auto &a) {
      return unless(&a.get_stage() == &stage && &a.get_view() == view, "another stage or view");
    });
  }
  Want main_into_view() const { return use_in_view(m, "main stage"); }
  Want terrain_into_view() const { return use_in_view(t, "terrain stage"); }

  // The camera is looked up in the collection when the table is built. The action must hold that
  // very object, so a copy of the camera would be reported as "another source camera". A wrong
  // control is reported before a wrong source.
  Want set_camera(const CameraControl &control, const char *who, const char *camera) const {
    const Kvt::GL::Camera *source = &res.get<Kvt::GL::Camera>(camera);
    return of_class<CameraControl::SetCamera>(
        std::string("CameraControl::SetCamera ") + who + " from " + camera, [&control, source](const auto &a) {
          if (&a.get_control() != &control)
            return std::string("another camera control");
          return unless(&a.get_source() == source, "another source camera");
        });
  }
  Want main_camera_from(const char *camera) const { return set_camera(m.camera_control, "main camera", camera); }
  Want terrain_camera_from(const char *camera) const { return set_camera(t.camera_control, "terrain camera", camera); }

  // Same identity checks as set_camera, with the animation taken from the collection by file name.
  Want animate_main_camera(const char *anim) const {
    const CameraControl *control = &m.camera_control;
    const Kvt::GL::Animation *animation = &res.get<Kvt::GL::Animation>(anim);
    return of_class<CameraControl::AnimateCamera>(
        std::string("CameraControl::AnimateCamera main camera, ") + anim, [control, animation](const auto &a) {
          if (&a.get_control() != control)
            return std::string("another camera control");
          return unless(&a.get_animation() == animation, "another animation");
        });
  }

  // The program is compared by name, copied into the lambda. The fault quotes the name the action
  // actually holds.
  Want background(const char *program) const {
    const Background *bg = &m.background;
    std::string name = program;
    return of_class<Background::Change>("Background::Change " + name, [bg, name](const auto &a) {
      if (&a.get_background() != bg)
        return std::string("another background");
      return unless(a.get_program_name() == name, "program \"" + a.get_program_name() + "\"");
    });
  }

  // The target is compared component by component through same(). For example, overlay_to(0, 0, 0,
  // 1) rejects a fade whose alpha is 0.999.
  Want overlay_to(float r, float g, float b, float al) const {
    const FadeOverlay *overlay = &show.fade_overlay;
    Color target(r, g, b, al);
    return of_class<FadeOverlay::Fade>("FadeOverlay::Fade to " + text(target), [overlay, target](const auto &a) {
      if (&a.get_overlay() != overlay)
        return std::string("another overlay");
      return unless(same(a.get_target(), target), "target " + text(a.get_target()));
    });
  }

  // The entry must point at the main stage's own drop_in member, not merely at some DropIn.
  Want drop_in() const {
    const Sequencer::Action *drop = &m.drop_in;
    return of_class<Magazine::DropIn>("Magazine::DropIn", [drop](const Magazine::DropIn &a) {
      return unless(&a == drop, "another drop");
    });
  }

  // A spread turn is rejected before the sheet count is read, so a spread turn with the right
  // count still fails as "a spread turn".
  Want turn_page(int sheets) const {
    const Magazine *magazine = &m.magazine;
    return of_class<Magazine::TurnPage>(
        "Magazine::TurnPage " + std::to_string(sheets) + " sheets", [magazine, sheets](const auto &a) {
          if (&a.get_magazine() != magazine)
            return std::string("another magazine");
          if (a.get_spread() != 0)
            return std::string("a spread turn");
          return unless(a.get_sheets() == sheets, std::to_string(a.get_sheets()) + " sheets");
        });
  }

  // The page is resolved through get_page(sheet) when the table is built; every row of the table
  // uses sheet 34.
  Want fade_page(unsigned sheet, float r, float g, float b, float al) const {
    const Magazine::Page *page = &m.magazine.get_page(sheet);
    Color target(r, g, b, al);
    return of_class<Magazine::FadePage>(
        "Magazine::FadePage sheet " + std::to_string(sheet) + " to " + text(target), [page, target](const auto &a) {
          if (&a.get_page() != page)
            return std::string("another sheet");
          return unless(same(a.get_target(), target), "target " + text(a.get_target()));
        });
  }

  // An effect scheduled as itself: its own action part.
  template <typename T>
  Want effect(const T &object, const char *name) const {
    const T *want = &object;
    return of_class<T>(name, [want](const T &a) { return unless(&a == want, "another object of the class"); });
  }
  // The effects below check only that the entry's action is the stage's member itself.
  Want plasma() const { return effect(m.plasma, "Plasma"); }
  Want twister() const { return effect(m.twister, "Twister"); }
  Want mirror_balls() const { return effect(m.mirror_balls, "MirrorBalls"); }
  Want hex_dump() const { return effect(m.hex_dump, "HexDump"); }
  Want big_scroller() const { return effect(m.big_scroller, "BigScroller"); }
  Want greetings() const { return effect(t.greetings, "Greetings"); }

  // Every switch row checks against the same action object, so the switch rows differ only in
  // their beats.
  Want switch_bias() const {
    const Sequencer::Action *sw = &m.switch_bias;
    return of_class<Plasma::SwitchBias>("Plasma::SwitchBias", [sw](const Plasma::SwitchBias &a) {
      return unless(&a == sw, "another switch");
    });
  }

  // The speed is compared exactly. The label goes through std::to_string, which prints six
  // decimals, so 0.2617994 is shown as 0.261799.
  Want rotate(float speed) const {
    const Plasma *p = &m.plasma;
    return of_class<Plasma::Rotate>("Plasma::Rotate speed " + std::to_string(speed), [p, speed](const auto &a) {
      if (&a.get_plasma() != p)
        return std::string("another plasma");
      return unless(a.get_speed() == speed, "speed " + std::to_string(a.get_speed()));
    });
  }

  // The content is checked by address and the divisor exactly. Rows pass the plasma, the
  // environment map or the big scroller as content.
  Want hologram_content(const Kvt::GL::Renderable &content, const char *name, float divisor) const {
    const Hologram *h = &m.hologram;
    const Kvt::GL::Renderable *c = &content;
    return of_class<Hologram::SetContent>(
        std::string("Hologram::SetContent ") + name + ", divisor " + std::to_string(divisor),
        [h, c, divisor](const auto &a) {
          if (&a.get_hologram() != h)
            return std::string("another hologram");
          if (&a.get_content() != c)
            return std::string("another content");
          return unless(a.get_divisor() == divisor, "divisor " + std::to_string(a.get_divisor()));
        });
  }

  // All five numbers are compared exactly in one test. On a mismatch the fault prints all of them,
  // not only the one that differs.
  Want hologram_area(float x, float y, float z, float w, float h) const {
    const Hologram *holo = &m.hologram;
    return of_class<Hologram::SetArea>("Hologram::SetArea", [holo, x, y, z, w, h](const auto &a) {
      if (&a.get_hologram() != holo)
        return std::string("another hologram");
      const Hologram::Vector3 &c = a.get_center();
      return unless(c.x == x && c.y == y && c.z == z && a.get_width() == w && a.get_height() == h,
                    "centre (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) +
                        "), " + std::to_string(a.get_width()) + " by " + std::to_string(a.get_height()));
    });
  }

  Want hologram_fade(float alpha) const {
    const Hologram *h = &m.hologram;
    return of_class<Hologram::Fade>("Hologram::Fade to alpha " + std::to_string(alpha), [h, alpha](const auto &a) {
      if (&a.get_hologram() != h)
        return std::string("another hologram");
      return unless(a.get_target() == alpha, "alpha " + std::to_string(a.get_target()));
    });
  }

  // The palette texture is taken from the collection by name and matched by address.
  Want palette(const char *name) const {
    const Twister *tw = &m.twister;
    const Kvt::GL::Texture1D *tex = &res.get<Kvt::GL::Texture1D>(name);
    return of_class<Twister::SetPalette>(std::string("Twister::SetPalette ") + name, [tw, tex](const auto &a) {
      if (&a.get_twister() != tw)
        return std::string("another twister");
      return unless(&a.get_palette() == tex, "another palette");
    });
  }

  // Only the class and the target colour are checked; which twister the fade acts on is not
  // compared.
  Want twister_tint(float r, float g, float b, float al) const {
    Color target(r, g, b, al);
    return of_class<Twister::Fade>("Twister::Fade tint to " + text(target), [target](const auto &a) {
      return unless(same(a.get_target(), target), "target " + text(a.get_target()));
    });
  }

  // As twister_tint, for the scroller's tint: the class and the exact target only.
  Want scroller_tint(float r, float g, float b, float al) const {
    Color target(r, g, b, al);
    return of_class<Twister::FadeScroller>("Twister::FadeScroller tint to " + text(target), [target](const auto &a) {
      return unless(same(a.get_target(), target), "target " + text(a.get_target()));
    });
  }

  // Checks three things in order: the camera by address, the heightmap the terrain stage's terrain
  // returns, and the exact speed.
  Want drive(const Kvt::GL::Camera &camera, const char *who, float speed) const {
    const Kvt::GL::Camera *cam = &camera;
    const TerrainHeightmap *map = &t.terrain.get_map();
    return of_class<FractalTerrain::CameraDrive>(
        std::string("FractalTerrain::CameraDrive ") + who + ", speed " + std::to_string(speed),
        [cam, map, speed](const auto &a) {
          if (&a.get_camera() != cam)
            return std::string("another camera");
          if (&a.get_terrain() != map)
            return std::string("another terrain");
          return unless(a.get_speed() == speed, "speed " + std::to_string(a.get_speed()));
        });
  }
  // Drives the camera held by the terrain stage's camera control at speed 7. The reprise drive
  // below uses the show's reprise camera at speed 10.
  Want terrain_drive() const { return drive(t.camera_control.get_camera(), "terrain camera", 7); }
  Want reprise_drive() const { return drive(show.reprise_camera, "reprise camera", 10); }
  // The density is compared exactly against the value the action holds, on the terrain stage's own
  // terrain.
  Want clouds_density(float density) const {
    const FractalTerrain *terrain = &t.terrain;
    return of_class<FractalTerrain::CloudsDensity>(
        "FractalTerrain::CloudsDensity " + std::to_string(density), [terrain, density](const auto &a) {
          if (&a.get_terrain() != terrain)
            return std::string("another terrain");
          return unless(a.get_density() == density, "density " + std::to_string(a.get_density()));
        });
  }

  // Greeting n counts from 1; its text is the n-th of the stage's eight,
  // whose lengths are fixed.
  Want greet(unsigned n) const {
    static const unsigned lengths[8] = {10, 9, 3, 3, 5, 8, 5, 11};
    const Greetings *g = &t.greetings;
    const std::string anim_name = "greet" + std::to_string(n) + ".anim";
    const Kvt::GL::Animation *anim = &res.get<Kvt::GL::Animation>(anim_name);
    const std::string text = TerrainStage::GREETING_NAMES[n - 1];
    const unsigned length = lengths[n - 1];
    return of_class<Greetings::Greet>(
        "Greetings::Greet greeting " + std::to_string(n) + ", " + anim_name, [g, anim, text, length](const auto &a) {
          if (&a.get_greetings() != g)
            return std::string("other greetings");
          if (&a.get_animation() != anim)
            return std::string("another animation");
          // The length is compared before the text, so a text of the wrong length is reported by
          // its size rather than its characters.
          if (a.get_text().size() != length)
            return "a text of " + std::to_string(a.get_text().size()) + " characters";
          return unless(a.get_text() == text, "the text \"" + a.get_text() + "\"");
        });
  }

  // Both factors are compared exactly, and one fault line names both actual values.
  Want factors(float diffuse, float refract) const {
    const MirrorBalls *balls = &m.mirror_balls;
    return of_class<MirrorBalls::ChangeFactors>(
        "MirrorBalls::ChangeFactors diffuse " + std::to_string(diffuse) + ", refract " + std::to_string(refract),
        [balls, diffuse, refract](const auto &a) {
          if (&a.get_balls() != balls)
            return std::string("other mirror balls");
          return unless(a.get_diffuse() == diffuse && a.get_refract() == refract,
                        "diffuse " + std::to_string(a.get_diffuse()) + ", refract " + std::to_string(a.get_refract()));
        });
  }

  // The slot's content is compared as the address the action returns; nothing is drawn or
  // inspected.
  Want slot_shows(const Kvt::GL::Renderable &content, const char *name) const {
    const Kvt::GL::Slot *slot = &m.slot;
    const Kvt::GL::Renderable *c = &content;
    return of_class<MainStage::SetSlot>(std::string("MainStage::SetSlot ") + name, [slot, c](const auto &a) {
      if (&a.get_slot() != slot)
        return std::string("another slot");
      return unless(a.get_renderable() == c, "other content");
    });
  }

  // Public, so timeline() and the rows can reach the stages and the show's reprise members
  // directly.
  TavunkiRuroz2 &show;
  Resources &res;
  MainStage &m;
  TerrainStage &t;
};

// The timeline as the show's description gives it, row by row in the order
// of adding.
std::vector<Row> timeline(const Words &w) {
  // Rows are compared with entries index by index, so their order here must match the order in
  // which the show adds its entries.
  const MainStage &m = w.m;
  // Gives a quick page turn from i + 0.5 to i + 0.97, computed in long double and rounded once to
  // float. For example, quick(235) gives 235.5 to the float nearest 235.97.
  auto quick = [](int i) { return std::make_pair(float(i + 0.5L), float(i + 0.97L)); };
  // The section counts in the comments below, 58 + 19 + 16 + 13 + 33, add up to the 139 rows the
  // test asserts.
  std::vector<Row> rows = {
      // Opening, magazine, plasma and twister: 58 rows.
      {0, 0, w.main_into_view()},
      {0, 0, w.main_camera_from("main.camera")},
      {0, 0, w.background("checker.glsl")},
      {0, 4, w.overlay_to(0, 0, 0, 0)},
      {4, 16, w.animate_main_camera("start_pan.anim")},
      {5, 7, w.drop_in()},
      {16, 20, w.animate_main_camera("start_beats.anim")},
      {20, 24, w.turn_page(10)},
      {21, 89, w.plasma()},
      {21, 21, w.hologram_content(m.plasma, "plasma", 1)},
      {24, 56, w.animate_main_camera("plasma_camera.anim")},
      {24, 24, w.switch_bias()},
      {28, 28, w.switch_bias()},
      {32, 32, w.switch_bias()},
      {36, 36, w.switch_bias()},
      {38, 38, w.switch_bias()},
      {38.5f, 38.5f, w.switch_bias()},
      {39, 39, w.switch_bias()},
      {40, 40, w.switch_bias()},
      {40, 40, w.hologram_area(0.0525f, 0, 0.15f, 0.15f, 0.075f)},
      {40, 44, w.hologram_fade(1)},
      {44, 44, w.switch_bias()},
      {48, 48, w.switch_bias()},
      {52, 52, w.switch_bias()},
      {54, 54, w.switch_bias()},
      {54.5f, 54.5f, w.switch_bias()},
      {55, 55, w.switch_bias()},
      {56, 56, w.switch_bias()},
      {56, 72, w.rotate(0.2617994f)},
      {60, 60, w.switch_bias()},
      {64, 64, w.switch_bias()},
      {68, 68, w.switch_bias()},
      {70, 70, w.switch_bias()},
      {70.5f, 70.5f, w.switch_bias()},
      {71, 71, w.switch_bias()},
      {72, 72, w.switch_bias()},
      {72, 89, w.rotate(-0.2617994f)},
      {76, 76, w.switch_bias()},
      {80, 80, w.switch_bias()},
      {84, 84, w.switch_bias()},
      {86, 86, w.switch_bias()},
      {86.5f, 86.5f, w.switch_bias()},
      {86.5f, 87, w.hologram_fade(0)},
      {87, 87, w.switch_bias()},
      {87, 89, w.background("sawtooth.glsl")},
      {87, 89, w.turn_page(3)},
      {87, 152, w.twister()},
      {87, 87, w.palette("hot_palette.tex1d")},
      {90, 120, w.animate_main_camera("twister_camera.anim")},
      {103, 104, w.twister_tint(1, 1, 1, 1)},
      {104, 104, w.scroller_tint(1, 1, 1, 1)},
      {104, 105, w.twister_tint(0, 0, 0, 0)},
      {119, 120, w.scroller_tint(0, 0, 0, 1)},
      {120, 120, w.palette("cold_palette.tex1d")},
      {120, 121, w.scroller_tint(1, 1, 1, 1)},
      {135, 136, w.scroller_tint(0, 0, 0, 1)},
      {136, 136, w.palette("hot_palette.tex1d")},
      {136, 137, w.scroller_tint(1, 1, 1, 1)},
      // Terrain and greetings: 19 rows.
      {148, 152, w.overlay_to(1, 1, 1, 1)},
      {148, 156, w.turn_page(10)},
      {152, 152, w.terrain_into_view()},
      {152, 236, w.greetings()},
      {152, 152, w.terrain_camera_from("terrain.camera")},
      {152, 192, w.terrain_drive()},
      {152, 156, w.overlay_to(0, 0, 0, 0)},
      {154.5f, 162, w.greet(1)},
      {162, 169, w.greet(2)},
      {170.5f, 176, w.greet(3)},
      {182, 184, w.overlay_to(1, 1, 1, 1)},
      {183.5f, 191, w.greet(4)},
      {184, 184, w.terrain_camera_from("terrain2_alt.camera")},
      {184, 236, w.terrain_drive()},
      {184, 186, w.overlay_to(0, 0, 0, 0)},
      {190.5f, 198, w.greet(5)},
      {198.5f, 206, w.greet(6)},
      {207, 215, w.greet(7)},
      {214.5f, 222, w.greet(8)},
      // Mirror balls: 16 rows.
      {232, 236, w.overlay_to(1, 1, 1, 1)},
      {quick(235).first, quick(235).second, w.turn_page(1)},
      {236, 236, w.main_into_view()},
      {236, 236, w.background("circles.glsl")},
      {236, 237, w.overlay_to(0, 0, 0, 0)},
      {236, 240, w.animate_main_camera("lastpart_zoom.anim")},
      {236, 303, w.mirror_balls()},
      {236, 236, w.hologram_content(m.environment_map, "mirror-ball environment map", 2)},
      {quick(236).first, quick(236).second, w.turn_page(1)},
      {quick(237).first, quick(237).second, w.turn_page(1)},
      {quick(238).first, quick(238).second, w.turn_page(1)},
      {quick(239).first, quick(239).second, w.turn_page(1)},
      {252, 256, w.hologram_fade(1)},
      {252, 260, w.animate_main_camera("mirrorballs_zoom.anim")},
      {264, 268, w.factors(0.1f, 0)},
      {280, 284, w.factors(0.1f, 1)},
      // Big scroller and hex dump: 13 rows.
      {301, 302.5f, w.hologram_fade(0)},
      {302.5f, 305, w.background("triangles.glsl")},
      {302.5f, 303, w.turn_page(1)},
      {303.5f, 304, w.turn_page(1)},
      {303.5f, 304, w.overlay_to(0, 0, 0, 1)},
      {304, 368, w.animate_main_camera("bigscroller_pan.anim")},
      {304, 304.5f, w.overlay_to(0, 0, 0, 0)},
      {304.5f, 305, w.turn_page(1)},
      {305, 368, w.big_scroller()},
      {305, 368, w.hex_dump()},
      {305, 305, w.hologram_content(m.big_scroller, "big scroller", 1)},
      {305, 305, w.hologram_area(0, 0, 0.05f, 0.5f, 0.3f)},
      {308, 312, w.hologram_fade(1)},
      // Reprise on sheet 34 and end: 33 rows.
      {366.5f, 368, w.background("checker.glsl")},
      {366.5f, 368, w.turn_page(3)},
      {367, 367, w.slot_shows(m.plasma, "plasma")},
      {367, 384, w.plasma()},
      {367, 376, w.rotate(0.2617994f)},
      {368, 368, w.hologram_fade(0)},
      {368, 370, w.animate_main_camera("credits_camera.anim")},
      {368, 368, w.switch_bias()},
      {372, 372, w.switch_bias()},
      {376, 376, w.switch_bias()},
      {376, 384, w.rotate(-0.2617994f)},
      {380, 380, w.switch_bias()},
      {383, 384, w.fade_page(34, 0, 0, 0, 1)},
      {384, 385, w.fade_page(34, 0, 0, 0, 0)},
      {384, 400, w.slot_shows(m.twister, "twister")},
      {384, 400, w.twister()},
      {391, 392, w.scroller_tint(0, 0, 0, 1)},
      {392, 392, w.palette("cold_palette.tex1d")},
      {392, 393, w.scroller_tint(1, 1, 1, 1)},
      {399, 400, w.fade_page(34, 0, 0, 0, 1)},
      {400, 401, w.fade_page(34, 0, 0, 0, 0)},
      {400, 416, w.slot_shows(w.show.reprise_terrain_view, "reprise terrain view")},
      {400, 416, w.reprise_drive()},
      {400, 400, w.clouds_density(0.01f)},
      {415, 416, w.fade_page(34, 0, 0, 0, 1)},
      {416, 417, w.fade_page(34, 0, 0, 0, 0)},
      {416, 416, w.factors(0.01f, 0.5f)},
      {416, 432, w.slot_shows(m.reprise_pipeline, "reprise pipeline")},
      {416, 432, w.mirror_balls()},
      {432, 444, w.animate_main_camera("end_camera.anim")},
      {432, 436, w.background("shutdown.glsl")},
      {432, 436, w.turn_page(10)},
      {440, 444, w.overlay_to(0, 0, 0, 1)},
  };
  // Each Want holds its own captures, so the rows stay valid after w's temporaries are gone, as
  // long as the show lives.
  return rows;
}

// Nine significant digits are enough to print any two different floats differently, so a moved
// beat such as 235.97 never looks equal to the row's value.
std::string beats(float start, float end) {
  std::ostringstream s;
  s.precision(9);
  s << start << " .. " << end;
  return s.str();
}

// Every difference between the entries and the rows, one line each, the
// row named by its number (from 1), its beats and its action.
std::vector<std::string> differences(const std::vector<Sequencer::Entry> &entries, const std::vector<Row> &rows) {
  std::vector<std::string> out;
  if (entries.size() != rows.size())
    out.push_back(std::to_string(entries.size()) + " entries for " + std::to_string(rows.size()) + " rows");
  for (std::size_t i = 0; i < entries.size() && i < rows.size(); ++i) {
    const Sequencer::Entry &e = entries[i];
    const Row &r = rows[i];
    // The prefix starts "row N (" with N counting from 1. The test matches lines by this prefix.
    const std::string row = "row " + std::to_string(i + 1) + " (" + beats(r.start, r.end) + ", " + r.want.what + "): ";
    // A wrong beat and a wrong action in the same row give two lines, beats first.
    if (e.start != r.start || e.end != r.end)
      out.push_back(row + "scheduled at " + beats(e.start, e.end));
    // Every entry is expected to carry an action; it is dereferenced unchecked.
    const std::string fault = r.want.check(*e.action);
    if (!fault.empty())
      out.push_back(row + fault);
  }
  return out;
}

// Joins the difference lines, each ending in a newline, for the failure message.
std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines)
    s += l + "\n";
  return s;
}

// Both ShowTimeline tests share one show, built once per suite. The tests only read it; the
// mutation test edits copies of its entries.
class ShowTimeline : public ::testing::Test {
protected:
  // The show is built here, inside the suite, after the global environment's set-up has run.
  static void SetUpTestSuite() { stub = new StubShow; }
  static void TearDownTestSuite() {
    delete stub;
    stub = nullptr;
  }
  static StubShow *stub;
};

StubShow *ShowTimeline::stub = nullptr;

TEST_F(ShowTimeline, EveryRowAsDescribed) {
  Words words(stub->get(), stub->res());
  const std::vector<Row> rows = timeline(words);
  // Guards the table itself before it is compared with the show, so a row added or lost by mistake
  // in timeline() is caught here.
  ASSERT_EQ(rows.size(), 139u);
  // A reference into the show's sequencer; no copy is made.
  const std::vector<Sequencer::Entry> &entries = stub->get().get_sequencer().get_entries();
  const std::vector<std::string> found = differences(entries, rows);
  EXPECT_TRUE(found.empty()) << joined(found);
}

// The check itself: entries that differ from the show's in one row, or in
// two swapped ones, are each told apart by row.
TEST_F(ShowTimeline, MovedOrSwappedRowsAreFound) {
  Words words(stub->get(), stub->res());
  const std::vector<Row> rows = timeline(words);
  const std::vector<Sequencer::Entry> &real = stub->get().get_sequencer().get_entries();
  // The mutations below index into copies of these entries by positions found in them, so both
  // lengths must agree.
  ASSERT_EQ(real.size(), rows.size());
  // Finds an entry by its exact start and its action's address. On a miss it records a failure and
  // returns 0, so the mutation falls on row 1 and the test fails anyway.
  auto index_of = [&](float start, const Sequencer::Action *action) {
    for (std::size_t i = 0; i < real.size(); ++i)
      if (real[i].start == start && real[i].action == action)
        return i;
    ADD_FAILURE() << "no entry at " << start;
    return std::size_t(0);
  };
  MainStage &m = stub->get().main_stage;
  TerrainStage &t = stub->get().terrain_stage;
  struct Mutation {
    const char *name;
    std::function<void(std::vector<Sequencer::Entry> &)> apply;
    std::vector<std::string> want; // the start of each line reported
  };
  // The switch scheduled at 54.5, one of many switch rows sharing the same action object.
  const std::size_t bias = index_of(54.5f, &m.switch_bias);
  // The real action objects of the two rotations, at 56 and 72. Their speeds differ in sign, so
  // swapping them makes each row report a wrong speed.
  const std::size_t forward = index_of(56, &m.rotate_forward), back = index_of(72, &m.rotate_back);
  // The third and fourth greetings, at 170.5 and 183.5. Index 2 is greeting 3.
  const std::size_t greet3 = index_of(170.5f, t.greets[2].get()), greet4 = index_of(183.5f, t.greets[3].get());
  // The opening fade to clear at beat 0; lengthening it changes only its end beat.
  const std::size_t clear = index_of(0, &stub->get().fade_clear);
  // The last entry, the fade to black at 440.
  const std::size_t last = real.size() - 1;
  // The trailing space keeps the prefix for row 1 from also matching a line about row 12.
  auto row = [&](std::size_t i) { return "row " + std::to_string(i + 1) + " "; };
  // Each want lists the expected lines in report order. Beat edits give only a "scheduled at"
  // line, because the action still matches. Action edits give only a fault line, because the beats
  // still match. Dropping the last entry gives only the count line.
  const Mutation mutations[] = {
      {"a switch moved from 54.5 to 55.5", [&](auto &e) { e[bias].start = e[bias].end = 55.5f; }, {row(bias)}},
      {"the two rotations swapped",
       [&](auto &e) { std::swap(e[forward].action, e[back].action); },
       {row(forward), row(back)}},
      {"two greetings swapped", [&](auto &e) { std::swap(e[greet3].action, e[greet4].action); },
       {row(greet3), row(greet4)}},
      {"a fade made one beat longer", [&](auto &e) { e[clear].end += 1; }, {row(clear)}},
      {"the fade to black replaced by the one to white",
       [&](auto &e) { e[last].action = &stub->get().fade_white; },
       {row(last)}},
      {"a row left out", [&](auto &e) { e.pop_back(); }, {"138 entries for 139 rows"}},
  };
  for (const Mutation &mutation : mutations) {
    // Each mutation starts from a fresh copy, so mutations never add up.
    std::vector<Sequencer::Entry> entries = real;
    mutation.apply(entries);
    const std::vector<std::string> found = differences(entries, rows);
    // The count is asserted first, so the prefix loop never indexes past either vector.
    ASSERT_EQ(found.size(), mutation.want.size()) << mutation.name << ":\n" << joined(found);
    for (std::size_t i = 0; i < found.size(); ++i)
      EXPECT_EQ(found[i].compare(0, mutation.want[i].size(), mutation.want[i]), 0)
          << mutation.name << ": " << found[i];
  }
}


// How the timeline is cut into contents, what each is seeded with, and the
// reprise page's cost as the show goes towards it. The show's own draws
// while loading are replaced by costs the test gives, and its frames are
// timed on a clock of the test's that moves on by a STEP at every reading:
// each takes as many STEPs as it reads it while it is timed.
namespace contents {

// What the clock advances by at every reading, in TimeStamp's raw units.
const std::int64_t STEP = 100000;
// Shared by every test that installs the clock. Only its differences matter, so it is never reset.
std::int64_t now = 1000000;
// Adds before returning, so the first reading is 1100000. Two readings around an interval always
// measure exactly one STEP per reading taken.
Kvt::Time::TimeStamp stepping_clock() { return Kvt::Time::TimeStamp(now += STEP); }

// ms(40) is 40000 raw units, the figure the seeding checks below expect.
Kvt::Time::TimeDelta ms(std::int64_t n) { return Kvt::Time::TimeDelta(n * 1000); }

// Returns -1 when no timed cost is known for the content. -1 never equals a real cost, so an
// untimed content fails the comparisons visibly.
std::int64_t cost_of(const TavunkiRuroz2 &show, unsigned content) {
  Kvt::Time::TimeDelta c;
  return show.get_costs().get_timed(content, c) ? c.raw() : -1;
}

} // namespace contents

TEST(ShowContents, StagesAndPagesWithTheirSeeds) {
  using contents::ms;
  StubShow stub;
  TavunkiRuroz2 &show = stub.get();
  // The four costs stand in for the show's own draws while loading. The tests below expect the
  // first for each main-stage content (40000), the second for the terrain stage (400000), the
  // third scaled by the reprise window for the terrain page, and the fourth added for the balls on
  // the page.
  show.describe_contents({ms(40), ms(400), ms(300), ms(60)});
  const unsigned main = show.get_content(100), terrain = show.get_content(200);
  // before, page and balls are the reprise's contents on either side of 400 and during the balls
  // at 420.
  const unsigned before = show.get_content(399), page = show.get_content(400), balls = show.get_content(420);
  // Which beats draw the same content and which another: the stage in view,
  // what the reprise's page shows and the effect on screen.
  const struct {
    float a, b;
    bool same;
  } pairs[] = {
      {10, 88, false},      {88, 151.9f, true},  {151.9f, 152, false}, {152, 235.9f, true},
      {235.9f, 236, false}, {236, 300, true},    {300, 305, false},    {383.9f, 384, false},
      {384, 399.9f, true},  {399.9f, 400, false}, {400, 415.9f, true},  {415.9f, 416, false},
      {416, 431.9f, true},  {10, 236, false},     {152, 400, false},    {100, 384, false},
  };
  // Each pair straddles or stays within one content boundary. For example, 151.9 and 152 differ
  // because the terrain stage comes into view at 152.
  for (const auto &p : pairs)
    EXPECT_EQ(show.get_content(p.a) == show.get_content(p.b), p.same) << p.a << " and " << p.b;
  // The reprise start is compared exactly as a float.
  EXPECT_EQ(show.get_reprise_start(), 400.0f);
  EXPECT_EQ(show.get_reprise_before(), before);
  EXPECT_EQ(show.get_reprise_terrain(), page);
  EXPECT_EQ(show.get_reprise_balls(), balls);
  // Every stage's content is seeded with its own draw.
  for (float beat : {0.0f, 10.0f, 100.0f, 236.0f, 305.0f, 367.0f, 384.0f})
    EXPECT_EQ(contents::cost_of(show, show.get_content(beat)), 40000) << beat;
  EXPECT_EQ(contents::cost_of(show, terrain), 400000);
  EXPECT_NE(main, terrain);
  // The balls on the page: the page's frames around them and their draw.
  EXPECT_EQ(contents::cost_of(show, balls), 40000 + 60000);
}

// Towards the reprise the page with the twister costs what the frames
// before it take, and the terrain page's cost follows the page's frames
// with the twister and the window in which the page was drawn: before each
// frame, what those frames took and the terrain's draw at the view's size,
// in proportion to the pixels of the page's window. Once the terrain page
// is drawn, its own frames tell.
TEST(ShowContents, TheReprisePageCostAsTheShowGoesTowardsIt) {
  using contents::ms;
  StubShow stub;
  TavunkiRuroz2 &show = stub.get();
  show.describe_contents({ms(40), ms(400), ms(300), ms(60)});
  // The clock is installed before seeking, so every frame timed afterwards is measured on the
  // stepping clock.
  show.set_clock(&contents::stepping_clock);
  show.seek(Kvt::Time::TimeDelta(std::int64_t(383 * 468750.0)));
  const unsigned page = show.get_reprise_terrain();
  // The reprise sheet's live window, whose size the show keeps current. Its width and height are
  // read anew every frame below.
  const Magazine::LiveWindow &window = show.main_stage.magazine.get_live_window(MainStage::REPRISE_SHEET, 0);
  // Computed in double, so the pixel ratio below is a floating-point division.
  const double view_pixels = double(show.get_view().get_width()) * show.get_view().get_height();
  // frames is shared by both bounded loops, so together they stop before 200 ticks.
  unsigned frames = 0, checked = 0;
  // Before 384 the page with the twister costs what the frames before it
  // take (the plasma on the page), a STEP, once they are known; it keeps
  // that until its own are.
  const unsigned twister_page = show.get_reprise_before();
  // The twister's page must be a different content from the one on screen at 383; otherwise the
  // cost check below would compare a content with itself.
  ASSERT_NE(twister_page, show.get_content(383));
  unsigned before_page = 0;
  // What a frame takes on this clock, as the show times it.
  std::int64_t frame = -1;
  // Ticks until the sequencer passes 384, checking the twister page against the plasma content's
  // frames on the way.
  while (show.get_sequencer().get_beat() < 384) {
    ASSERT_LT(++frames, 200u);
    show.tick();
    // The first frame after the seek is skipped. Only frames still before 384 are checked, while
    // the plasma content's cost is the page's frames.
    if (frames >= 2 && show.get_sequencer().get_beat() < 384) {
      frame = contents::cost_of(show, show.get_content(383));
      // A frame timed on this clock reads it at least twice, so it costs at least one STEP.
      EXPECT_GE(frame, contents::STEP);
      EXPECT_EQ(contents::cost_of(show, twister_page), frame) << show.get_sequencer().get_beat();
      ++before_page;
    }
  }
  EXPECT_GE(before_page, 1u);
  // Once past 384 the twister page is on screen, and it still carries the last cost measured for
  // the plasma.
  EXPECT_EQ(show.get_content(show.get_sequencer().get_beat()), twister_page);
  EXPECT_EQ(contents::cost_of(show, twister_page), frame);
  while (show.get_sequencer().get_beat() < 399.5f) {
    ASSERT_LT(++frames, 200u);
    // The frames with the twister cost as much, more than the main stage's
    // draw while loading.
    const double ratio = double(window.width) * window.height / view_pixels;
    // Read before the tick, so a frame is checked only once a twister frame has already been
    // timed.
    const bool twister_known = show.get_sequencer().get_beat() >= 385;
    show.tick();
    // Skips frames before the twister is known, frames with no live window yet, and frames at or
    // past the reprise start, where the page's own frames take over.
    if (!twister_known || !window.width || show.get_sequencer().get_beat() >= show.get_reprise_start())
      continue;
    SCOPED_TRACE(show.get_sequencer().get_beat());
    // A ratio of 1 would pass even if the proportion were applied the wrong way round, so the
    // window must differ in size from the view.
    EXPECT_NE(ratio, 1.0) << "a ratio the same either way round";
    // Allows 1 unit of rounding between the show's integer cost and this double.
    EXPECT_NEAR(double(contents::cost_of(show, page)), double(frame) + 300000 * ratio, 1);
    ++checked;
  }
  // More than five checked frames ensure the proportion was exercised across several window sizes.
  EXPECT_GT(checked, 5u);
  // Its own frames from 400 on.
  while (show.get_sequencer().get_beat() < 402)
    show.tick();
  EXPECT_EQ(show.get_content(show.get_sequencer().get_beat()), page);
  // On this clock every frame takes the same number of STEPs, so the page's own frames cost the
  // same as the plasma's.
  EXPECT_EQ(contents::cost_of(show, page), frame);
}

// While the show loads, the reprise's land is timed through the reprise's
// clear air, which the terrain stage's terrain lends it; its own air is set
// back afterwards. So every frame of the terrain section (beats 152 to 236)
// draws the land under the valley clouds the terrain was built with, not
// under the reprise's fifth of them, and only the reprise clears them, at
// 400. The frames played once a second from just before the section; what
// the terrain's draws apply is its shader data.
TEST(ShowContents, TheTerrainSectionDrawsThroughItsOwnCloudsAfterTheRepriseIsTimed) {
  // If the two densities were equal, the test below could not tell the terrain's clouds from the
  // reprise's.
  ASSERT_NE(TavunkiRuroz2::REPRISE_CLOUDS_DENSITY, TerrainGL::CLOUDS_DENSITY);
  StubShow stub;
  TavunkiRuroz2 &show = stub.get();
  const FractalTerrain &terrain = show.terrain_stage.terrain;
  // The terrain stage's pipeline; every frame of the section must show exactly this renderable.
  const Kvt::GL::Renderable *const terrain_pipeline = show.terrain_stage.pipeline.get();
  // Reads the density the terrain's shader data will apply. It returns -1 when the uniform is not
  // a float scalar, which never equals a density, so such a frame counts as not under its clouds.
  auto applied = [&terrain] {
    const auto *u = dynamic_cast<const Kvt::GL::UniformScalar<float> *>(
        &terrain.get_shader_data().get_uniform("clouds_density"));
    return u ? u->get() : -1.0f;
  };
  show.set_fps(1);
  // Starts just before the section, so the first frames cross into it from the main stage.
  show.seek(Kvt::Time::TimeDelta(std::int64_t(150 * 468750.0)));
  unsigned frames = 0, terrain_frames = 0, clear = 0;
  std::ostringstream first_clear;
  while (show.get_sequencer().get_beat() < 240) {
    ASSERT_LT(++frames, 100u);
    show.tick();
    const float beat = show.get_sequencer().get_beat();
    // Only frames inside the section are checked; ones before it and after 236 are passed over.
    if (beat < 152 || beat >= 236)
      continue;
    // Stops at the first frame that shows anything but the terrain pipeline, since the density
    // checks would then say nothing.
    ASSERT_EQ(show.get_view().get_content(), terrain_pipeline) << beat;
    ++terrain_frames;
    // A frame counts if either the stored density or the applied uniform differs. Only the first
    // such frame is described.
    if (terrain.get_clouds_density() != TerrainGL::CLOUDS_DENSITY || applied() != TerrainGL::CLOUDS_DENSITY) {
      if (!clear++)
        first_clear << "beat " << beat << ": density " << terrain.get_clouds_density() << ", applied " << applied();
    }
  }
  // At one frame a second, more than 35 frames must land in the section for the count of clear
  // frames to mean anything.
  EXPECT_GT(terrain_frames, 35u);
  EXPECT_EQ(clear, 0u) << "frames of the terrain section not under its own clouds (" << TerrainGL::CLOUDS_DENSITY
                       << "), the first at " << first_clear.str();
  // The reprise's clear air, from 400 on.
  show.seek(Kvt::Time::TimeDelta(std::int64_t(401 * 468750.0)));
  // One tick after the seek lets the reprise's clouds action reach the shader data before it is
  // read.
  show.tick();
  EXPECT_EQ(applied(), TavunkiRuroz2::REPRISE_CLOUDS_DENSITY);
}

} // namespace
