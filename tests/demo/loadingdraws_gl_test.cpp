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
#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/render/environmentmap.h"
#include "gl/render/pipeline.h"
#include "gl/render/renderer.h"
#include "tests/demo/show_environment.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
// a step before each, and every texel of every level as in memory. The
// storage is given between two steps of its own: before the first band's
// step ('S': the storage is there), not with the first band.
TEST(LoadingDraws, HeightsGoUpInBandsWithStepsBetween) {
  const TerrainHeightmap terrain(11, 2, 2.0f, 300.0f, 12345);
  Kvt::GL::Texture2D texture;
  std::string log;
  {
    Loading loading([&] { log += texture.get_allocated() ? 'S' : 's'; });
    TerrainGL::upload_heights(terrain, texture);
  }
  EXPECT_EQ(log, "s" + std::string(4 + 11, 'S'));
  EXPECT_EQ(texture.get_allocated(), (1u << 12) - 1);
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

// A content that notes the scissor box it is drawn in and paints it white
// (a clear is cut by the scissor test as a draw is).
class Painting : public Kvt::GL::Renderable {
public:
  explicit Painting(std::string &l) : log(l) {}
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override {
    log += 'd';
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    boxes.push_back({box[0], box[1], box[2], box[3], glIsEnabled(GL_SCISSOR_TEST) ? 1 : 0});
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (++draws == quit_in)
      quit = true;
  }
  std::string &log;
  mutable std::vector<std::array<GLint, 5>> boxes;
  mutable unsigned draws = 0;
  unsigned quit_in = 0;
  mutable bool quit = false;
};

// Drawn in bands while loading, a content goes into the viewport (within
// the scissor box set before, if any) as bands of its rows, each after a
// step, each row once; the scissor test is as before afterwards, also when
// the loading ends in a band. Outside loading it is one draw as it was.
TEST(LoadingDraws, BandsCoverTheViewportOnceWithAStepBeforeEach) {
  const struct {
    unsigned bands;
    bool scissor;
    unsigned quit_in;
    const char *log;
  } cases[] = {
      {3, false, 0, "sdsdsd"}, {4, true, 0, "sdsdsdsd"}, {1, false, 0, "sd"},
      {3, true, 2, "sdsds"},   {40, false, 0, nullptr},
  };
  const GLint W = 20, H = 13, box[4] = {2, 3, 10, 7};
  Kvt::GL::RenderTarget target(W, H, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bands << " bands, scissor " << c.scissor << ", quit in " << c.quit_in);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(box[0], box[1], box[2], box[3]);
    if (c.scissor)
      glEnable(GL_SCISSOR_TEST);
    std::string log;
    Painting painting(log);
    painting.quit_in = c.quit_in;
    StepBetweenDraws stepping(painting, c.bands);
    Kvt::GL::Renderer renderer;
    {
      Loading loading([&] {
        log += 's';
        if (painting.quit)
          throw Loading::Cancelled();
      });
      if (c.quit_in) {
        EXPECT_THROW(stepping.render(renderer, Kvt::GL::Tag()), Loading::Cancelled);
      } else {
        stepping.render(renderer, Kvt::GL::Tag());
      }
    }
    // The scissor test as it was.
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), c.scissor ? GL_TRUE : GL_FALSE);
    GLint after[4];
    glGetIntegerv(GL_SCISSOR_BOX, after);
    EXPECT_TRUE(std::equal(after, after + 4, box));
    // No band is empty: more bands than rows draw each row alone.
    const GLint left = c.scissor ? box[0] : 0, bottom = c.scissor ? box[1] : 0, width = c.scissor ? box[2] : W,
                rows = c.scissor ? box[3] : H;
    const unsigned drawn = std::min<unsigned>(c.bands, static_cast<unsigned>(rows));
    if (c.log)
      EXPECT_EQ(log, c.log);
    else
      EXPECT_EQ(log, [&] {
        std::string l;
        for (unsigned i = 0; i < drawn; ++i)
          l += "sd";
        return l;
      }());
    // Each band within the region, the next starting where it ends.
    GLint next = bottom;
    for (const auto &b : painting.boxes) {
      if (c.bands > 1) {
        EXPECT_EQ(b[4], 1);
        EXPECT_EQ(b[0], left);
        EXPECT_EQ(b[2], width);
        EXPECT_EQ(b[1], next);
        EXPECT_GT(b[3], 0);
        next = b[1] + b[3];
      }
    }
    // The painted rows: all of the region, or the bands drawn before the
    // quit.
    const GLint painted_to = c.bands > 1 ? next : bottom + rows;
    if (!c.quit_in) {
      EXPECT_EQ(painted_to, bottom + rows);
    }
    std::vector<unsigned char> pixels(std::size_t(W) * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (GLint y = 0; y < H; ++y)
      for (GLint x = 0; x < W; ++x) {
        const bool in = x >= left && x < left + width && y >= bottom && y < painted_to;
        ASSERT_EQ(pixels[(std::size_t(y) * W + x) * 4], in ? 255 : 0) << x << "," << y;
      }
  }
  glDisable(GL_SCISSOR_TEST);
  // Outside loading: one draw, the scissor test untouched.
  std::string log;
  Painting painting(log);
  StepBetweenDraws stepping(painting, 4);
  Kvt::GL::Renderer renderer;
  stepping.render(renderer, Kvt::GL::Tag());
  EXPECT_EQ(log, "d");
  ASSERT_EQ(painting.boxes.size(), 1u);
  EXPECT_EQ(painting.boxes[0][4], 0);
  Kvt::GL::Framebuffer::unbind();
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
