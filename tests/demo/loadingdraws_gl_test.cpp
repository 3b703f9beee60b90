// The draws made while the show loads hand the window's events their turn:
// the timing draws of a content (Demo::time_content) and the faces of an
// environment map drawn through StepBetweenDraws take a loading step before
// each draw and after the last, outside the times they take, and a request
// to quit seen at one of those steps ends the loading before the next draw.
// A pipeline drawn so takes a step between its passes as well, and the
// terrain's heights go up to GL in bands with a step before each. Outside
// loading nothing of that happens.

#include "demo/demo.h"
#include "demo/driverprimer.h"
#include "demo/loading.h"
#include "demo/terraingl.h"
#include "demo/terrainheightmap.h"

#include "datafile/collection.h"
#include "gl/objects/texture2d.h"
#include "gl/render/environmentmap.h"
#include "gl/render/pipeline.h"
#include "gl/render/renderer.h"
#include "tests/demo/show_environment.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

DemoTest::ShowEnvironment *const gl_env =
    static_cast<DemoTest::ShowEnvironment *>(::testing::AddGlobalTestEnvironment(new DemoTest::ShowEnvironment));

std::int64_t fake_now = 1000000;
Kvt::Time::TimeStamp fake_clock() { return Kvt::Time::TimeStamp(fake_now); }

class TestShow : public Demo {
public:
  explicit TestShow(Kvt::DataFile::Collection &c) : Demo(*gl_env->window, *gl_env->context, c) {
    set_clock(&fake_clock);
  }
};

// A drawing that takes another time at each draw, on the test's clock, and
// notes its draws in the log; the request to quit comes during draw number
// quit_in (from 1; 0: never).
class Drawing : public Kvt::GL::Renderable {
public:
  Drawing(std::vector<std::int64_t> c, std::string &l) : costs(std::move(c)), log(l) {}
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override {
    fake_now += costs.at(draws++);
    log += 'd';
    if (draws == quit_in)
      quit = true;
  }
  std::vector<std::int64_t> costs;
  std::string &log;
  mutable unsigned draws = 0;
  unsigned quit_in = 0;
  mutable bool quit = false;
};

// A loading whose steps are noted in the log and take a second of the test's
// clock each, and which ends the loading once the drawing asked to quit.
struct NotingLoading {
  std::string &log;
  const Drawing *quitting = nullptr;
  Loading loading{[this] {
    log += 's';
    fake_now += 1000000;
    if (quitting && quitting->quit)
      throw Loading::Cancelled();
  }};
};

TEST(LoadingDraws, TimingDrawsStepBetweenAndAfter) {
  Kvt::DataFile::Collection collection;
  TestShow show(collection);
  std::string log;
  Drawing drawing({2000000, 400000, 300000}, log);
  {
    NotingLoading noting{log};
    // The steps' seconds count in neither timed draw.
    EXPECT_EQ(show.time_content(drawing, nullptr).raw(), 300000);
  }
  EXPECT_EQ(log, "sdsdsds");
  // Outside loading: the same draws, no step.
  log.clear();
  Drawing again({2000000, 400000, 300000}, log);
  EXPECT_EQ(show.time_content(again, nullptr).raw(), 300000);
  EXPECT_EQ(log, "ddd");
}

// Quit during the first, second or third draw: the step after it ends the
// timing, and no draw follows.
TEST(LoadingDraws, QuitDuringATimingDrawEndsBeforeTheNext) {
  for (unsigned quit_in = 1; quit_in <= 3; ++quit_in) {
    SCOPED_TRACE(quit_in);
    Kvt::DataFile::Collection collection;
    TestShow show(collection);
    std::string log;
    Drawing drawing({2000000, 400000, 300000}, log);
    drawing.quit_in = quit_in;
    NotingLoading noting{log, &drawing};
    EXPECT_THROW(show.time_content(drawing, nullptr), Loading::Cancelled);
    EXPECT_EQ(drawing.draws, quit_in);
    EXPECT_EQ(log, std::string("sdsdsds").substr(0, 2 * quit_in + 1));
  }
}

// One timing draw of a stage is its pipeline's passes: a step comes between
// them, and a request to quit during the first pass ends the timing before
// the second. Outside loading there is none, and the hook is not left set.
TEST(LoadingDraws, PipelinePassesStepBetween) {
  for (unsigned quit_in : {0u, 1u, 4u}) {
    SCOPED_TRACE(quit_in);
    Kvt::DataFile::Collection collection;
    TestShow show(collection);
    std::string log;
    Drawing drawing(std::vector<std::int64_t>(6, 1000), log);
    drawing.quit_in = quit_in;
    Kvt::GL::Pipeline pipeline(16, 16);
    pipeline.add_pass("a", &drawing);
    pipeline.add_pass("b", &drawing);
    {
      NotingLoading noting{log, &drawing};
      if (quit_in) {
        EXPECT_THROW(show.time_content(pipeline, nullptr), Loading::Cancelled);
      } else {
        show.time_content(pipeline, nullptr);
      }
    }
    EXPECT_EQ(Kvt::GL::Pipeline::get_between_steps(), nullptr);
    const std::string all = "sdsdsdsdsdsds";
    EXPECT_EQ(log, quit_in ? all.substr(0, 2 * quit_in + 1) : all);
    EXPECT_EQ(drawing.draws, quit_in ? quit_in : 6u);
  }
  std::string log;
  Drawing drawing(std::vector<std::int64_t>(6, 1000), log);
  Kvt::GL::Pipeline pipeline(16, 16);
  pipeline.add_pass("a", &drawing);
  pipeline.add_pass("b", &drawing);
  Kvt::DataFile::Collection collection;
  TestShow show(collection);
  show.time_content(pipeline, nullptr);
  EXPECT_EQ(log, "dddddd");
}

// 2048 x 2048 heights are four bands of 512 rows, each coarser level one:
// a step before each, and every texel of every level as in memory.
TEST(LoadingDraws, HeightsGoUpInBandsWithStepsBetween) {
  const TerrainHeightmap terrain(11, 2, 2.0f, 300.0f, 12345);
  Kvt::GL::Texture2D texture;
  std::string log;
  {
    NotingLoading noting{log};
    TerrainGL::upload_heights(terrain, texture);
  }
  EXPECT_EQ(log, std::string(4 + 11, 's'));
  texture.bind_to(0);
  for (unsigned level = 0; level <= 11; ++level) {
    const unsigned side = 2048u >> level;
    std::vector<float> back(std::size_t(side) * side, -1e9f), want(back.size());
    glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_FLOAT, back.data());
    for (unsigned y = 0; y < side; ++y)
      for (unsigned x = 0; x < side; ++x)
        want[std::size_t(y) * side + x] =
            level == 0 ? terrain.get_sample(x, y) : terrain.get_level(level)[std::size_t(y) * side + x];
    EXPECT_EQ(std::memcmp(back.data(), want.data(), back.size() * sizeof(float)), 0) << "level " << level;
  }
  Kvt::GL::Texture::unbind_from(0);
}

// The content of an environment map: placed, drawn as the cube is not.
class Placed : public Kvt::GL::PlacedRenderable {
public:
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override {}
};

// An environment map draws its surroundings once per face in one setup:
// through StepBetweenDraws, each of those draws comes after a step, and a
// request to quit during a face's draw ends the setup before the next face.
// The renderer's state is whole again afterwards. Outside loading the
// surroundings are drawn six times, with no step.
TEST(LoadingDraws, EnvironmentFacesStepBetween) {
  for (unsigned quit_in : {0u, 1u, 4u, 6u}) {
    SCOPED_TRACE(quit_in);
    std::string log;
    Drawing surroundings(std::vector<std::int64_t>(6, 1000), log);
    surroundings.quit_in = quit_in;
    StepBetweenDraws stepping(surroundings);
    Placed content;
    Kvt::GL::EnvironmentMap map(8, content, stepping);
    Kvt::GL::Renderer renderer;
    renderer.begin(nullptr);
    {
      NotingLoading noting{log, &surroundings};
      if (quit_in && quit_in < 6) {
        EXPECT_THROW(map.setup_frame(renderer), Loading::Cancelled);
      } else {
        map.setup_frame(renderer);
        map.finish_frame();
      }
    }
    // Popped back to the base state: ending the frame finds none pushed.
    EXPECT_NO_THROW(renderer.end());
    const std::string all = "sdsdsdsdsdsd";
    EXPECT_EQ(log, quit_in && quit_in < 6 ? all.substr(0, 2 * quit_in) + "s" : all);
  }
  std::string log;
  Drawing surroundings(std::vector<std::int64_t>(6, 1000), log);
  StepBetweenDraws stepping(surroundings);
  Placed content;
  Kvt::GL::EnvironmentMap map(8, content, stepping);
  Kvt::GL::Renderer renderer;
  renderer.begin(nullptr);
  map.setup_frame(renderer);
  map.finish_frame();
  renderer.end();
  EXPECT_EQ(log, "dddddd");
}

} // namespace
