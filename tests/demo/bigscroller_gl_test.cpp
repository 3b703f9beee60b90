// The big scroller: its band bent along the magazine's surface curve, its
// text target, the text's position and the band's waves, and the text drawn
// into the target.

#include "demo/bigscroller.h"
#include "demo/bigscrollergeometry.h"
#include "demo/magazine.h"

#include "datafile/collection.h"
#include "datafile/parser.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/platform/tag.h"
#include "gl/render/font.h"
#include "gl/render/renderer.h"
#include "io/memory.h"

#include "../gl/common/glenvironment.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using DemoTest::values;
using Vector2 = BigScroller::Vector2;

// Glyphs of unit width and advance 1.25 for the text's letters; ascent 0.75.
Kvt::GL::Font *text_font(const Kvt::GL::Texture2D &texture) {
  return DemoTest::unit_font(texture, "ascent 0.75;\n", "READTHISmagizn ", 1.25f);
}

struct Items {
  Kvt::DataFile::Collection c;
  Items() {
    Kvt::GL::Texture2D *texture = DemoTest::image(2, 2);
    c.add("atlas.tex2d", texture);
    c.add("mail_ray_stuff-distfield.font", text_font(*texture));
    c.add("bigscroller.glsl", DemoTest::fill_program("vec4(0.0, 0.0, 1.0, 1.0)"));
    c.add("compose_text.glsl", DemoTest::fill_program("vec4(1.0, 1.0, 0.0, 1.0)"));
    DemoTest::add_magazine_items(c, SHEETS);
    magazine.reset(new Magazine(c, SHEETS));
    // Open in the middle.
    magazine->turn_pages(2, 1, 0);
  }
  static const unsigned SHEETS = 4;
  std::unique_ptr<Magazine> magazine;
};

// The band's curve as worked out from the same surface.
std::vector<Vector2> band_curve(const Magazine &magazine) {
  std::vector<Vector2> c = magazine.get_surface_curve(101);
  for (int i = 0; i < 10; ++i) {
    c.insert(c.begin(), Vector2(c.front().x - 0.03f, c.front().y));
    c.push_back(Vector2(c.back().x + 0.03f, c.back().y));
  }
  BigScrollerGeometry::offset_polyline(c, 0.01f);
  BigScrollerGeometry::remove_middle_loop(c);
  return c;
}

float length_of(const std::vector<Vector2> &c) {
  float total = 0;
  for (std::size_t i = 1; i < c.size(); ++i)
    total += Kvt::LinAl::length(c[i] - c[i - 1]);
  return total;
}

TEST(BigScrollerGL, BandFollowsTheCurveAndTheTextCrossesInItsSpan) {
  Items items;
  BigScroller scroller(items.c, *items.magazine, "READ THIS magazin", 0.15f);
  EXPECT_FLOAT_EQ(scroller.get_height(), 0.3f);
  EXPECT_FLOAT_EQ(scroller.get_text_width(), 17 * 1.25f);
  EXPECT_EQ(scroller.get_band_mesh().get_n_vertices(), 101u * 11u);
  EXPECT_EQ(scroller.get_text_mesh().get_n_vertices(), 17u * 4u);
  // The target is there before the show plays, wide enough for the open
  // magazine: 2 x 0.21 x 1.25 + 0.6 = 1.125 heights.
  ASSERT_NE(scroller.get_text_target(), nullptr);
  EXPECT_EQ(scroller.get_text_target()->get_width(), unsigned(std::ceil(1.125f * 1024 / 0.3f)));
  EXPECT_EQ(scroller.get_text_target()->get_height(), 1024u);
  EXPECT_EQ(scroller.get_text_picture_width(), 0u);

  scroller.start(8.0f, 16.0f);
  const std::vector<Vector2> curve = band_curve(*items.magazine);
  const float total = length_of(curve);
  const unsigned picture = unsigned(total * 1024 / 0.3f);
  ASSERT_LT(picture, scroller.get_text_target()->get_width());
  EXPECT_EQ(scroller.get_text_picture_width(), picture);
  const Kvt::GL::Framebuffer &fb = scroller.get_text_target()->get_framebuffer();
  EXPECT_EQ(fb.get_viewport().width, picture);
  EXPECT_EQ(fb.get_viewport().height, 1024u);
  // The band's texture place runs over the picture's part of the target.
  const float share = float(picture) / float(scroller.get_text_target()->get_width());

  // Every band vertex sits on a curve point, across the band as it was,
  // with its texture place the arc length there.
  const Kvt::GL::Mesh &band = scroller.get_band_mesh();
  const float *v = band.get_vertices().get_data();
  for (unsigned i = 0; i < band.get_n_vertices(); ++i) {
    const float *vertex = v + i * 5;
    const unsigned column = i % 101, row = i / 101;
    const std::size_t k = std::size_t((curve.size() - 1) * (column / 100.0f));
    float along = 0;
    for (std::size_t j = 1; j <= k; ++j)
      along += Kvt::LinAl::length(curve[j] - curve[j - 1]);
    ASSERT_NEAR(vertex[2], curve[k].x, 1e-6f) << "vertex " << i;
    ASSERT_NEAR(vertex[4], curve[k].y, 1e-6f) << "vertex " << i;
    ASSERT_NEAR(vertex[3], -0.15f + 0.03f * row, 1e-6f) << "vertex " << i;
    ASSERT_NEAR(vertex[0], along / total * share, 1e-5f) << "vertex " << i;
  }

  const float size_x = 0.3f / (0.75f * total);
  const std::vector<float> size = values(scroller.get_text_data(), "size");
  ASSERT_EQ(size.size(), 2u);
  EXPECT_NEAR(size[0], size_x, 1e-6f);
  EXPECT_NEAR(size[1], 1 / 0.75f, 1e-6f);
  const std::vector<float> color = values(scroller.get_text_data(), "color");
  EXPECT_EQ(color, (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));

  struct Case {
    float beat, x;
  } cases[] = {{8.0f, 1.0f},
               {16.0f, 1.0f - 0.5f * (2 + 17 * 1.25f * size_x)},
               {24.0f, -1.0f - 17 * 1.25f * size_x}};
  for (const Case &c : cases) {
    scroller.tick(c.beat, 0.0f);
    const std::vector<float> position = values(scroller.get_text_data(), "position");
    ASSERT_EQ(position.size(), 2u);
    EXPECT_NEAR(position[0], c.x, 1e-4f) << "beat " << c.beat;
    EXPECT_EQ(position[1], -0.5f);
  }

  // Started again over a longer curve (the magazine turned back to its
  // first sheet), the target and the picture's width of the first start
  // stay; the band is bent from the same grid places.
  const Kvt::GL::RenderTarget *first = scroller.get_text_target();
  const unsigned width = first->get_width();
  items.magazine->turn_pages(1, 1, 0);
  const std::vector<Vector2> longer = band_curve(*items.magazine);
  ASSERT_GT(length_of(longer), total);
  scroller.start(40.0f, 8.0f);
  EXPECT_EQ(scroller.get_text_target(), first);
  EXPECT_EQ(first->get_width(), width);
  EXPECT_EQ(scroller.get_text_picture_width(), picture);
  EXPECT_NEAR(band.get_vertices().get_data()[2], longer.front().x, 1e-6f);
  EXPECT_NEAR(band.get_vertices().get_data()[(100) * 5 + 2], longer.back().x, 1e-6f);
  const std::size_t mid = std::size_t((longer.size() - 1) * 0.5f);
  EXPECT_NEAR(band.get_vertices().get_data()[50 * 5 + 2], longer[mid].x, 1e-6f);
}

TEST(BigScrollerGL, SecondWaveIsKickedOnEvenBeatsAndDiesByTenPerBeat) {
  Items items;
  BigScroller scroller(items.c, *items.magazine, "READ", 0.15f);
  struct Case {
    const char *name;
    std::vector<float> steps;
  } cases[] = {{"one step", {1.0f}}, {"four steps", {0.25f, 0.25f, 0.25f, 0.25f}},
               {"uneven steps", {0.1f, 0.6f, 0.3f}}};
  for (const Case &c : cases) {
    BigScroller s(items.c, *items.magazine, "READ", 0.15f);
    s.start(0.0f, 8.0f);
    s.beat(1);
    EXPECT_EQ(s.get_wave(1).rate, 0.0f) << c.name << ": odd beats do nothing";
    s.beat(2);
    EXPECT_EQ(s.get_wave(1).rate, -6.28f) << c.name;
    float beat = 2, phase1 = 0;
    for (float d : c.steps) {
      beat += d;
      s.tick(beat, d);
      phase1 += 1.57f * d;
    }
    EXPECT_NEAR(s.get_wave(1).rate, -0.628f, 1e-5f) << c.name;
    EXPECT_NEAR(s.get_wave(0).rate, 1.57f, 0) << c.name;
    EXPECT_NEAR(s.get_wave(0).phase, phase1, 1e-5f) << c.name;
    const std::vector<float> distort = values(s.get_band_data(), "distort");
    ASSERT_EQ(distort.size(), 6u) << c.name;
    EXPECT_EQ(distort[0], 6.28f);
    EXPECT_NEAR(distort[1], s.get_wave(0).phase, 1e-6f);
    EXPECT_EQ(distort[2], 0.07f);
    EXPECT_EQ(distort[3], 25.12f);
    EXPECT_NEAR(distort[4], s.get_wave(1).phase, 1e-6f);
    EXPECT_LT(distort[4], 0.0f) << c.name << ": kicked backwards";
    EXPECT_EQ(distort[5], 0.14f);
  }
  // A negative even beat kicks as well.
  scroller.beat(-4);
  EXPECT_EQ(scroller.get_wave(1).rate, -6.28f);
}

TEST(BigScrollerGL, TextDrawnIntoItsTargetAndBandWithIt) {
  Items items;
  BigScroller scroller(items.c, *items.magazine, "READ", 0.15f);
  Kvt::GL::RenderTarget screen(16, 16, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  screen.get_framebuffer().bind();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  {
    // Before the first start nothing is drawn.
    Kvt::GL::Renderer renderer;
    scroller.setup_frame(renderer);
    scroller.render(renderer, Kvt::GL::Tag());
  }
  EXPECT_EQ(DemoTest::pixel(8, 8)[2], 0);
  scroller.start(0.0f, 4.0f);
  scroller.tick(0.0f, 0.0f);
  {
    Kvt::GL::Renderer renderer;
    scroller.setup_frame(renderer);
    // The binding of before comes back.
    EXPECT_EQ(Kvt::GL::Framebuffer::current(), &screen.get_framebuffer());
    scroller.render(renderer, Kvt::GL::Tag());
  }
  // The band crosses the middle of the screen.
  auto band = DemoTest::pixel(8, 8);
  EXPECT_EQ(band[2], 255);
  EXPECT_EQ(band[0], 0);
  Kvt::GL::Framebuffer::unbind();
  // The stub text program draws the first glyph's unit square, the upper
  // right quarter of the picture, in yellow.
  Kvt::GL::RenderTarget &target = const_cast<Kvt::GL::RenderTarget &>(*scroller.get_text_target());
  ASSERT_LT(scroller.get_text_picture_width() + 4, target.get_width());
  target.get_framebuffer().bind();
  auto text = DemoTest::pixel(int(scroller.get_text_picture_width() * 3 / 4), 768);
  auto empty = DemoTest::pixel(5, 5);
  // Nothing lands past the picture's part of the target.
  auto beyond = DemoTest::pixel(int(scroller.get_text_picture_width()) + 4, 768);
  Kvt::GL::Framebuffer::unbind();
  EXPECT_EQ(beyond[0], 0);
  EXPECT_EQ(beyond[1], 0);
  EXPECT_EQ(text[0], 255);
  EXPECT_EQ(text[1], 255);
  EXPECT_EQ(text[2], 0);
  EXPECT_EQ(empty[0], 0);
}

} // namespace
