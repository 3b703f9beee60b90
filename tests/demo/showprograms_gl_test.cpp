// The show's effect programs drawn by their own effects over the generated
// data tree (real palettes, fonts and text strip): what each draws is
// checked against what its uniforms say, and saved as a picture (linear
// light turned to sRGB, as the screen shows it) for the eye in
// KVT_PICTURE_DIR.

#include "demo/bigscroller.h"
#include "demo/hexdump.h"
#include "demo/hologram.h"
#include "demo/magazine.h"
#include "demo/mirrorballs.h"
#include "demo/plasma.h"
#include "demo/resources.h"
#include "demo/twister.h"

#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture1d.h"
#include "gl/objects/texturecube.h"
#include "gl/platform/blend.h"
#include "gl/platform/depthtest.h"
#include "gl/platform/tag.h"
#include "gl/programs/programdata.h"
#include "gl/render/camera.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"
#include "io/seekable.h"
#include "tests/common/scratchfiles.h"
#include "tools/fontgen/pngwriter.h"

#include "../gl/common/glenvironment.h"
#include "effects_helpers.h"
#include "show_helpers.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

#ifndef KVT_SHOW_DIR
TEST(ShowProgramsGL, NeedsTheGeneratedTree) { GTEST_SKIP() << "this build makes no show data"; }
#else

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using DemoTest::values;
using Vector3 = Kvt::LinAl::Vector<float, 3>;

const Kvt::GL::Tag tag_3d("3d");

// Pages are 724 x 1024; a quarter of that keeps the tests quick.
const unsigned PAGE_W = 181, PAGE_H = 256;
const unsigned VIEW_W = 320, VIEW_H = 180;

// The show's collection over the generated tree, as the show builds it when
// run from there.
struct GeneratedShow : KvtTest::ShowCollection {
  GeneratedShow() : KvtTest::ShowCollection(KVT_SHOW_DIR) {}
};

// What a target holds after drawing, rows from the bottom.
struct Picture {
  unsigned w = 0, h = 0;
  std::vector<unsigned char> rgba;
  const unsigned char *at(unsigned x, unsigned y) const { return &rgba[(std::size_t(y) * w + x) * 4]; }
};

// Saves the picture for the eye, display gamma applied, over black where it
// is transparent.
void save(const Picture &p, const std::string &name) {
  std::vector<unsigned char> rgb;
  rgb.reserve(std::size_t(p.w) * p.h * 3);
  for (unsigned y = p.h; y-- > 0;)
    for (unsigned x = 0; x < p.w; ++x)
      for (int c = 0; c < 3; ++c)
        rgb.push_back(KvtTest::to_srgb(static_cast<unsigned char>(p.at(x, y)[c] * p.at(x, y)[3] / 255)));
  KvtTest::write_file(std::string(KVT_PICTURE_DIR) + "/" + name + ".png",
                      Kvt::Tools::encode_png(rgb, p.w, p.h, 3));
}

// A target with depth, cleared to a colour, drawn into by draw and read back.
template <typename F>
Picture draw_into(unsigned w, unsigned h, const std::array<float, 4> &clear, F draw) {
  Kvt::GL::RenderTarget target(
      w, h, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8, Kvt::GL::RENDER_DEPTH));
  target.get_framebuffer().bind();
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The show never sets a clear colour: targets the effects clear
  // themselves (the hologram's) get GL's.
  glClearColor(0, 0, 0, 0);
  draw(target);
  target.get_framebuffer().bind();
  Picture p;
  p.w = w;
  p.h = h;
  p.rgba.resize(std::size_t(w) * h * 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  Kvt::GL::Framebuffer::unbind();
  Kvt::GL::Blend::unbind();
  return p;
}

// The same over a transparent target, for draws that need nothing of it.
template <typename F>
Picture draw_picture(unsigned w, unsigned h, F draw) {
  return draw_into(w, h, {0, 0, 0, 0}, [&](Kvt::GL::RenderTarget &) { draw(); });
}

// Milliseconds a draw takes at the show's sizes, for the record (nothing is
// asserted: the speed is the machine's). The tests' llvmpipe draws on the
// calling thread alone, so this is the processor time of a frame, which the
// show spreads over the cores.
template <typename F>
void report_cost(const char *what, unsigned w, unsigned h, F draw) {
  draw_into(w, h, {0, 0, 0, 1}, [&](Kvt::GL::RenderTarget &) {
    draw();
    glFinish();
    const auto begin = std::chrono::steady_clock::now();
    const int frames = 5;
    for (int i = 0; i < frames; ++i)
      draw();
    glFinish();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() / frames;
    std::printf("[ cost     ] %s at %ux%u: %.1f ms a frame on one thread\n", what, w, h, ms);
  });
}

// The camera over the magazine as the plasma section starts, looking at the
// hologram's centre.
Kvt::GL::Camera magazine_camera(unsigned w, unsigned h) {
  Kvt::GL::Camera camera;
  camera.set_field_of_view(0.8f);
  camera.set_aspect_ratio(float(w) / h);
  camera.set_depth_clip(0.01f, 10.0f);
  camera.set_position(Vector3(0.0f, -0.5f, 0.45f));
  camera.set_look_direction(Kvt::LinAl::normalize(Vector3(0.0525f, 0.5f, -0.3f)));
  camera.set_up_direction(Vector3(0.0f, 0.0f, 1.0f));
  return camera;
}

// The pixel of a page of w x h at page coordinates (x from -aspect to
// aspect, y from -1 to 1).
std::array<unsigned, 2> page_pixel(float x, float y, float aspect, unsigned w, unsigned h) {
  return {unsigned((x / aspect + 1) / 2 * w), unsigned((y + 1) / 2 * h)};
}

float linear_to_byte(float v) { return std::min(255.0f, std::max(0.0f, v * 255.0f)); }

// What drawing costs without a shader of the show: one colour over the
// page, through the renderer, as the effects draw.
TEST(ShowProgramsGL, CostOfAPlainPage) {
  std::unique_ptr<Kvt::GL::Mesh> quad(DemoTest::quad());
  std::unique_ptr<Kvt::GL::Program> fill(DemoTest::fill_program("vec4(0.5, 0.5, 0.5, 1.0)"));
  report_cost("a plain fill", 724, 1024, [&] {
    Kvt::GL::Renderer renderer;
    renderer.push_state();
    renderer.set_shader_program(fill.get());
    quad->draw(renderer);
    renderer.pop_state();
  });
}

// The palette the plasma's level picks, as the pixel shows it: red leads in
// the hot palette, blue in the cold one.
TEST(ShowProgramsGL, PlasmaFollowsItsWavesAndBias) {
  GeneratedShow show;
  Plasma plasma(*show.res);
  for (float delta : {0.0f, 3.0f}) {
    if (delta > 0) {
      Plasma::SwitchBias(plasma).start(0, 0);
      plasma.tick(0, delta);
    }
    const std::vector<float> waves = values(plasma.get_shader_data(), "waves");
    const float bias = plasma.get_bias();
    Picture p = draw_picture(PAGE_W, PAGE_H, [&] {
      Kvt::GL::Renderer renderer;
      plasma.render(renderer, Kvt::GL::Tag());
    });
    save(p, delta > 0 ? "plasma_cold" : "plasma");
    unsigned hot = 0, cold = 0, checked = 0;
    for (unsigned y = 0; y < PAGE_H; y += 5)
      for (unsigned x = 0; x < PAGE_W; x += 5) {
        const float px = ((x + 0.5f) / PAGE_W * 2 - 1) * 0.707f, py = (y + 0.5f) / PAGE_H * 2 - 1;
        float level = 0;
        for (std::size_t i = 0; i < waves.size(); i += 4)
          level += waves[i + 3] * std::sin(waves[i] * px + waves[i + 1] * py + waves[i + 2]);
        level = level / 4 + bias;
        const unsigned char *c = p.at(x, y);
        ASSERT_EQ(c[3], 255) << x << "," << y;
        // Near zero both palettes are black; high up both reach white.
        if (std::fabs(level) < 0.15f || std::fabs(level) > 0.6f)
          continue;
        ++checked;
        if (level > 0) {
          ++hot;
          EXPECT_GT(c[0], c[2]) << "level " << level << " at " << x << "," << y;
        } else {
          ++cold;
          EXPECT_GT(c[2], c[0]) << "level " << level << " at " << x << "," << y;
        }
      }
    EXPECT_GT(checked, 200u);
    if (delta > 0) {
      // The bias has glided to -0.3: the cold palette covers most of it.
      EXPECT_NEAR(bias, -0.3f, 0.01f);
      EXPECT_GT(cold, 3 * hot);
    } else {
      EXPECT_GT(hot, checked / 5);
      EXPECT_GT(cold, checked / 5);
    }
  }
  report_cost("plasma.glsl", 724, 1024, [&] {
    Kvt::GL::Renderer renderer;
    plasma.render(renderer, Kvt::GL::Tag());
  });
}

// The layered plasma floats over the magazine where the hologram stands,
// and leaves the rest of the view empty.
TEST(ShowProgramsGL, LayeredPlasmaStandsAtTheHologramsCentre) {
  GeneratedShow show;
  Plasma plasma(*show.res);
  plasma.tick(0, 1.5f);
  Kvt::GL::Camera camera = magazine_camera(VIEW_W, VIEW_H);
  auto draw = [&] {
    Kvt::GL::Renderer renderer;
    renderer.set_camera(camera);
    plasma.render(renderer, tag_3d);
  };
  Picture p = draw_picture(VIEW_W, VIEW_H, draw);
  save(p, "plasma_3d");
  const Vector3 c = camera.project(Vector3(0.0525f, 0.0f, 0.15f));
  const int cx = int((c[0] + 1) / 2 * VIEW_W), cy = int((c[1] + 1) / 2 * VIEW_H);
  unsigned lit_near = 0, near = 0, lit_far = 0;
  for (unsigned y = 0; y < VIEW_H; ++y)
    for (unsigned x = 0; x < VIEW_W; ++x) {
      const bool lit = p.at(x, y)[3] == 255 && (p.at(x, y)[0] > 8 || p.at(x, y)[2] > 8);
      const int dx = int(x) - cx, dy = int(y) - cy;
      if (std::abs(dx) < 15 && std::abs(dy) < 8) {
        ++near;
        lit_near += lit;
      } else if (std::abs(dx) > int(VIEW_W / 3) || std::abs(dy) > int(VIEW_H / 3)) {
        lit_far += lit;
      }
    }
  EXPECT_GT(lit_near, near / 3) << "around " << cx << "," << cy;
  EXPECT_EQ(lit_far, 0u);
  report_cost("plasma_3d.glsl", 640, 360, draw);
}

// The twister's bar stands where its twists put its edges, takes its light
// from the palette, and the tint covers everything.
TEST(ShowProgramsGL, TwisterBarAndTint) {
  GeneratedShow show;
  Twister twister(*show.res);
  Twister::SetPalette(twister, show.res->get<Kvt::GL::Texture1D>("hot_palette.tex1d")).start(0, 0);
  twister.tick(1.0f, 1.0f);
  auto draw = [&] {
    Kvt::GL::Renderer renderer;
    twister.render(renderer, Kvt::GL::Tag());
  };
  // The bar alone first: the scroller's tint starts transparent.
  Picture p = draw_picture(PAGE_W, PAGE_H, draw);
  const std::vector<float> twists = values(twister.get_shader_data(), "twists");
  ASSERT_EQ(twists.size(), 9u);
  const float width = 0.3f, pixel = 2 * 0.707f / PAGE_W;
  for (unsigned y = 0; y < PAGE_H; ++y) {
    const float py = (y + 0.5f) / PAGE_H * 2 - 1;
    float angle = 0;
    for (int i = 0; i < 3; ++i)
      angle += twists[i * 3 + 2] * std::sin(twists[i * 3] * py + twists[i * 3 + 1]);
    float lo = 1, hi = -1;
    for (int k = 0; k < 4; ++k) {
      lo = std::min(lo, width * std::sin(angle + k * float(M_PI) / 2));
      hi = std::max(hi, width * std::sin(angle + k * float(M_PI) / 2));
    }
    unsigned brightest = 0;
    for (unsigned x = 0; x < PAGE_W; ++x) {
      const float px = ((x + 0.5f) / PAGE_W * 2 - 1) * 0.707f;
      const unsigned char *c = p.at(x, y);
      ASSERT_EQ(c[3], 255);
      if (px < lo - 2 * pixel || px > hi + 2 * pixel)
        // Only the dim glow of the palette's dark end around the bar.
        EXPECT_LT(c[0], 70) << x << "," << y;
      else if (px > lo + 2 * pixel && px < hi - 2 * pixel)
        brightest = std::max<unsigned>(brightest, c[0]);
    }
    // Some face turns at least 45 degrees towards the viewer.
    EXPECT_GT(brightest, 70u) << "row " << y;
  }
  // The text strip on the faces: white letters change a good part of the
  // bar and nothing beside it.
  twister.set_scroller_tint(Kvt::GL::Color(1, 1, 1, 1));
  Picture text = draw_picture(PAGE_W, PAGE_H, draw);
  save(text, "twister");
  unsigned changed = 0;
  for (unsigned y = 0; y < PAGE_H; ++y)
    for (unsigned x = 0; x < PAGE_W; ++x) {
      const float px = ((x + 0.5f) / PAGE_W * 2 - 1) * 0.707f;
      const bool differs = std::abs(int(text.at(x, y)[1]) - int(p.at(x, y)[1])) > 30;
      if (std::fabs(px) > width + 2 * pixel) {
        EXPECT_FALSE(differs) << x << "," << y;
      }
      changed += differs;
    }
  EXPECT_GT(changed, PAGE_W * PAGE_H / 40);
  twister.set_tint(Kvt::GL::Color(1, 1, 1, 1));
  Picture white = draw_picture(PAGE_W, PAGE_H, draw);
  for (unsigned y = 0; y < PAGE_H; y += 7)
    for (unsigned x = 0; x < PAGE_W; x += 7)
      for (int ch = 0; ch < 4; ++ch)
        ASSERT_EQ(white.at(x, y)[ch], 255) << x << "," << y;
  twister.set_tint(Kvt::GL::Color(1, 1, 1, 0));
  report_cost("twister.glsl", 724, 1024, draw);
}

// Directions along the cube's axes in six plain colours.
struct ColorCube {
  Kvt::GL::TextureCube cube;
  static std::array<unsigned char, 3> color(unsigned face) {
    static const unsigned char colors[6][3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200},
                                                {200, 200, 40}, {200, 200, 200}, {10, 10, 10}};
    return {colors[face][0], colors[face][1], colors[face][2]};
  }
  ColorCube() {
    cube.storage(Kvt::GL::RGB8, 4, 1);
    for (unsigned f = 0; f < 6; ++f) {
      std::vector<unsigned char> texels;
      for (int i = 0; i < 16; ++i) {
        const auto c = color(f);
        texels.insert(texels.end(), c.begin(), c.end());
      }
      cube.image(Kvt::GL::TextureCube::enumerate_faces(f), 0, Kvt::GL::RGB, Kvt::GL::UNSIGNED_BYTE, texels.data());
    }
  }
};

// The balls on a page, in their own room: a ball facing the eye shows its
// colour lit by the light when diffuse, and something else as a mirror.
TEST(ShowProgramsGL, FlatMirrorBalls) {
  GeneratedShow show;
  MirrorBalls balls(*show.res);
  balls.tick(0, 0);
  auto draw = [&] {
    Kvt::GL::Renderer renderer;
    balls.render(renderer, Kvt::GL::Tag());
  };
  // Ball 5 at rest: (1.5, -1.5, 1.5), colour (1, 0.2, 1), seen from the
  // page's eye 12 in front with a focal length of 2.4.
  const float bx = 1.5f, by = -1.5f, bz = 1.5f;
  const auto xy = page_pixel(bx * 2.4f / (by + 12), bz * 2.4f / (by + 12), 0.70710677f, PAGE_W, PAGE_H);
  Picture diffuse = draw_picture(PAGE_W, PAGE_H, draw);
  save(diffuse, "mirrorballs_diffuse");
  const unsigned char *d = diffuse.at(xy[0], xy[1]);
  const float light = std::max(0.0f, float(Kvt::LinAl::dot(Kvt::LinAl::normalize(Vector3(-bx, -12 - by, -bz)),
                                                         Kvt::LinAl::normalize(Vector3(-0.37f, -0.56f, 0.74f)))));
  const float shade = 0.12f + 0.88f * light;
  EXPECT_NEAR(d[0], linear_to_byte(shade), 4);
  EXPECT_NEAR(d[1], linear_to_byte(0.2f * shade), 4);
  EXPECT_NEAR(d[2], linear_to_byte(shade), 4);

  balls.set_diffuse_factor(0.1f);
  Picture mirror = draw_picture(PAGE_W, PAGE_H, draw);
  save(mirror, "mirrorballs_mirror");
  balls.set_refract_factor(1.0f);
  Picture glass = draw_picture(PAGE_W, PAGE_H, draw);
  save(glass, "mirrorballs_glass");
  const unsigned char *m = mirror.at(xy[0], xy[1]);
  EXPECT_GT(std::abs(int(m[1]) - int(d[1])), 20) << "a mirror ball shows its own colour";
  for (const Picture *p : {&diffuse, &mirror, &glass})
    for (unsigned y = 0; y < PAGE_H; y += 3)
      for (unsigned x = 0; x < PAGE_W; x += 3)
        ASSERT_EQ(p->at(x, y)[3], 255) << "the page is filled everywhere";
  report_cost("mirrorballs.glsl (glass)", 724, 1024, draw);
}

// In the hologram and the reprise the balls hang at "center" in the world
// and reflect and refract the cube environment, which also shows past them.
TEST(ShowProgramsGL, MirrorBallsInTheCubeEnvironment) {
  GeneratedShow show;
  MirrorBalls balls(*show.res);
  balls.tick(0, 0);
  ColorCube env;
  Kvt::GL::Camera camera;
  camera.set_field_of_view(0.8f);
  camera.set_aspect_ratio(float(VIEW_W) / VIEW_H);
  camera.set_depth_clip(0.01f, 10.0f);
  camera.set_position(Vector3(0.0525f, -0.4f, 0.15f));
  camera.set_look_direction(Vector3(0.0f, 1.0f, 0.0f));
  camera.set_up_direction(Vector3(0.0f, 0.0f, 1.0f));
  Kvt::GL::ProgramData env_data;
  env_data.uniform("environment", 5);
  auto draw = [&] {
    Kvt::GL::Renderer renderer;
    renderer.set_camera(camera);
    env.cube.bind_to(5, false);
    renderer.add_shader_data(env_data);
    balls.render(renderer, tag_3d);
    Kvt::GL::Texture::unbind_from(5);
  };
  // Ball 5 in the world: 0.02 of its ball-space place from the centre.
  const Vector3 ball5(0.0525f + 0.02f * 1.5f, -0.02f * 1.5f, 0.15f + 0.02f * 1.5f);
  const Vector3 at = camera.project(ball5);
  const unsigned bx = unsigned((at[0] + 1) / 2 * VIEW_W), by = unsigned((at[1] + 1) / 2 * VIEW_H);

  Picture diffuse = draw_picture(VIEW_W, VIEW_H, draw);
  save(diffuse, "mirrorballs_3d_diffuse");
  // Past the balls: the face ahead (+Y).
  const auto ahead = ColorCube::color(2);
  for (unsigned corner : {0u, 1u, 2u, 3u}) {
    const unsigned char *c = diffuse.at(corner & 1 ? VIEW_W - 1 : 0, corner & 2 ? VIEW_H - 1 : 0);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(c[ch], ahead[ch], 2) << "corner " << corner;
  }
  const unsigned char *d = diffuse.at(bx, by);
  EXPECT_GT(d[0], d[1] + 40);
  EXPECT_GT(d[2], d[1] + 40);

  // A mirror facing the camera sends the view straight back: the face
  // behind the camera (-Y), touched by a tenth of the ball's colour.
  balls.set_diffuse_factor(0.0f);
  Picture mirror = draw_picture(VIEW_W, VIEW_H, draw);
  save(mirror, "mirrorballs_3d_mirror");
  const auto behind = ColorCube::color(3);
  const unsigned char *m = mirror.at(bx, by);
  const float touch[3] = {1.0f, 0.92f, 1.0f};
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_NEAR(m[ch], behind[ch] * touch[ch], 4) << ch;

  balls.set_diffuse_factor(0.1f);
  balls.set_refract_factor(1.0f);
  Picture glass = draw_picture(VIEW_W, VIEW_H, draw);
  save(glass, "mirrorballs_3d_glass");
  const unsigned char *g = glass.at(bx, by);
  EXPECT_GT(std::abs(int(g[0]) - int(m[0])) + std::abs(int(g[2]) - int(m[2])), 20);
  report_cost("mirrorballs_3d.glsl (glass)", 724, 1024, draw);

  // The reprise's page through the show's own camera: the group stays
  // clear of the page's edges, the cube's faces all round it.
  camera = show.res->get<Kvt::GL::Camera>("reprise_mirrorballs.camera");
  balls.set_diffuse_factor(0.01f);
  balls.set_refract_factor(0.5f);
  Picture reprise = draw_picture(PAGE_W, PAGE_H, draw);
  save(reprise, "mirrorballs_reprise");
  for (unsigned y = 0; y < PAGE_H; ++y)
    for (unsigned x : {0u, PAGE_W - 1}) {
      const unsigned char *c = reprise.at(x, y);
      bool on_a_face = false;
      for (unsigned f = 0; f < 6; ++f) {
        const auto face = ColorCube::color(f);
        on_a_face |= std::abs(c[0] - face[0]) <= 2 && std::abs(c[1] - face[1]) <= 2 && std::abs(c[2] - face[2]) <= 2;
      }
      EXPECT_TRUE(on_a_face) << "a ball at the page's edge, row " << y;
    }
}

// A magazine open in the middle, whose surface the scroller follows; its
// sheets are the tests' own.
struct OpenMagazine {
  Kvt::DataFile::Collection sheets;
  std::unique_ptr<Magazine> magazine;
  OpenMagazine() {
    DemoTest::add_magazine_items(sheets, 44);
    magazine.reset(new Magazine(sheets, 44));
    magazine->turn_pages(22, 1, 0);
  }
};

// A view of a given size without a window.
struct SizedView : Kvt::GL::View {
  unsigned w, h;
  SizedView(unsigned w_, unsigned h_) : w(w_), h(h_) {}
  unsigned get_width() const override { return w; }
  unsigned get_height() const override { return h; }
};

// The hologram over its contents as the show has them: the plasma's relief
// from beat 44 and the big scroller's band from beat 308. Blue light inside
// the ellipse round the area's centre, nothing outside.
TEST(ShowProgramsGL, HologramShowsItsContentInsideTheArea) {
  GeneratedShow show;
  Kvt::GL::Camera camera = magazine_camera(VIEW_W, VIEW_H);
  Plasma plasma(*show.res);
  plasma.tick(0, 1.5f);
  OpenMagazine opened;
  BigScroller scroller(*show.res, *opened.magazine, "READ THE MAGAZINE! TAVUNKI 2018.2", 0.15f);
  scroller.start(0, 16);
  scroller.tick(8, 8);
  struct Case {
    const char *name;
    Kvt::GL::Renderable &content;
    Vector3 center;
    float width, height;
  } cases[] = {{"hologram_plasma", plasma, Vector3(0.0525f, 0.0f, 0.15f), 0.15f, 0.075f},
               {"hologram_bigscroller", scroller, Vector3(0.0f, 0.0f, 0.05f), 0.5f, 0.3f}};
  for (const Case &c : cases) {
    SizedView view(VIEW_W, VIEW_H);
    Hologram hologram(*show.res, view);
    hologram.set_content(c.content);
    hologram.set_area(c.center, c.width, c.height);
    hologram.set_alpha(1.0f);
    const float grey = 0.1f;
    Picture p = draw_into(VIEW_W, VIEW_H, {grey, grey, grey, 1}, [&](Kvt::GL::RenderTarget &target) {
      Kvt::GL::Renderer renderer;
      renderer.set_camera(camera);
      hologram.setup_frame(renderer);
      target.get_framebuffer().bind();
      Kvt::GL::Blend::alpha().bind();
      hologram.render(renderer, Kvt::GL::Tag());
      hologram.finish_frame();
    });
    save(p, c.name);
    const std::vector<float> center = values(hologram.get_shader_data(), "center");
    const std::vector<float> radius = values(hologram.get_shader_data(), "radius");
    ASSERT_EQ(center.size(), 3u);
    ASSERT_EQ(radius.size(), 2u);
    const int background = int(std::lround(grey * 255));
    unsigned blue = 0, inside = 0;
    for (unsigned y = 0; y < VIEW_H; ++y)
      for (unsigned x = 0; x < VIEW_W; ++x) {
        const float nx = (x + 0.5f) / VIEW_W * 2 - 1, ny = (y + 0.5f) / VIEW_H * 2 - 1;
        const float reach = std::hypot((nx - center[0]) / radius[0], (ny - center[1]) / radius[1]);
        const unsigned char *px = p.at(x, y);
        if (reach > 1.02f) {
          ASSERT_NEAR(px[0], background, 1) << c.name << " " << x << "," << y;
          ASSERT_NEAR(px[2], background, 1) << c.name << " " << x << "," << y;
        } else if (reach < 0.8f) {
          ++inside;
          blue += px[2] > px[0] + 10;
        }
      }
    EXPECT_GT(inside, 200u) << c.name;
    EXPECT_GT(blue, inside / 2) << c.name;
  }
}

// The dump's digits: green on the cleared page, filling rows from the top.
TEST(ShowProgramsGL, HexDumpDigits) {
  GeneratedShow show;
  HexDump dump(*show.res);
  std::vector<unsigned char> bytes(512);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  dump.set_data(bytes.data());
  dump.start(0, 64);
  // Half the page: 256 bytes, 16 rows.
  dump.tick(32, 32);
  ASSERT_EQ(dump.get_count(), 256u);
  auto draw = [&] {
    Kvt::GL::Renderer renderer;
    dump.render(renderer, Kvt::GL::Tag());
  };
  Picture p = draw_into(PAGE_W * 2, PAGE_H * 2, {0, 0, 0, 1}, [&](Kvt::GL::RenderTarget &) { draw(); });
  save(p, "hexdump");
  unsigned top = 0, bottom = 0;
  for (unsigned y = 0; y < p.h; ++y)
    for (unsigned x = 0; x < p.w; ++x) {
      const unsigned char *c = p.at(x, y);
      EXPECT_LE(c[0], c[1]) << x << "," << y;
      EXPECT_LE(c[2], c[1]) << x << "," << y;
      if (c[1] > 60)
        (y > p.h / 2 ? top : bottom) += 1;
    }
  // Sixteen rows of glyphs above the middle, none below.
  EXPECT_GT(top, p.w * p.h / 200);
  EXPECT_EQ(bottom, 0u);
  dump.tick(64, 32);
  report_cost("hexdump.glsl (512 bytes)", 724, 1024, draw);
}

// The scroller's band lies over the magazine and carries the text that
// crosses it.
TEST(ShowProgramsGL, BigScrollerBand) {
  GeneratedShow show;
  OpenMagazine opened;
  BigScroller scroller(*show.res, *opened.magazine, "READ THE MAGAZINE! TAVUNKI 2018.2", 0.15f);
  scroller.start(0, 16);
  scroller.tick(8, 8);
  Kvt::GL::Camera camera = magazine_camera(VIEW_W, VIEW_H);
  auto draw = [&] {
    Kvt::GL::Renderer renderer;
    renderer.set_camera(camera);
    scroller.setup_frame(renderer);
    Kvt::GL::DepthTest::lequal().bind();
    scroller.render(renderer, Kvt::GL::Tag());
    Kvt::GL::DepthTest::unbind();
  };
  Picture p = draw_into(VIEW_W, VIEW_H, {0, 0, 0, 0}, [&](Kvt::GL::RenderTarget &target) {
    Kvt::GL::Renderer renderer;
    renderer.set_camera(camera);
    scroller.setup_frame(renderer);
    EXPECT_EQ(Kvt::GL::Framebuffer::current(), &target.get_framebuffer());
    scroller.render(renderer, Kvt::GL::Tag());
  });
  save(p, "bigscroller");
  // The text lights some of the band and nothing outside the magazine's
  // side of the view.
  unsigned lit = 0, lit_above = 0;
  const Vector3 far_edge = camera.project(Vector3(0.0f, 0.3f, 0.0f));
  const unsigned above = unsigned((far_edge[1] + 1) / 2 * VIEW_H);
  for (unsigned y = 0; y < VIEW_H; ++y)
    for (unsigned x = 0; x < VIEW_W; ++x)
      if (p.at(x, y)[1] > 20)
        (y > above ? lit_above : lit) += 1;
  EXPECT_GT(lit, VIEW_W * VIEW_H / 200);
  EXPECT_EQ(lit_above, 0u);
  report_cost("bigscroller.glsl and its text", 640, 360, draw);
}

// Both ways, so that a name misspelt on either side shows: every uniform an
// effect hands its program is declared there, and every uniform the program
// uses comes from the effect, the renderer or the environment map, or is a
// sampler left on unit 0, where the effect binds its one texture.
TEST(ShowProgramsGL, ProgramsAndEffectsAgreeOnUniforms) {
  GeneratedShow show;
  Kvt::GL::Camera camera = magazine_camera(VIEW_W, VIEW_H);
  Plasma plasma(*show.res);
  Twister twister(*show.res);
  twister.tick(0, 0);
  MirrorBalls balls(*show.res);
  balls.tick(0, 0);
  SizedView view(VIEW_W, VIEW_H);
  Hologram hologram(*show.res, view);
  hologram.set_content(plasma);
  hologram.set_alpha(1.0f);
  HexDump dump(*show.res);
  OpenMagazine opened;
  BigScroller scroller(*show.res, *opened.magazine, "READ", 0.15f);
  scroller.start(0, 16);
  scroller.tick(1, 1);
  draw_picture(VIEW_W, VIEW_H, [&] {
    Kvt::GL::Renderer renderer;
    renderer.set_camera(camera);
    // The camera's matrices reach the plasma's, the balls' and the
    // hologram's data when they draw.
    plasma.render(renderer, Kvt::GL::Tag());
    balls.render(renderer, Kvt::GL::Tag());
    hologram.setup_frame(renderer);
    hologram.finish_frame();
  });
  const Kvt::GL::ProgramData none;
  const std::set<std::string> renderer = {"projection_matrix", "eye_obj_matrix", "eye_obj_normal_matrix"};
  const std::set<std::string> environment = {"environment", "env_eye_matrix"};
  struct Case {
    const char *program;
    const Kvt::GL::ProgramData &data;
    std::set<std::string> supplied;
  } cases[] = {
      {"plasma.glsl", plasma.get_shader_data(), {}},
      {"plasma_3d.glsl", plasma.get_shader_data(), {}},
      {"twister.glsl", twister.get_shader_data(), {}},
      {"mirrorballs.glsl", balls.get_shader_data(), {}},
      {"mirrorballs_3d.glsl", balls.get_shader_data(), environment},
      {"hologram.glsl", hologram.get_shader_data(), {}},
      {"hologram_mask.glsl", hologram.get_shader_data(), {}},
      {"hexdump.glsl", none, {"font_atlas"}},
      {"bigscroller.glsl", scroller.get_band_data(), {"text"}},
  };
  for (const Case &c : cases) {
    const std::set<std::string> declared = KvtTest::declared_uniforms(*show.res, c.program);
    std::set<std::string> handed = c.supplied;
    for (const std::string &n : c.data.get_uniform_names()) {
      EXPECT_TRUE(declared.count(n)) << c.program << " is handed \"" << n << "\" but declares no such uniform";
      handed.insert(n);
    }
    handed.insert(renderer.begin(), renderer.end());
    for (const std::string &u : KvtTest::active_uniforms(show.res->get<Kvt::GL::Program>(c.program)))
      EXPECT_TRUE(handed.count(u)) << c.program << " uses \"" << u << "\", which nothing hands it";
  }
}

#endif

} // namespace
