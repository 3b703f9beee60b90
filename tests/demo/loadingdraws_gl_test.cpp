// The draws made while the show loads hand the window's events their turn:
// the timing draws of a content (Demo::time_content) and the faces of an
// environment map drawn through StepBetweenDraws take a loading step before
// each draw and after the last, outside the times they take, and a request
// to quit seen at one of those steps ends the loading before the next draw.
// Outside loading nothing of that happens.

#include "demo/demo.h"
#include "demo/driverprimer.h"
#include "demo/loading.h"

#include "datafile/collection.h"
#include "gl/render/environmentmap.h"
#include "gl/render/renderer.h"
#include "tests/demo/show_environment.h"

#include <gtest/gtest.h>

#include <string>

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
