// The hologram through the uniforms it sets, its targets, its flicker and
// its idleness without alpha.

#include "demo/hologram.h"

#include "gl/objects/framebuffer.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"

#include "../gl/common/glenvironment.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using DemoTest::values;

struct Items {
  Kvt::DataFile::Collection c;
  Items() {
    c.add("effect2d.mesh", DemoTest::quad());
    c.add("hologram.glsl", DemoTest::fill_program("vec4(0.0, 1.0, 1.0, 1.0)"));
    c.add("hologram_mask.glsl", DemoTest::fill_program("vec4(1.0)"));
  }
};

// A view of a given size without a window.
struct SizedView : Kvt::GL::View {
  unsigned w, h;
  SizedView(unsigned w_, unsigned h_) : w(w_), h(h_) {}
  unsigned get_width() const override { return w; }
  unsigned get_height() const override { return h; }
};

TEST(HologramGL, TargetsAndOffsets) {
  Items items;
  SizedView view(1280, 720);
  Hologram h(items.c, view);
  EXPECT_EQ(h.get_content_target().get_framebuffer().get_width(), 1280u);
  EXPECT_EQ(h.get_content_target().get_framebuffer().get_height(), 720u);
  EXPECT_EQ(h.get_mask_target().get_framebuffer().get_width(), 160u);
  EXPECT_EQ(h.get_mask_target().get_framebuffer().get_height(), 90u);
  const Kvt::GL::ProgramData &d = h.get_shader_data();
  EXPECT_EQ(values(d, "tint"), (std::vector<float>{0, 0.5f, 1, 0.8f}));
  EXPECT_EQ(values(d, "alpha"), (std::vector<float>{0}));
  EXPECT_EQ(values(d, "scale"), (std::vector<float>{1}));
  EXPECT_EQ(DemoTest::int_value(d, "image"), 0);
  EXPECT_EQ(DemoTest::int_value(d, "mask"), 1);
  EXPECT_EQ(DemoTest::int_value(d, "n_samples"), 13);
  const float sx = 0.0125f, sy = 1.0f / 180;
  const std::vector<float> want = {-1.5f * sx, -sy, -0.5f * sx, -sy, 0.5f * sx, -sy, 1.5f * sx, -sy,
                                   -2 * sx,    0,   -sx,        0,   0,         0,   sx,        0,   2 * sx, 0,
                                   -1.5f * sx, sy,  -0.5f * sx, sy,  0.5f * sx, sy,  1.5f * sx, sy};
  const auto *offsets =
      dynamic_cast<const Kvt::GL::UniformArray<Kvt::GL::UniformVector<float, 2>> *>(&d.get_uniform("sample_offsets"));
  ASSERT_NE(offsets, nullptr);
  ASSERT_EQ(offsets->get_size(), 13u);
  for (unsigned i = 0; i < 26; ++i)
    EXPECT_FLOAT_EQ(offsets->get()[i], want[i]) << i;
}

TEST(HologramGL, ResolutionDivisor) {
  Items items;
  SizedView view(1920, 1080);
  Hologram h(items.c, view);
  h.set_resolution_divisor(2);
  const Kvt::GL::Framebuffer &fb = h.get_content_target().get_framebuffer();
  EXPECT_EQ(fb.get_viewport().width, 960u);
  EXPECT_EQ(fb.get_viewport().height, 540u);
  EXPECT_EQ(values(h.get_shader_data(), "scale"), (std::vector<float>{0.5f}));
}

// The flicker as the rules give it, with the standard library's generator.
float expected_flicker(float a0, float target, float beat, float length, float t) {
  float a = a0 * (1 - t) + target * t;
  if (target <= a0)
    return a;
  float s = (beat + t * length) * 16;
  std::minstd_rand g(static_cast<std::minstd_rand::result_type>(static_cast<std::int64_t>(s)));
  g();
  g();
  std::int64_t x = g();
  if (static_cast<float>(x % 16) * 0.125f > 1 + t) {
    float f = s - std::floor(s);
    a = std::max(f * f * a + (1 - f * f) * (2 * a - target), 0.0f);
  }
  return a;
}

TEST(HologramGL, Flicker) {
  // From 0 to 1 over 4 beats at beat 100: t = 0 samples sixteenth 1600.
  int dips = 0;
  for (int i = 0; i <= 64; ++i) {
    float t = static_cast<float>(i) / 64;
    float a = Hologram::Fade::flicker(0, 1, 100, 4, t);
    EXPECT_FLOAT_EQ(a, expected_flicker(0, 1, 100, 4, t)) << t;
    EXPECT_GE(a, 0) << t;
    EXPECT_LE(a, t + 1e-6f) << t;
    if (a < t - 1e-6f)
      ++dips;
  }
  EXPECT_GT(dips, 0) << "a fade in flickers";
  EXPECT_EQ(Hologram::Fade::flicker(0, 1, 100, 4, 1), 1.0f);
  // Fades out are plain ramps.
  for (int i = 0; i <= 64; ++i) {
    float t = static_cast<float>(i) / 64;
    EXPECT_FLOAT_EQ(Hologram::Fade::flicker(1, 0, 100, 4, t), 1 - t) << t;
  }

  // Through the sequencer, ending exactly at the target.
  Items items;
  SizedView view(64, 64);
  Hologram h(items.c, view);
  Hologram::Fade in(h, 1);
  Sequencer seq(120);
  seq.add_action(in, 100, 104);
  seq.seek(100);
  seq.tick(Kvt::Time::zero);
  EXPECT_EQ(h.get_alpha(), expected_flicker(0, 1, 100, 4, 0));
  seq.seek(104);
  EXPECT_EQ(h.get_alpha(), 1.0f);
  EXPECT_EQ(values(h.get_shader_data(), "alpha"), (std::vector<float>{1}));
}

TEST(HologramGL, IdleWithoutContentOrAlpha) {
  Items items;
  SizedView view(64, 64);
  Hologram h(items.c, view);
  Kvt::GL::RenderTarget target(8, 8, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  for (float alpha : {0.0f, 1.0f}) {
    h.set_alpha(alpha);
    Kvt::GL::Renderer renderer;
    h.setup_frame(renderer);
    EXPECT_EQ(Kvt::GL::Framebuffer::current(), &target.get_framebuffer()) << alpha;
    h.render(renderer, Kvt::GL::Tag());
    h.finish_frame();
    auto px = DemoTest::pixel(4, 4);
    EXPECT_EQ(px[1], 0) << "drew without content at alpha " << alpha;
  }
  Kvt::GL::Framebuffer::unbind();
}

} // namespace
