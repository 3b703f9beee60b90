// How the show looks at its worlds, from its data: the pipelines' passes as
// the stages, the hologram and the environment build them, the cameras'
// lenses, the terrain flights and the greetings met on the way. The flights
// are flown on the CPU copy of the terrain stage's land.

#include "demo/cameradrive.h"
#include "demo/terrainheightmap.h"

#include "datafile/directorysource.h"
#include "fs/path.h"
#include "gl/animation/animation.h"
#include "gl/platform/blend.h"
#include "gl/platform/depthtest.h"
#include "gl/platform/matrix.h"
#include "gl/render/camera.h"
#include "gl/render/colorcurve.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/resources/resources.h"

#include "../gl/common/glenvironment.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using Vector3 = Kvt::GL::Camera::Vector3;
using Vector4 = Kvt::GL::Camera::Vector4;

// The items straight from the data directory (the edition directory holds
// none of these).
struct DataCollection {
  Kvt::GL::Resources res;
  Kvt::DataFile::DirectorySource dir;
  DataCollection() {
    dir.add_directory(Kvt::FS::Path(KVT_SHOW_DATA_DIR), true);
    res.add_source(dir);
  }
};

// The terrain stage's land, as its FractalTerrain grows it; made once, it is
// large.
const TerrainHeightmap &show_terrain() {
  static const TerrainHeightmap terrain(12, 3, 0.5f, 2000.0f, 0x3ED7AC6E);
  return terrain;
}

float extent() {
  const TerrainHeightmap &t = show_terrain();
  return t.get_texel_size() * (t.get_width() - 1);
}

// No depth test in a pass: none of the predicates.
const int NO_DEPTH_TEST = -1;

struct PassCase {
  const char *tag;
  const char *renderable;
  int depth; // a Kvt::GL::Predicate, or NO_DEPTH_TEST
  bool blend;
};

struct PipeCase {
  const char *name;
  std::vector<PassCase> passes;
  // Stage pipelines draw linear light and encode it for the display once,
  // as their only post-processor (the show adds its fade overlay after it).
  bool encodes_for_display;
};

TEST(ShowViews, PipelinesHaveThePassesTheirUsersName) {
  const std::vector<PipeCase> cases = {
      {"main.pipe",
       {{"", "background", NO_DEPTH_TEST, false},
        {"", "scene", Kvt::GL::LEQUAL, false},
        {"", "hologram", NO_DEPTH_TEST, true}},
       true},
      {"terrain.pipe", {{"", "skybox", Kvt::GL::ALWAYS, false}, {"", "scene", Kvt::GL::LEQUAL, true}}, true},
      // Also drawn as page content over a depth buffer nobody clears: the
      // sky must replace it all.
      {"mirrorballs_environment.pipe",
       {{"", "skybox", Kvt::GL::ALWAYS, false}, {"", "terrain", Kvt::GL::LEQUAL, false}},
       false},
      {"hologram.pipe", {{"3d", "content", Kvt::GL::LEQUAL, false}}, false},
      {"reprise_mirrorballs.pipe", {{"3d", "balls", Kvt::GL::ALWAYS, false}}, false},
  };
  DataCollection data;
  for (const PipeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Kvt::GL::PipelineTemplate &t = data.res.get<Kvt::GL::PipelineTemplate>(c.name);
    ASSERT_EQ(t.get_passes().size(), c.passes.size());
    for (std::size_t i = 0; i < c.passes.size(); ++i) {
      const Kvt::GL::PipelineTemplate::Pass &pass = t.get_passes()[i];
      const PassCase &want = c.passes[i];
      SCOPED_TRACE(want.renderable);
      EXPECT_EQ(pass.tag, want.tag);
      EXPECT_EQ(pass.renderable_name, want.renderable);
      if (want.depth == NO_DEPTH_TEST) {
        EXPECT_FALSE(pass.depth_test);
      } else {
        ASSERT_TRUE(pass.depth_test);
        EXPECT_EQ(pass.depth_test->get_compare(), want.depth);
        EXPECT_TRUE(pass.depth_test->get_write());
      }
      EXPECT_EQ(static_cast<bool>(pass.blend), want.blend);
      EXPECT_FALSE(pass.lighting);
    }
    // Nothing here may ask for more samples than llvmpipe has.
    EXPECT_LE(t.get_required_multisample(), 4u);
    if (c.encodes_for_display) {
      EXPECT_TRUE(t.get_hdr());
      ASSERT_EQ(t.get_postprocessors().size(), 1u);
      const auto *curve = dynamic_cast<const Kvt::GL::ColorCurve::Template *>(t.get_postprocessors()[0].get());
      ASSERT_TRUE(curve);
      EXPECT_TRUE(curve->srgb);
      // A linear response: only the encoding, no tone mapping of the
      // frame's levels.
      EXPECT_EQ(curve->brightness_response, 1.0f);
      EXPECT_EQ(curve->exposure_adjust, 0.0f);
    } else {
      EXPECT_TRUE(t.get_postprocessors().empty());
    }
  }
}

float length(const Vector3 &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float dot(const Vector3 &a, const Vector3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct CameraCase {
  const char *name;
  float aspect; // 0: the view sets it
  bool drives;  // a terrain drive flies it
};

const CameraCase cameras[] = {
    {"main.camera", 0.0f, false},
    {"terrain.camera", 0.0f, true},
    {"terrain2_alt.camera", 0.0f, true},
    // Rendered into 724 x 1024 pages, where nothing sets the aspect.
    {"terrain3.camera", 0.70703f, true},
    {"reprise_mirrorballs.camera", 0.70703f, false},
};

TEST(ShowViews, CamerasHaveTheirLensesAndLookAhead) {
  DataCollection data;
  for (const CameraCase &c : cameras) {
    SCOPED_TRACE(c.name);
    const Kvt::GL::Camera &camera = data.res.get<Kvt::GL::Camera>(c.name);
    if (c.aspect != 0)
      EXPECT_EQ(camera.get_aspect_ratio(), c.aspect);
    else
      EXPECT_EQ(camera.get_aspect_ratio(), 4.0f / 3.0f) << "set by the view, not the file";
    const float fov = camera.get_field_of_view() * 57.29577951308232f;
    EXPECT_GE(fov, 30.0f);
    EXPECT_LE(fov, 75.0f);
    EXPECT_GT(camera.get_near_clip(), 0.0f);
    EXPECT_GT(camera.get_far_clip(), 100 * camera.get_near_clip());
    // A placement with a right vector: the look is not along the up.
    const Vector3 &look = camera.get_look_direction();
    EXPECT_LT(std::fabs(dot(look, camera.get_up_direction())), 0.9f);
    if (c.drives) {
      // A drive plans nothing for a camera that looks straight down, and
      // keeps the pitch it starts with: a little down, mostly ahead.
      const float ahead = std::hypot(look.x, look.y);
      EXPECT_GT(ahead, 0.9f);
      EXPECT_LT(look.z, 0.0f);
      EXPECT_TRUE(camera.get_up_direction() == Vector3(0, 0, 1)) << "z is up in the terrain's world";
    }
  }
}

// The main camera stands where the opening pan starts, so the first frames
// and the pan agree.
TEST(ShowViews, MainCameraIsWhereTheOpeningPanStarts) {
  DataCollection data;
  const Kvt::GL::Camera &camera = data.res.get<Kvt::GL::Camera>("main.camera");
  Kvt::GL::Animation::Iterator start(data.res.get<Kvt::GL::Animation>("start_pan.anim"));
  const Kvt::GL::Matrix first = start.get_matrix();
  const float *want = first.data();
  const float *got = camera.get_object_matrix().data();
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_NEAR(got[i], want[i], 1e-4f) << "element " << i;
}

// A camera as the show's terrain camera control receives it.
Kvt::GL::Camera show_camera(const Kvt::GL::Camera &source, float aspect) {
  Kvt::GL::Camera camera(source);
  if (aspect != 0)
    camera.set_aspect_ratio(aspect);
  return camera;
}

// The highest ground within r of (x, y).
float ground_near(float x, float y, float r) {
  const TerrainHeightmap &t = show_terrain();
  float h = t.get_height(x, y);
  for (float a = 0; a < 6.2832f; a += 0.7854f)
    h = std::max(h, t.get_height(x + r * std::cos(a), y + r * std::sin(a)));
  return h;
}

struct DriveCase {
  const char *camera;
  float start, end, speed;
};

// The drives of the timeline: the terrain stage's from 152 (its camera
// replaced at 184, when the same drive starts again) and the reprise's.
const DriveCase drives[] = {
    {"terrain.camera", 152.0f, 184.0f, 7.0f},
    {"terrain2_alt.camera", 184.0f, 236.0f, 7.0f},
    {"terrain3.camera", 400.0f, 416.0f, 10.0f},
};

TEST(ShowViews, DrivesStayOverTheLandAndAboveIt) {
  DataCollection data;
  const float size = extent();
  for (const DriveCase &d : drives) {
    SCOPED_TRACE(d.camera);
    Kvt::GL::Camera camera = show_camera(data.res.get<Kvt::GL::Camera>(d.camera), 0.0f);
    CameraDrive drive(show_terrain(), camera, d.speed);
    drive.start(d.start, d.end - d.start);
    ASSERT_FALSE(drive.get_path().empty());
    float lowest_clearance = 1e9f;
    for (float b = d.start; b <= d.end; b += 0.125f) {
      drive.tick(b, 0.125f);
      const Vector3 &p = camera.get_position();
      ASSERT_TRUE(p.x > 0 && p.x < size && p.y > 0 && p.y < size) << "beat " << b << ": off the land";
      // The near plane's corners lie within 1.2 of the eye.
      lowest_clearance = std::min(lowest_clearance, p.z - ground_near(p.x, p.y, 1.5f));
    }
    EXPECT_GT(lowest_clearance, 2.0f);
    // A flight, not a hover: the camera moves on all the way.
    const Vector3 end = camera.get_position();
    drive.tick(d.start, 0.0f);
    const Vector3 &begin = camera.get_position();
    EXPECT_GT(std::hypot(end.x - begin.x, end.y - begin.y), 0.7f * d.speed * (d.end - d.start));
  }
}

struct GreetCase {
  const char *anim;
  float from, to;
  const DriveCase &drive;
};

// The greetings' spans in the timeline, and the drive under way at each
// one's middle.
const GreetCase greets[] = {
    {"greet1.anim", 154.5f, 162.0f, drives[0]}, {"greet2.anim", 162.0f, 169.0f, drives[0]},
    {"greet3.anim", 170.5f, 176.0f, drives[0]}, {"greet4.anim", 183.5f, 191.0f, drives[1]},
    {"greet5.anim", 190.5f, 198.0f, drives[1]}, {"greet6.anim", 198.5f, 206.0f, drives[1]},
    {"greet7.anim", 207.0f, 215.0f, drives[1]}, {"greet8.anim", 214.5f, 222.0f, drives[1]},
};

TEST(ShowViews, EachGreetingIsInViewAtItsSpansMiddle) {
  DataCollection data;
  for (const GreetCase &g : greets) {
    SCOPED_TRACE(g.anim);
    // The show's window is 16:9, and the view gives the camera its aspect.
    Kvt::GL::Camera camera = show_camera(data.res.get<Kvt::GL::Camera>(g.drive.camera), 16.0f / 9.0f);
    CameraDrive drive(show_terrain(), camera, g.drive.speed);
    drive.start(g.drive.start, g.drive.end - g.drive.start);
    const float middle = (g.from + g.to) / 2;
    drive.tick(middle, 0.0f);

    // The greeting plays its animation over its span, as Greet does.
    const Kvt::GL::Animation &anim = data.res.get<Kvt::GL::Animation>(g.anim);
    const double seconds = anim.get_duration().raw() / 1e6;
    Kvt::GL::Animation::Iterator it(anim);
    it += Kvt::Time::TimeDelta(static_cast<std::int64_t>((middle - g.from) * seconds / (g.to - g.from) * 1e6));
    const Kvt::GL::Matrix placement = it.get_matrix();
    const float *m = placement.data();
    const Vector3 centre(m[12], m[13], m[14]);

    const Vector3 ndc = camera.project(Vector4(centre.x, centre.y, centre.z, 1.0f));
    EXPECT_LT(std::fabs(ndc.x), 0.7f) << "across the view";
    EXPECT_LT(std::fabs(ndc.y), 0.7f) << "up the view";
    EXPECT_GT(ndc.z, -1.0f) << "in front of the near plane";
    EXPECT_LT(ndc.z, 1.0f) << "before the far plane";

    // Full size, and near enough to read: letters a cap height of about 7.
    const Vector3 eye = camera.get_position();
    const Vector3 to_eye(eye.x - centre.x, eye.y - centre.y, eye.z - centre.z);
    EXPECT_NEAR(length(Vector3(m[0], m[1], m[2])), 1.0f, 0.02f) << "scale";
    EXPECT_GT(length(to_eye), 20.0f);
    EXPECT_LT(length(to_eye), 120.0f);
    // It faces the camera: the text's front is its -Y.
    const Vector3 front(-m[4], -m[5], -m[6]);
    EXPECT_GT(dot(front, to_eye) / (length(front) * length(to_eye)), 0.8f);

    // Above the land, and no hill in between.
    EXPECT_GT(centre.z - ground_near(centre.x, centre.y, 3.0f), 4.0f);
    for (int i = 1; i < 64; ++i) {
      const float f = i / 64.0f;
      const Vector3 p(centre.x + to_eye.x * f, centre.y + to_eye.y * f, centre.z + to_eye.z * f);
      ASSERT_GT(p.z, show_terrain().get_height(p.x, p.y)) << "the land hides it at " << f << " of the way";
    }
  }
}

// Greetings leave nothing in the flight's way: at the end of its span a
// text has shrunk to a speck.
TEST(ShowViews, GreetingsShrinkAwayAtTheirEnds) {
  DataCollection data;
  for (const GreetCase &g : greets) {
    const std::string name = g.anim;
    const Kvt::GL::Animation &anim = data.res.get<Kvt::GL::Animation>(name);
    Kvt::GL::Animation::Iterator it(anim);
    it += anim.get_duration();
    const Kvt::GL::Matrix placement = it.get_matrix();
    const float *m = placement.data();
    EXPECT_LT(length(Vector3(m[0], m[1], m[2])), 0.05f) << name;
  }
}

// The greetings in the data are what greetanim writes from the cameras in
// the data, so a camera moved without placing the greetings again fails
// here.
TEST(ShowViews, GreetingsAreWhereGreetanimPutsThem) {
  KvtTest::TempDir tmp("kvt_greetanim");
  const std::string data_dir = KVT_SHOW_DATA_DIR;
  for (const GreetCase &g : greets) {
    SCOPED_TRACE(g.anim);
    std::ostringstream command;
    command << "timeout 120 '" << KVT_GREETANIM << "' '" << KVT_TERRAINPATH << "' '" << data_dir << "/"
            << g.drive.camera << "' " << g.drive.start << " " << g.from << " " << g.to << " " << g.drive.speed
            << " > '" << tmp.file("out.anim") << "'";
    ASSERT_EQ(std::system(command.str().c_str()), 0) << command.str();
    EXPECT_EQ(KvtTest::read_file(tmp.file("out.anim")), KvtTest::read_file(data_dir + "/" + g.anim));
  }
}

} // namespace
