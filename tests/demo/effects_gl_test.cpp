// The screen effects through the uniforms they hand their shaders, and by
// read-back of what they draw.

#include "demo/fadeoverlay.h"
#include "demo/plasma.h"
#include "demo/sequencer.h"
#include "demo/twister.h"

#include "core/linal/matrix.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/platform/tag.h"
#include "gl/render/camera.h"
#include "gl/render/renderer.h"

#include "../gl/common/glenvironment.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using DemoTest::expect_values;
using DemoTest::values;
using Kvt::GL::Color;

// Every item the three effects fetch by name, in one collection. Each fill program paints its own
// colour (plasma.glsl red, plasma_3d.glsl green), so a read-back pixel tells which program drew
// it.
struct Items {
  Kvt::DataFile::Collection c;
  Items() {
    c.add("effect2d.mesh", DemoTest::quad());
    c.add("plasma.glsl", DemoTest::fill_program("vec4(1.0, 0.0, 0.0, 1.0)"));
    c.add("plasma_3d.glsl", DemoTest::fill_program("vec4(0.0, 1.0, 0.0, 1.0)"));
    // The scroller texture is byte 200 throughout, so a twister pixel is 200 times the tint's
    // channel. A tint of (1, 0.5, 0, 1) draws (200, 100, 0).
    c.add("twister.glsl", DemoTest::fill_program("texture2D(scroller, texcoord) * tint",
                                                 "uniform sampler2D scroller;\nuniform vec4 tint;\n"));
    c.add<Kvt::GL::Texture>("hot_palette.tex1d", DemoTest::palette(255, 0, 0));
    c.add<Kvt::GL::Texture>("cold_palette.tex1d", DemoTest::palette(0, 0, 255));
    c.add("scroller.tex2d", DemoTest::image(400, 100));
    // Moves the frame's colour toward color.rgb by color.a and writes alpha 1: alpha 0 leaves the
    // frame as it is, and alpha 1 replaces it with the colour.
    c.add("fade.glsl", DemoTest::fill_program("vec4(mix(texture2D(image, texcoord).rgb, color.rgb, color.a), 1.0)",
                                              "uniform sampler2D image;\nuniform vec4 color;\n"));
  }
};

TEST(PlasmaGL, ConstructionUniforms) {
  Items items;
  Plasma plasma(items.c);
  const Kvt::GL::ProgramData &d = plasma.get_shader_data();
  EXPECT_EQ(DemoTest::int_value(d, "n_waves"), 4);
  EXPECT_EQ(DemoTest::int_value(d, "hot_palette"), 0);
  EXPECT_EQ(DemoTest::int_value(d, "cold_palette"), 1);
  EXPECT_EQ(DemoTest::int_value(d, "layers"), 20);
  expect_values(values(d, "depth"), {0.03f}, 0, "depth");
  expect_values(values(d, "scale"), {0.707f, 1.0f}, 0, "scale");
  expect_values(values(d, "surface"), {0, 0, 1, -0.15f}, 0, "surface");
  expect_values(values(d, "center"), {0.0525f, 0}, 0, "center");
  expect_values(values(d, "bias"), {0}, 0, "bias");
  // Directions 0, 135, 270 and 45 degrees; lengths 10 sqrt(1 + i/4), speeds
  // a tenth of that; phases 0.
  std::vector<float> waves;
  // The fourth direction is written as 405 degrees, whose cosine and sine are those of 45.
  const float deg[] = {0, 135, 270, 405};
  for (int i = 0; i < 4; ++i) {
    // For i = 1, k = sqrt(1.25), about 1.118, so that wave is 11.18 long at 135 degrees, about
    // (-7.906, 7.906).
    double k = std::sqrt(1 + 0.25 * i), a = deg[i] * M_PI / 180;
    // Each wave is four floats: its direction scaled by its length, a phase of 0, then 1.
    waves.insert(waves.end(), {float(10 * k * std::cos(a)), float(10 * k * std::sin(a)), 0, 1});
  }
  expect_values(values(d, "waves"), waves, 1e-4f, "waves");
  // The first wave lies along x with length 10, and it must come out exactly, not merely within
  // 1e-4.
  EXPECT_EQ(values(d, "waves")[0], 10.0f);
}

TEST(PlasmaGL, BiasGlidesAndSwitches) {
  Items items;
  Plasma plasma(items.c);
  plasma.tick(1, 1);
  // The expected values close 95% of the remaining gap to 0.3 each beat: 0.3 × 0.95 = 0.285.
  EXPECT_NEAR(values(plasma.get_shader_data(), "bias")[0], 0.285f, 1e-6f);
  plasma.tick(2, 1);
  // With 0.015 left after the first beat, 0.3 − 0.015 × 0.05 = 0.29925.
  EXPECT_NEAR(values(plasma.get_shader_data(), "bias")[0], 0.29925f, 1e-6f);
  // Half a beat twice is one beat.
  Plasma halves(items.c);
  // Two ticks of half a beat must land on the one-beat value, so the glide depends on the beats
  // elapsed, not on how many ticks they were split into.
  halves.tick(0.5f, 0.5f);
  halves.tick(1, 0.5f);
  EXPECT_NEAR(halves.get_bias(), 0.285f, 1e-6f);

  // Each start of SwitchBias flips the sign of the bias target: 0.3 becomes −0.3, then 0.3 again.
  Plasma::SwitchBias flip(plasma);
  flip.start(3, 0);
  EXPECT_EQ(plasma.get_bias_target(), -0.3f);
  flip.start(4, 0);
  EXPECT_EQ(plasma.get_bias_target(), 0.3f);
}

TEST(PlasmaGL, RotateTurnsTheWaves) {
  Items items;
  Plasma plasma(items.c);
  Plasma::Rotate rotate(plasma, static_cast<float>(M_PI / 2));
  // A beat of rotation in two halves, then the plasma's next tick shows it.
  rotate.start(0, 1);
  rotate.tick(0.5f, 0.5f);
  rotate.tick(1, 0.5f);
  rotate.end(1);
  // A tick with a delta of 0 brings the rotation into the waves without moving any phase, which is
  // why w[2] can be compared to exactly 0.
  plasma.tick(1, 0);
  EXPECT_NEAR(plasma.get_rotation(), M_PI / 2, 1e-6);
  std::vector<float> w = values(plasma.get_shader_data(), "waves");
  // The first wave, (10, 0), turned by a quarter turn becomes (0, 10).
  EXPECT_NEAR(w[0], 0, 1e-5f);
  EXPECT_NEAR(w[1], 10, 1e-5f);
  EXPECT_EQ(w[2], 0);
  // The phases advance by the ticks' deltas times each wave's speed.
  plasma.tick(2, 2);
  w = values(plasma.get_shader_data(), "waves");
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(w[4 * i + 2], -2 * std::sqrt(1 + 0.25f * i), 1e-5f) << i;
}

// The empty tag and "2d" both draw with plasma.glsl (red), and "3d" with plasma_3d.glsl (green).
// Each is read at the centre of an 8 × 8 target.
TEST(PlasmaGL, ProgramPerPass) {
  Items items;
  Plasma plasma(items.c);
  Kvt::GL::RenderTarget target(8, 8, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  struct Pass {
    const char *tag;
    unsigned char r, g;
  };
  for (const Pass &p : {Pass{"", 255, 0}, Pass{"3d", 0, 255}, Pass{"2d", 255, 0}}) {
    // A fresh renderer for each pass keeps one pass's state out of the next.
    Kvt::GL::Renderer renderer;
    plasma.render(renderer, Kvt::GL::Tag(p.tag));
    auto px = DemoTest::pixel(4, 4);
    EXPECT_EQ(px[0], p.r) << p.tag;
    EXPECT_EQ(px[1], p.g) << p.tag;
  }
  // With a camera the plasma hands over its matrices.
  Kvt::GL::Camera camera;
  camera.set_position(Kvt::GL::Matrix::Vector3(1, 2, 3));
  Kvt::GL::Renderer renderer(&camera);
  plasma.render(renderer, Kvt::GL::Tag("3d"));
  Kvt::GL::Framebuffer::unbind();
  std::vector<float> inv = values(plasma.get_shader_data(), "inverse_projection_matrix");
  // If the handed inverse is right, multiplying it by the projection gives the identity. i % 5 ==
  // 0 picks the diagonal entries 0, 5, 10 and 15.
  Kvt::GL::Matrix product = Kvt::GL::Matrix(inv.data()) * camera.get_projection_matrix();
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_NEAR(product[i], i % 5 == 0 ? 1 : 0, 1e-5f) << i;
  std::vector<float> eye = values(plasma.get_shader_data(), "world_eye_matrix");
  // In GL's column order, entries 12 to 14 are the translation, which here must be the camera's
  // position (1, 2, 3).
  EXPECT_EQ(eye[12], 1);
  EXPECT_EQ(eye[13], 2);
  EXPECT_EQ(eye[14], 3);
}

TEST(TwisterGL, UniformsAndTicks) {
  Items items;
  Twister twister(items.c);
  const Kvt::GL::ProgramData &d = twister.get_shader_data();
  EXPECT_EQ(DemoTest::int_value(d, "n_twists"), 3);
  EXPECT_EQ(DemoTest::int_value(d, "scroller"), 0);
  EXPECT_EQ(DemoTest::int_value(d, "palette"), 1);
  expect_values(values(d, "width"), {0.3f}, 0, "width");
  expect_values(values(d, "scale"), {0.707f, 1}, 0, "scale");
  expect_values(values(d, "tint"), {1, 1, 1, 0}, 0, "tint");
  expect_values(values(d, "scroller_tint"), {1, 1, 1, 0}, 0, "scroller_tint");
  expect_values(values(d, "text_color"), {0, 0, 0, 1}, 0, "text_color");
  expect_values(values(d, "palette_scale"), {0.5f}, 0, "palette_scale");
  expect_values(values(d, "scroll_offset"), {0}, 0, "scroll_offset");
  // A 400 x 100 scroller: 1 / (4 x 0.2999518392019203).
  expect_values(values(d, "scroller_scale"), {static_cast<float>(1 / (4 * 0.2999518392019203)), 1}, 0,
                "scroller_scale");
  // "twists" does not exist until the first tick sets it.
  EXPECT_FALSE(d.has_uniform("twists"));

  // A tick of 2 beats from beat 0 sets the twists and puts scroll_offset at 0.2.
  twister.tick(0, 2);
  expect_values(values(d, "twists"), {1.5f, 1.0f, 1.5f, 3.0f, -std::sqrt(2.0f), 0.75f, 6.0f, 2.0f, 0.375f}, 1e-6f,
                "twists");
  expect_values(values(d, "scroll_offset"), {0.2f}, 1e-7f, "scroll_offset");
  // The scroller sits on unit 0. The palette unit 1 stays empty until a SetPalette action fills
  // it.
  EXPECT_EQ(twister.get_texturing().get_attached_texture(0), &items.c.get<Kvt::GL::Texture2D>("scroller.tex2d"));
  EXPECT_EQ(twister.get_texturing().get_attached_texture(1), nullptr);
}

TEST(TwisterGL, ActionsSetPaletteAndFade) {
  Items items;
  Twister twister(items.c);
  Kvt::GL::Texture1D *pal = DemoTest::palette(0, 255, 0);
  items.c.add("pal.tex1d", pal);
  Twister::SetPalette set(twister, *pal);
  Twister::Fade fade(twister, Color(1, 0.5f, 0, 1));
  Twister::FadeScroller fade_text(twister, Color(0, 0, 1, 1));
  // At 120 beats a minute, each 500000 µs tick is one beat: the fade (beats 0 to 2) is halfway
  // after the first tick, and fade_text (beats 1 to 3) has not begun.
  Sequencer seq(120);
  // A zero-length action at beat 0 takes effect on the first tick, of 0 µs.
  seq.add_action(set, 0, 0);
  seq.add_action(fade, 0, 2);
  seq.add_action(fade_text, 1, 3);
  seq.tick(Kvt::Time::TimeDelta(0));
  EXPECT_EQ(twister.get_texturing().get_attached_texture(1), pal);
  seq.tick(Kvt::Time::TimeDelta(500000));
  // From a transparent tint only alpha fades: halfway through the smoothstep.
  expect_values(values(twister.get_shader_data(), "tint"), {1, 0.5f, 0, 0.5f}, 1e-6f, "tint");
  expect_values(values(twister.get_shader_data(), "scroller_tint"), {0, 0, 1, 0}, 1e-6f, "scroller_tint");
  // At beat 2 the tint fade is over (alpha 1), and fade_text is halfway through its beats 1 to 3.
  seq.tick(Kvt::Time::TimeDelta(500000));
  expect_values(values(twister.get_shader_data(), "tint"), {1, 0.5f, 0, 1}, 1e-6f, "tint");
  expect_values(values(twister.get_shader_data(), "scroller_tint"), {0, 0, 1, 0.5f}, 1e-6f, "scroller_tint");

  // Drawn through the scroller texture and the tint.
  Kvt::GL::RenderTarget target(8, 8, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  target.get_framebuffer().bind();
  Kvt::GL::Renderer renderer;
  twister.render(renderer, Kvt::GL::Tag());
  auto px = DemoTest::pixel(3, 3);
  Kvt::GL::Framebuffer::unbind();
  // The scroller's 200 times the tint (1, 0.5, 0, 1) gives (200, 100, 0), within one step of
  // rounding.
  EXPECT_NEAR(px[0], 200, 1);
  EXPECT_NEAR(px[1], 100, 1);
  EXPECT_NEAR(px[2], 0, 1);
}

TEST(FadeOverlayGL, MixesTheColourOverTheFrame) {
  Items items;
  FadeOverlay fade(items.c);
  expect_values(values(fade.get_shader_data(), "color"), {0, 0, 0, 0}, 0, "color");
  // A frame of four colours, drawn over a target of the same size.
  std::unique_ptr<Kvt::GL::Texture2D> frame(new Kvt::GL::Texture2D);
  // With nearest filtering on a 2 × 2 frame drawn over a 2 × 2 target, each pixel takes exactly
  // one texel, unblended.
  frame->set_filter(Kvt::GL::NEAREST);
  frame->storage(Kvt::GL::RGBA8, 2, 2, 1);
  const unsigned char texels[] = {10, 20, 30, 255, 250, 0, 0, 255, 0, 250, 0, 255, 90, 90, 200, 255};
  frame->image(0, Kvt::GL::RGBA, Kvt::GL::UNSIGNED_BYTE, texels);
  Kvt::GL::RenderTarget target(2, 2, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));

  struct Case {
    Color color;
    float keep; // the share of the frame left
  };
  // Alpha 0 keeps the frame whatever the colour, and alpha 1 paints pure blue. Red at half alpha
  // turns texel (10, 20, 30) into (132.5, 10, 15).
  for (const Case &c : {Case{Color(0, 0, 0, 0), 1}, Case{Color(1, 1, 1, 0), 1}, Case{Color(0, 0, 1, 1), 0},
                        Case{Color(1, 0, 0, 0.5f), 0.5f}}) {
    fade.set_color(c.color);
    target.get_framebuffer().bind();
    Kvt::GL::Renderer renderer;
    // Rendering must leave the renderer's state stack as deep as it found it.
    unsigned depth = renderer.get_state_depth();
    fade.render(renderer, *frame, *frame);
    EXPECT_EQ(renderer.get_state_depth(), depth);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        auto px = DemoTest::pixel(x, y);
        // The quad's texcoord maps its bottom to t = 0, so target row y shows texel row y, four
        // bytes a texel.
        const unsigned char *t = texels + 4 * (y * 2 + x);
        const float col[] = {c.color.r, c.color.g, c.color.b};
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(px[k], t[k] * c.keep + 255 * col[k] * (1 - c.keep), 1.01f)
              << "alpha " << c.color.a << " pixel " << x << "," << y << " channel " << k;
      }
    Kvt::GL::Framebuffer::unbind();
  }
}

TEST(FadeOverlayGL, FadeFromTransparentChangesOnlyAlpha) {
  Items items;
  FadeOverlay overlay(items.c);
  FadeOverlay::Fade in(overlay, Color(0.2f, 0.4f, 0.6f, 1));
  FadeOverlay::Fade out(overlay, Color(0, 0, 0, 0));
  Sequencer seq(120);
  seq.add_action(in, 0, 2);
  seq.add_action(out, 4, 6);
  seq.tick(Kvt::Time::TimeDelta(0));
  expect_values(values(overlay.get_shader_data(), "color"), {0.2f, 0.4f, 0.6f, 0}, 1e-6f, "start");
  seq.tick(Kvt::Time::TimeDelta(500000));
  expect_values(values(overlay.get_shader_data(), "color"), {0.2f, 0.4f, 0.6f, 0.5f}, 1e-6f, "half");
  // 1.5 s takes the sequence from beat 1 to beat 4, past the end of "in" and onto the start of
  // "out".
  seq.tick(Kvt::Time::TimeDelta(1500000));
  expect_values(values(overlay.get_shader_data(), "color"), {0.2f, 0.4f, 0.6f, 1}, 1e-6f, "out start");
  // To transparent keeps the colour and fades alpha alone.
  seq.tick(Kvt::Time::TimeDelta(500000));
  // "out" targets transparent black, yet the expected rgb stays (0.2, 0.4, 0.6) while only alpha
  // falls.
  expect_values(values(overlay.get_shader_data(), "color"), {0.2f, 0.4f, 0.6f, 0.5f}, 1e-6f, "out half");
  seq.tick(Kvt::Time::TimeDelta(500000));
  expect_values(values(overlay.get_shader_data(), "color"), {0.2f, 0.4f, 0.6f, 0}, 1e-6f, "out");
}

// Each effect throws key_error when built over a collection holding none of its items.
TEST(EffectsGL, MissingItems) {
  Kvt::DataFile::Collection empty;
  EXPECT_THROW(Plasma p(empty), Kvt::key_error);
  EXPECT_THROW(Twister t(empty), Kvt::key_error);
  EXPECT_THROW(FadeOverlay f(empty), Kvt::key_error);
}

} // namespace
