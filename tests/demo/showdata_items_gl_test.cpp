// The show's hand-written items: every name the show fetches that no
// generator makes, with the type it is fetched as. Each one present is
// loaded through the show's own collection (its programs are compiled and
// linked on the way), so a missing, misnamed or mistyped item fails here
// naming it, not somewhere inside a 208-second run.

#include "demo/composer.h"
#include "demo/resources.h"

#include "fs/dir.h"
#include "fs/path.h"
#include "fs/stat.h"
#include "gl/animation/animation.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/texture2d.h"
#include "gl/programs/program.h"
#include "gl/render/camera.h"
#include "gl/render/object.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/render/technique.h"
#include "io/seekable.h"
#include "gl/platform/blend.h"

#include "gl/shaderlang/programcompiler.h"

#include "../gl/common/glenvironment.h"
#include "../gl/shaderlang/glslcheck.h"
#include "show_helpers.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

enum Kind { PROGRAM, TECHNIQUE, OBJECT, MESH, TEXTURE2D, PIPELINE, CAMERA, ANIMATION, PAGE };

const char *kind_name(Kind k) {
  static const char *const names[] = {"program",  "technique", "object",    "mesh", "texture2d",
                                      "pipeline", "camera",    "animation", "page"};
  return names[k];
}

struct Item {
  const char *name;
  Kind kind;
};

// Every hand-written name the show fetches, and how.
const Item items[] = {
    // Programs.
    {"bigscroller.glsl", PROGRAM},
    {"checker.glsl", PROGRAM},
    {"circles.glsl", PROGRAM},
    {"compose_image.glsl", PROGRAM},
    {"compose_solid.glsl", PROGRAM},
    {"compose_text.glsl", PROGRAM},
    {"fade.glsl", PROGRAM},
    {"hexdump.glsl", PROGRAM},
    {"hologram.glsl", PROGRAM},
    {"hologram_mask.glsl", PROGRAM},
    {"mirrorballs.glsl", PROGRAM},
    {"mirrorballs_3d.glsl", PROGRAM},
    {"noise.glsl", PROGRAM},
    {"plasma.glsl", PROGRAM},
    {"plasma_3d.glsl", PROGRAM},
    {"sawtooth.glsl", PROGRAM},
    {"shutdown.glsl", PROGRAM},
    {"triangles.glsl", PROGRAM},
    {"twister.glsl", PROGRAM},
    // Techniques and objects.
    {"basic_text.tech", TECHNIQUE},
    {"fractalterrain.tech", TECHNIQUE},
    {"greetings.tech", TECHNIQUE},
    {"magazine_page.tech", TECHNIQUE},
    {"base_surface.object", OBJECT},
    {"skybox.object", OBJECT},
    {"skybox2.object", OBJECT},
    // Meshes and textures.
    {"compose_rect.mesh", MESH},
    {"effect2d.mesh", MESH},
    {"black.tex2d", TEXTURE2D},
    // Pipelines.
    {"hologram.pipe", PIPELINE},
    {"main.pipe", PIPELINE},
    {"mirrorballs_environment.pipe", PIPELINE},
    {"reprise_mirrorballs.pipe", PIPELINE},
    {"terrain.pipe", PIPELINE},
    // Cameras.
    {"main.camera", CAMERA},
    {"terrain.camera", CAMERA},
    {"terrain2_alt.camera", CAMERA},
    {"terrain3.camera", CAMERA},
    {"reprise_mirrorballs.camera", CAMERA},
    // Animations.
    {"bigscroller_pan.anim", ANIMATION},
    {"credits_camera.anim", ANIMATION},
    {"end_camera.anim", ANIMATION},
    {"greet1.anim", ANIMATION},
    {"greet2.anim", ANIMATION},
    {"greet3.anim", ANIMATION},
    {"greet4.anim", ANIMATION},
    {"greet5.anim", ANIMATION},
    {"greet6.anim", ANIMATION},
    {"greet7.anim", ANIMATION},
    {"greet8.anim", ANIMATION},
    {"lastpart_zoom.anim", ANIMATION},
    {"mirrorballs_zoom.anim", ANIMATION},
    {"plasma_camera.anim", ANIMATION},
    {"start_beats.anim", ANIMATION},
    {"start_pan.anim", ANIMATION},
    {"twister_camera.anim", ANIMATION},
    // Pages.
    {"back.page", PAGE},
    {"compo.page", PAGE},
    {"cover.page", PAGE},
    {"credits.page", PAGE},
    {"message1.page", PAGE},
    {"message2.page", PAGE},
    {"moreinfo.page", PAGE},
    {"ruroz1.page", PAGE},
    {"ruroz2.page", PAGE},
    {"ruroz3.page", PAGE},
    {"ruroz4.page", PAGE},
};

// Items of the table not written yet. Kept explicit so that the table stays
// whole: a name leaves this list when its file arrives (the test below
// fails until it does), and the show can't run while any is here.
const std::set<std::string> not_yet_written = {
};

const std::string data_dir = KVT_SHOW_DATA_DIR;
const std::string edition_dir = data_dir + "/tavunki2018.2";

bool file_exists(const std::string &path) {
  std::ifstream in(path);
  return in.good();
}

bool written(const std::string &name) {
  return file_exists(data_dir + "/" + name) || file_exists(edition_dir + "/" + name);
}

std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
  for (const std::string &n : Kvt::FS::list_files(Kvt::FS::Path(dir)))
    if (Kvt::FS::stat(Kvt::FS::Path(dir) / n).type == Kvt::FS::REGULAR)
      names.push_back(n);
  return names;
}

// The show's collection over the source tree, as the show builds it when run
// from the tree's top.
struct ShowCollection : KvtTest::ShowCollection {
  ShowCollection() : KvtTest::ShowCollection(data_dir.substr(0, data_dir.rfind('/'))) {}
};

// Fetches the item as its kind; an empty string when it loads, else what
// went wrong.
std::string load(Resources &res, const Item &item) {
  try {
    switch (item.kind) {
    case PROGRAM:
      res.get<Kvt::GL::Program>(item.name);
      break;
    case TECHNIQUE:
      res.get<Kvt::GL::Technique>(item.name);
      break;
    case OBJECT:
      res.get<Kvt::GL::Object>(item.name);
      break;
    case MESH:
      res.get<Kvt::GL::Mesh>(item.name);
      break;
    case TEXTURE2D:
      res.get<Kvt::GL::Texture2D>(item.name);
      break;
    case PIPELINE:
      res.get<Kvt::GL::PipelineTemplate>(item.name);
      break;
    case ANIMATION:
      res.get<Kvt::GL::Animation>(item.name);
      break;
    case CAMERA:
      res.get<Kvt::GL::Camera>(item.name);
      break;
    case PAGE: {
      // A page is an item file the magazine composes; here it must at least
      // be there to open.
      std::unique_ptr<Kvt::IO::Seekable> io(res.open_raw(item.name));
      if (!io)
        return "not found";
      break;
    }
    }
  } catch (const std::exception &e) {
    return e.what();
  }
  return std::string();
}

TEST(ShowData, EveryHandWrittenItemLoadsAsItsType) {
  ShowCollection show;
  for (const Item &item : items) {
    if (not_yet_written.count(item.name))
      continue;
    std::string error = load(*show.res, item);
    EXPECT_EQ(error, "") << item.name << " as " << kind_name(item.kind);
  }
}

TEST(ShowData, TableHasEveryNameOnceAndThePendingListIsCurrent) {
  std::set<std::string> names;
  for (const Item &item : items)
    EXPECT_TRUE(names.insert(item.name).second) << item.name << " twice in the table";
  EXPECT_EQ(names.size(), 67u);
  for (const std::string &n : not_yet_written) {
    EXPECT_TRUE(names.count(n)) << n << " is pending but not in the table";
    EXPECT_FALSE(written(n)) << n << " has been written: take it off the pending list";
  }
}

// Every stage of every program, as the engine prints it for this GL, is
// accepted by Khronos' reference compiler too (Mesa compiled and linked them
// when they loaded above).
TEST(ShowData, ProgramStagesPassGlslang) {
  ShowCollection show;
  for (const Item &item : items) {
    if (item.kind != PROGRAM || not_yet_written.count(item.name))
      continue;
    std::unique_ptr<Kvt::IO::Seekable> io(show.res->open_raw(item.name));
    ASSERT_TRUE(io) << item.name;
    Kvt::GL::ProgramCompiler compiler;
    compiler.compile(*io, show.res.get(), item.name);
    for (const Kvt::GL::ProgramSyntax::Stage &s : compiler.get_module()->stages) {
      const std::string text =
          Kvt::GL::ProgramCompiler::get_stage_text(const_cast<Kvt::GL::ProgramSyntax::Stage &>(s));
      EXPECT_EQ(KvtTest::glslang_errors(s.type, text), "") << item.name << "\n" << text;
    }
  }
}

// The names an item file reads: modules it imports ("import name;" at the
// start of a line) and quoted strings that look like file names.
std::vector<std::string> references(const std::string &text) {
  std::vector<std::string> refs;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string::size_type i = line.find_first_not_of(" \t");
    if (i != std::string::npos && line.compare(i, 7, "import ") == 0) {
      std::string::size_type b = line.find_first_not_of(" \t", i + 7);
      std::string::size_type e = line.find(';', b);
      if (b != std::string::npos && e != std::string::npos)
        refs.push_back(line.substr(b, line.find_last_not_of(" \t", e - 1) + 1 - b) + ".glsl");
    }
  }
  for (std::string::size_type b = text.find('"'); b != std::string::npos;) {
    std::string::size_type e = text.find('"', b + 1);
    if (e == std::string::npos)
      break;
    std::string quoted = text.substr(b + 1, e - b - 1);
    if (quoted.find('.') != std::string::npos && quoted.find(' ') == std::string::npos)
      refs.push_back(quoted);
    b = text.find('"', e + 1);
  }
  return refs;
}

// The show's animations play once over a span the timeline stretches them
// to: a looping one would wrap round inside its span, and one without
// length can't be stretched.
TEST(ShowData, AnimationsPlayOnceAndLast) {
  ShowCollection show;
  for (const Item &item : items) {
    if (item.kind != ANIMATION || not_yet_written.count(item.name))
      continue;
    const Kvt::GL::Animation &anim = show.res->get<Kvt::GL::Animation>(item.name);
    EXPECT_FALSE(anim.is_looping()) << item.name;
    EXPECT_GT(anim.get_duration().raw(), 0) << item.name;
  }
}

// Every file in the data directories is an item of the table or is named by
// one (imported by a program, or quoted by an item file), so nothing ships
// that the show never reads.
TEST(ShowData, NoOrphans) {
  std::set<std::string> reachable;
  std::vector<std::string> queue;
  for (const Item &item : items)
    if (written(item.name))
      queue.push_back(item.name);
  while (!queue.empty()) {
    std::string name = queue.back();
    queue.pop_back();
    if (!reachable.insert(name).second)
      continue;
    std::string path = file_exists(edition_dir + "/" + name) ? edition_dir + "/" + name : data_dir + "/" + name;
    for (const std::string &ref : references(KvtTest::read_file(path)))
      if (written(ref))
        queue.push_back(ref);
  }
  for (const std::string &dir : {data_dir, edition_dir})
    for (const std::string &n : list_dir(dir)) {
      if (n != ".keep") {
        EXPECT_TRUE(reachable.count(n)) << dir << "/" << n << " is read by nothing the show fetches";
      }
    }
}

// A program's source names no module that the engine already has, so that
// the show's modules never hide (or are hidden by) the engine's.
TEST(ShowData, ModulesReuseNoBuiltinName) {
  Kvt::GL::Resources engine;
  // The check itself works: an engine module is found under its name.
  EXPECT_TRUE(std::unique_ptr<Kvt::IO::Seekable>(engine.open_raw("postprocess.glsl")));
  for (const std::string &dir : {data_dir, edition_dir})
    for (const std::string &n : list_dir(dir)) {
      if (n.size() < 5 || n.compare(n.size() - 5, 5, ".glsl") != 0)
        continue;
      std::unique_ptr<Kvt::IO::Seekable> io(engine.open_raw(n));
      EXPECT_FALSE(io) << n << " has the name of a built-in module";
    }
}

// Page colours are written in sRGB and composed into linear light: a 50%
// grey fill must land as the linear value of sRGB 0.5 (0.2140), which is
// what a sampler decoding an sRGB image of 50% grey gives too.
TEST(ShowData, ComposedFillIsLinearLight) {
  ShowCollection show;
  Kvt::GL::Texture2D target;
  target.storage(Kvt::GL::RGBA8, 16, 8, 1);
  {
    Composer composer(*show.res, target);
    composer.set_color(Kvt::GL::Color(0.5f, 0.5f, 0.5f, 1.0f));
    composer.clear();
    composer.set_color(Kvt::GL::Color(1.0f, 0.0f, 0.0f, 1.0f));
    composer.set_position(Kvt::LinAl::Vector<float, 2>(0.0f, -1.0f));
    composer.draw_rectangle(2.0f, 2.0f);
  }
  Kvt::GL::Blend::unbind();
  Kvt::GL::Framebuffer fb;
  fb.attach(Kvt::GL::COLOR_ATTACHMENT0, target, 0);
  fb.bind();
  std::vector<std::array<unsigned char, 4>> px(16 * 8);
  glReadPixels(0, 0, 16, 8, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  Kvt::GL::Framebuffer::unbind();
  const int grey = static_cast<int>(std::lround(255.0 * std::pow((0.5 + 0.055) / 1.055, 2.4)));
  // Left half grey, right half the red fill.
  for (int x : {0, 7}) {
    EXPECT_NEAR(px[4 * 16 + x][0], grey, 1) << "x " << x;
    EXPECT_NEAR(px[4 * 16 + x][1], grey, 1) << "x " << x;
  }
  for (int x : {8, 15}) {
    EXPECT_EQ(px[4 * 16 + x][0], 255) << "x " << x;
    EXPECT_EQ(px[4 * 16 + x][1], 0) << "x " << x;
  }
}

// The texture slots the code fills by name are declared by the techniques
// it fills them in: the text's font atlas, the terrain's heightmap and
// clouds, the greetings' font and clouds. Lines of text and the reprise's
// sky are drawn in the main pass, tagged with the empty name.
TEST(ShowData, TechniquesHaveTheSlotsAndPassesTheCodeUses) {
  ShowCollection show;
  Kvt::GL::Texture2D texture;
  texture.storage(Kvt::GL::RGBA8, 1, 1, 1);
  struct Case {
    const char *technique;
    std::vector<std::string> slots;
  } cases[] = {{"basic_text.tech", {"diffuse_map"}},
               {"fractalterrain.tech", {"heightmap", "clouds"}},
               {"greetings.tech", {"font", "clouds"}}};
  for (const Case &c : cases) {
    Kvt::GL::Technique copy(show.res->get<Kvt::GL::Technique>(c.technique));
    for (const std::string &slot : c.slots)
      EXPECT_TRUE(copy.replace_texture(slot, texture)) << c.technique << " has no slot " << slot;
    EXPECT_FALSE(copy.replace_texture("no_such_slot", texture)) << c.technique;
  }
  EXPECT_TRUE(show.res->get<Kvt::GL::Technique>("basic_text.tech").has_pass(Kvt::GL::Tag()));
  EXPECT_NE(show.res->get<Kvt::GL::Object>("skybox2.object").get_pass(Kvt::GL::Tag(), 0), nullptr);
}

} // namespace
