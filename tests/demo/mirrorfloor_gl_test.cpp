// The mirror balls' chequered floor, seen behind the balls and mirrored
// small in them, shrinks towards the horizon and in the balls' edges to
// squares smaller than a pixel: sampled once a pixel it turned into
// single-pixel noise. The show's frame at beat 270 in a 1280x720 window,
// over the generated data tree, has its pixels sorted by what the page
// shows there (found on the CPU: the page's place on the bent sheet
// through the show's camera, the eye's ray through the page against the
// balls and the floor); the noise is measured as the mean difference of
// horizontal neighbours in the balls and in the far floor, while the near
// squares must keep their contrast. The page drawn alone shows the floor
// past the balls as the mean of the squares over each pixel's footprint,
// worked on the CPU.

#include "demo/tavunkiruroz2.h"

#include "core/linal/vector.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/platform/tag.h"
#include "gl/render/renderer.h"
#include "gl/render/camera.h"
#include "tools/fontgen/pngwriter.h"

#include "effects_helpers.h"
#include "show_environment.h"
#include "show_helpers.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const unsigned WIDTH = 1280, HEIGHT = 720;

// A window of the show's size, shown, and its context.
class WindowEnvironment : public DemoTest::ShowEnvironment {
public:
  WindowEnvironment() : ShowEnvironment(WIDTH, HEIGHT, true) {}
  void SetUp() override {
    // As showcapture draws the reference frames.
    setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
    ShowEnvironment::SetUp();
  }
};

WindowEnvironment *const gl_env =
    static_cast<WindowEnvironment *>(::testing::AddGlobalTestEnvironment(new WindowEnvironment));

using Vector3 = Kvt::LinAl::Vector<double, 3>;

Kvt::Time::TimeStamp still_clock() { return Kvt::Time::TimeStamp(1000000); }

// The sheet whose front shows the balls, and where the flat balls' shader
// puts its eye and its page (data/mirrorballs.glsl).
const unsigned BALLS_SHEET = 28;
const Vector3 EYE(0.0, -12.0, 0.0);
const double FOCAL = 2.4;

// What a pixel of the screen shows.
enum Kind : int {
  ELSEWHERE = -1,
  // 0 to 7: a ball, by its index.
  SKY = 8,
  // The floor near the horizon, where its squares are smaller than a pixel.
  FAR_FLOOR,
  // The floor's nearest squares, well inside a light or a dark one.
  NEAR_LIGHT,
  NEAR_DARK,
  OTHER_FLOOR,
};

// What the eye's ray through a place of the page meets first; page is the
// shader's page_position.
int kind_at(double px, double py, const std::vector<float> &balls) {
  const Vector3 dir = Kvt::LinAl::normalize(Vector3(px, FOCAL, py));
  double nearest = 1e30;
  int ball = -1;
  for (unsigned i = 0; i + 3 < balls.size(); i += 4) {
    const Vector3 oc = EYE - Vector3(balls[i], balls[i + 1], balls[i + 2]);
    const double b = Kvt::LinAl::dot(oc, dir);
    const double disc = b * b - Kvt::LinAl::dot(oc, oc) + double(balls[i + 3]) * balls[i + 3];
    if (disc > 0) {
      const double t = -b - std::sqrt(disc);
      if (t > 0 && t < nearest) {
        nearest = t;
        ball = int(i / 4);
      }
    }
  }
  if (ball >= 0)
    return ball;
  if (dir.z >= -0.02)
    return SKY;
  // Up to about 0.1 below the horizon the squares are under a screen pixel
  // on this page.
  if (dir.z > -0.1)
    return FAR_FLOOR;
  // The nearest squares the frame shows, some ten pixels high.
  if (dir.z > -0.14)
    return OTHER_FLOOR;
  const double tx = dir.x / -dir.z * 3, ty = dir.y / -dir.z * 3;
  // Well inside a square, a fifth of its side from its edges: a pixel's
  // place may be off by one.
  auto inside = [](double t) {
    const double f = std::fmod(t - std::floor(t), 0.5);
    return f > 0.1 && f < 0.4;
  };
  if (!inside(tx) || !inside(ty))
    return OTHER_FLOOR;
  const bool light = (tx - std::floor(tx) >= 0.5) != (ty - std::floor(ty) >= 0.5);
  return light ? NEAR_LIGHT : NEAR_DARK;
}

// The frame and what each of its pixels shows; row 0 is the bottom.
struct Frame {
  std::vector<unsigned char> rgba = std::vector<unsigned char>(std::size_t(WIDTH) * HEIGHT * 4);
  std::vector<int> kinds = std::vector<int>(std::size_t(WIDTH) * HEIGHT, ELSEWHERE);

  double level(unsigned x, unsigned y) const {
    const unsigned char *p = &rgba[(std::size_t(y) * WIDTH + x) * 4];
    return (p[0] + p[1] + p[2]) / 3.0;
  }
  int kind(unsigned x, unsigned y) const { return kinds[std::size_t(y) * WIDTH + x]; }
  // Every pixel within two of (x, y) shows the same, the floor for a near
  // square's inside (which keeps clear of the square's edges itself): the
  // pixel's place is known to about a pixel.
  bool well_inside(unsigned x, unsigned y) const {
    const int k = kind(x, y);
    if (k == ELSEWHERE || x < 2 || y < 2 || x + 2 >= WIDTH || y + 2 >= HEIGHT)
      return false;
    const bool near = k == NEAR_LIGHT || k == NEAR_DARK;
    for (unsigned j = y - 2; j <= y + 2; ++j)
      for (unsigned i = x - 2; i <= x + 2; ++i)
        if (near ? kind(i, j) < FAR_FLOOR : kind(i, j) != k)
          return false;
    return true;
  }
  template <class F> bool in(unsigned x, unsigned y, F wanted) const {
    return well_inside(x, y) && wanted(kind(x, y));
  }

  // The mean absolute difference of horizontal neighbours in the region,
  // and how many pairs it took.
  template <class F> double neighbour_difference(F wanted, unsigned &pairs) const {
    double sum = 0;
    pairs = 0;
    for (unsigned y = 0; y < HEIGHT; ++y)
      for (unsigned x = 0; x + 1 < WIDTH; ++x)
        if (in(x, y, wanted) && in(x + 1, y, wanted) && kind(x, y) == kind(x + 1, y)) {
          sum += std::abs(level(x + 1, y) - level(x, y));
          ++pairs;
        }
    return pairs ? sum / pairs : 0;
  }
  double mean(int k, unsigned &count) const {
    double sum = 0;
    count = 0;
    for (unsigned y = 0; y < HEIGHT; ++y)
      for (unsigned x = 0; x < WIDTH; ++x)
        if (in(x, y, [k](int c) { return c == k; })) {
          sum += level(x, y);
          ++count;
        }
    return count ? sum / count : 0;
  }

  // As the screen shows it, rows from the top; with marks, the regions
  // measured tinted (balls red, far floor green, near squares blue).
  void save(const std::string &path, bool marks) const {
    std::vector<unsigned char> out(std::size_t(WIDTH) * HEIGHT * 3);
    for (unsigned y = 0; y < HEIGHT; ++y)
      for (unsigned x = 0; x < WIDTH; ++x) {
        unsigned char *o = &out[(std::size_t(HEIGHT - 1 - y) * WIDTH + x) * 3];
        const unsigned char *p = &rgba[(std::size_t(y) * WIDTH + x) * 4];
        for (unsigned c = 0; c < 3; ++c)
          o[c] = p[c];
        if (!marks || !well_inside(x, y))
          continue;
        const int k = kind(x, y);
        const int tint = k < 8 ? 0 : k == FAR_FLOOR ? 1 : k == NEAR_LIGHT || k == NEAR_DARK ? 2 : -1;
        if (tint >= 0)
          o[tint] = static_cast<unsigned char>(std::min(255, o[tint] + 90));
      }
    std::ofstream(path, std::ios::binary) << Kvt::Tools::encode_png(out, WIDTH, HEIGHT, 3);
  }
};

// The show at beat 270 in the window, read back, with each pixel's kind.
void draw_beat_270(Frame &frame) {
  KvtTest::ShowCollection collection(KVT_SHOW_TREE);
  TavunkiRuroz2 show(*gl_env->window, *gl_env->context, *collection.res);
  // The clock stands still: the frame shows the beat the seek reached.
  show.set_clock(&still_clock);
  show.get_sequencer().seek(270);
  show.tick();
  ASSERT_EQ(show.get_sequencer().get_beat(), 270.0f);
  // Once more without the swap, to read the back buffer.
  Kvt::GL::View &view = show.get_view();
  view.View::render();
  glFinish();
  Kvt::GL::Framebuffer::unbind();
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, GLsizei(WIDTH), GLsizei(HEIGHT), GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());

  const Kvt::GL::Camera *camera = view.get_camera();
  ASSERT_NE(camera, nullptr);
  const Magazine &magazine = show.main_stage.magazine;
  ASSERT_TRUE(magazine.has_page_content(BALLS_SHEET, 0));
  const std::vector<float> balls = DemoTest::values(show.main_stage.mirror_balls.get_shader_data(), "balls");
  const std::vector<float> scale = DemoTest::values(show.main_stage.mirror_balls.get_shader_data(), "scale");
  ASSERT_EQ(balls.size(), 32u);
  ASSERT_EQ(scale.size(), 2u);
  // Places on the page, finer than the pixels it covers, put where the
  // camera sees them: the front's picture runs from the spine (0) outwards,
  // and the sheet is straight from its bottom to its top.
  const unsigned steps = 2048;
  for (unsigned i = 0; i <= steps; ++i) {
    const float u = float(i) / steps;
    const Magazine::Vector3 bottom = magazine.sheet_point(BALLS_SHEET, u, 0.0f);
    const Magazine::Vector3 top = magazine.sheet_point(BALLS_SHEET, u, 1.0f);
    for (unsigned j = 0; j <= steps; ++j) {
      const float v = float(j) / steps;
      const Kvt::GL::Camera::Vector3 ndc = camera->project(bottom * (1 - v) + top * v);
      const float fx = (ndc.x * 0.5f + 0.5f) * WIDTH, fy = (ndc.y * 0.5f + 0.5f) * HEIGHT;
      if (!(fx >= 0 && fy >= 0 && fx < WIDTH && fy < HEIGHT && ndc.z <= 1))
        continue;
      frame.kinds[std::size_t(fy) * WIDTH + unsigned(fx)] =
          kind_at((2.0 * u - 1) * scale[0], (2.0 * v - 1) * scale[1], balls);
    }
  }
}

// Measured on the code that sampled the floor once a pixel (its squares'
// edges softened by a fixed width over the depth): a mean difference of
// horizontal neighbours of 19.75 in the balls and 14.90 in the far floor
// (display levels of 0 to 255), and 169.5 against 64.5 in the near light
// and dark squares, 105.0 apart. The floor filtered over each pixel's
// footprint keeps half of that noise at most (7.4 and 4.2 when this was
// written), and the near squares as they were (104.6 apart).
TEST(MirrorFloor, SquaresSmallerThanAPixelBlendToGreyAtBeat270) {
  Frame frame;
  draw_beat_270(frame);
  if (HasFatalFailure())
    return;
  frame.save(std::string(KVT_LOOKS_DIR) + "/mirrorfloor_270.png", false);
  frame.save(std::string(KVT_LOOKS_DIR) + "/mirrorfloor_270_regions.png", true);

  unsigned ball_pairs = 0, far_pairs = 0, light_count = 0, dark_count = 0;
  const double balls = frame.neighbour_difference([](int k) { return k >= 0 && k < 8; }, ball_pairs);
  const double far = frame.neighbour_difference([](int k) { return k == FAR_FLOOR; }, far_pairs);
  const double light = frame.mean(NEAR_LIGHT, light_count), dark = frame.mean(NEAR_DARK, dark_count);
  std::printf("[ measured ] balls %.2f over %u pairs, far floor %.2f over %u pairs, near squares %.1f - %.1f "
              "(%u and %u pixels)\n",
              balls, ball_pairs, far, far_pairs, light, dark, light_count, dark_count);
  // The regions are where the page shows them.
  ASSERT_GT(ball_pairs, 20000u);
  ASSERT_GT(far_pairs, 2000u);
  ASSERT_GT(light_count, 500u);
  ASSERT_GT(dark_count, 500u);

  EXPECT_LE(balls, 19.75 / 2);
  EXPECT_LE(far, 14.90 / 2);
  EXPECT_NEAR(light - dark, 105.0, 8);
}

// The floor's squares along one axis averaged over [a, b]: +1 on the
// first half of each unit, -1 on the second. Whole units add nothing; of
// the last, partial one, the first half adds and the second takes away.
double mean_square_wave(double a, double b) {
  auto integral = [](double x) {
    const double whole = std::floor(x), u = x - whole;
    return u < 0.5 ? u : 1 - u;
  };
  return (integral(b) - integral(a)) / (b - a);
}

// The flat balls' page as the magazine's live page gets it at beat 270,
// drawn alone into a float target of the page's size. Where the floor is
// seen past the balls, each pixel shows the mean of the squares over a box
// around its footprint, as wide as two of its pixels (the page has about
// two for each of the screen's), the footprint found here by differences
// of the floor's place at the neighbouring pixels, the mean worked on the
// CPU in double precision: squares far smaller than that give their mean
// grey, squares larger than it stay exactly dark or light inside.
TEST(MirrorFloor, FloorPastTheBallsIsTheMeanOverEachPixelsFootprint) {
  KvtTest::ShowCollection collection(KVT_SHOW_TREE);
  MirrorBalls balls(*collection.res);
  // As the page is at beat 270: turned since 236, mostly mirrors.
  balls.tick(0.0f, 270 - 236);
  balls.set_diffuse_factor(0.1f);
  balls.set_refract_factor(0.0f);
  const unsigned w = Magazine::page_texture_width(), h = 1024;
  Kvt::GL::RenderTarget target(w, h, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA32F));
  target.get_framebuffer().bind();
  glViewport(0, 0, GLsizei(w), GLsizei(h));
  {
    Kvt::GL::Renderer renderer;
    renderer.render(balls, Kvt::GL::Tag());
  }
  std::vector<float> rgba(std::size_t(w) * h * 4);
  glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_FLOAT, rgba.data());
  Kvt::GL::Framebuffer::unbind();

  const std::vector<float> ball_data = DemoTest::values(balls.get_shader_data(), "balls");
  const std::vector<float> scale = DemoTest::values(balls.get_shader_data(), "scale");
  ASSERT_EQ(ball_data.size(), 32u);
  ASSERT_EQ(scale.size(), 2u);
  auto dir_at = [&](double x, double y) {
    return Kvt::LinAl::normalize(Vector3((x / w * 2 - 1) * scale[0], FOCAL, (y / h * 2 - 1) * scale[1]));
  };
  auto tile_at = [&](double x, double y) {
    const Vector3 d = dir_at(x, y);
    return std::array<double, 2>{{d.x / -d.z * 3, d.y / -d.z * 3}};
  };

  unsigned floor_pixels = 0, grey = 0, crisp = 0;
  double worst = 0;
  unsigned worst_x = 0, worst_y = 0;
  for (unsigned y = 1; y + 1 < h; ++y)
    for (unsigned x = 1; x + 1 < w; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      const Vector3 dir = dir_at(cx, cy);
      // The floor where the balls and the horizon's edge are not near.
      if (dir.z > -0.021 || kind_at((cx / w * 2 - 1) * scale[0], (cy / h * 2 - 1) * scale[1], ball_data) < 8)
        continue;
      bool near_ball = false;
      for (int j = -2; j <= 2 && !near_ball; j += 4)
        for (int i = -2; i <= 2 && !near_ball; i += 4)
          near_ball = kind_at(((cx + i) / w * 2 - 1) * scale[0], ((cy + j) / h * 2 - 1) * scale[1], ball_data) < 8;
      if (near_ball)
        continue;
      ++floor_pixels;
      const auto tile = tile_at(cx, cy);
      const auto left = tile_at(cx - 1, cy), right = tile_at(cx + 1, cy);
      const auto below = tile_at(cx, cy - 1), above = tile_at(cx, cy + 1);
      double mean[2];
      bool inside = true, many = false;
      for (int k = 0; k < 2; ++k) {
        const double box = 2 * (std::abs(right[k] - left[k]) / 2 + std::abs(above[k] - below[k]) / 2);
        mean[k] = mean_square_wave(tile[k] - box / 2, tile[k] + box / 2);
        inside = inside && std::floor(2 * (tile[k] - box / 2)) == std::floor(2 * (tile[k] + box / 2));
        many = many || box > 4;
      }
      grey += many;
      crisp += inside;
      const double check = 0.5 - 0.5 * mean[0] * mean[1];
      const double haze = std::exp(dir.z * 12);
      const double sky[3] = {0.6, 0.45, 0.3};
      for (unsigned c = 0; c < 3; ++c) {
        const double want = (0.03 + 0.47 * check) * (1 - haze) + sky[c] * haze;
        const double error = std::abs(rgba[(std::size_t(y) * w + x) * 4 + c] - want);
        if (error > worst) {
          worst = error;
          worst_x = x;
          worst_y = y;
        }
      }
    }
  std::printf("[ measured ] %u floor pixels, %u of them over many squares, %u inside one; the worst off by %.5f "
              "at %u,%u\n",
              floor_pixels, grey, crisp, worst, worst_x, worst_y);
  // Both kinds of squares are on the page.
  ASSERT_GT(grey, 1000u);
  ASSERT_GT(crisp, 50000u);
  EXPECT_LT(worst, 0.01) << "at " << worst_x << "," << worst_y;
}

} // namespace
