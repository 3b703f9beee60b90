// The background through what it hands its shader and what it draws.

#include "demo/background.h"
#include "demo/sequencer.h"

#include "gl/objects/framebuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"

#include "../gl/common/glenvironment.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using DemoTest::values;

// Holds the three items Background looks up on construction; MissingItems shows that without them
// construction throws key_error. Each program fills with one solid colour, blue for noise and
// green for stars, so a single pixel tells which one drew.
struct Items {
  Kvt::DataFile::Collection c;
  Items() {
    c.add("effect2d.mesh", DemoTest::quad());
    c.add("noise.glsl", DemoTest::fill_program("vec4(0.0, 0.0, 1.0, 1.0)"));
    c.add("stars.glsl", DemoTest::fill_program("vec4(0.0, 1.0, 0.0, 1.0)"));
  }
};

// Each noise byte is the low byte of successive outputs of the generator seeded with 1, checked
// over all 65536 bytes.
TEST(BackgroundGL, NoiseIsTheMinimalStandardGenerator) {
  std::vector<unsigned char> bytes(65536);
  Background::make_noise(bytes.data(), static_cast<unsigned>(bytes.size()));
  EXPECT_EQ(bytes[0], 0x8F);
  EXPECT_EQ(bytes[1], 0xE2);
  EXPECT_EQ(bytes[2], 0x46);
  // The standard library's minstd_rand is the same generator.
  std::minstd_rand oracle(1);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(bytes[i], static_cast<unsigned char>(oracle() & 0xFF)) << i;

  // And the texture holds them, layer by layer and row by row.
  Items items;
  Kvt::GL::RenderTarget target(960, 540, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  Kvt::GL::View view(target.get_framebuffer());
  Background bg(items.c, view);
  const Kvt::GL::Texture2DArray &noise = bg.get_noise_texture();
  std::vector<unsigned char> read(65536);
  glBindTexture(GL_TEXTURE_2D_ARRAY, noise.get_id());
  // A pack alignment of 1 stops row padding, so the red channel reads back as exactly the bytes
  // that were generated.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RED, GL_UNSIGNED_BYTE, read.data());
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  EXPECT_EQ(read, bytes);
}

TEST(BackgroundGL, ChangesAndTime) {
  Items items;
  Kvt::GL::RenderTarget target(960, 540, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  Kvt::GL::View view(target.get_framebuffer());
  Background bg(items.c, view);
  const Kvt::GL::ProgramData &d = bg.get_shader_data();
  EXPECT_EQ(values(d, "scale"), (std::vector<float>{2, 2}));
  EXPECT_EQ(values(d, "color1"), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(values(d, "color2"), (std::vector<float>{0.03f, 0.03f, 0.03f, 1}));
  EXPECT_EQ(values(d, "aspect"), (std::vector<float>{1}));
  EXPECT_EQ(bg.get_program(), nullptr);

  // The empty name gives a change with no program, which leaves the background drawing nothing
  // once that change ends.
  Background::Change off(bg, "");
  Background::Change stars(bg, "stars.glsl");
  // The program is built with the change, before the show plays: a name the
  // collection lacks fails here, not at the change's end.
  EXPECT_THROW(Background::Change(bg, "missing.glsl"), Kvt::key_error);
  EXPECT_EQ(off.get_program(), nullptr);
  EXPECT_NE(stars.get_program(), nullptr);
  Sequencer seq(120);
  seq.add_static_action(bg);
  seq.add_action(off, 10, 12);
  seq.add_action(stars, 20, 24);
  seq.add_action(off, 30, 31);

  // What the background draws now: 'n'oise, 's'tars or nothing ('-').
  auto drawn = [&]() {
    target.get_framebuffer().bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    {
      Kvt::GL::Renderer renderer;
      bg.render(renderer, Kvt::GL::Tag());
    }
    auto px = DemoTest::pixel(100, 100);
    Kvt::GL::Framebuffer::unbind();
    // Blue means noise and green means stars; the black clear colour left in place means nothing
    // was drawn.
    return px[2] == 255 ? 'n' : px[1] == 255 ? 's' : '-';
  };
  auto time = [&]() { return values(bg.get_shader_data(), "time")[0]; };
  // Moves the sequencer to an absolute beat by scaling the gap from the current beat by 500000 per
  // beat.
  auto to = [&](float beat) { seq.tick(Kvt::Time::TimeDelta(static_cast<std::int64_t>((beat - seq.get_beat()) * 500000))); };

  seq.tick(Kvt::Time::TimeDelta(0));
  EXPECT_EQ(drawn(), '-');
  // During a change's span the background draws noise, and at its end it switches to the change's
  // program.
  to(10);
  // Its start sets the time at once, though the background ticked before it.
  EXPECT_EQ(drawn(), 'n');
  EXPECT_EQ(time(), 0);
  to(11);
  EXPECT_EQ(time(), 1);
  to(12);
  EXPECT_EQ(drawn(), '-');
  EXPECT_EQ(bg.get_time_base(), 10);
  to(13);
  // The time is the beat minus the time base: 13 - 10 = 3.
  EXPECT_EQ(time(), 3);
  to(20);
  EXPECT_EQ(drawn(), 'n');
  EXPECT_EQ(time(), 0);
  // The change's end resets the time base to 24, so the stars program starts at time 0.
  to(24);
  EXPECT_EQ(drawn(), 's');
  EXPECT_EQ(time(), 0) << "the named program starts at time 0";
  to(25);
  EXPECT_EQ(time(), 1);
  EXPECT_EQ(drawn(), 's');
  EXPECT_EQ(bg.get_program(), stars.get_program());
  to(31);
  EXPECT_EQ(drawn(), '-');
}

TEST(BackgroundGL, MissingItems) {
  Kvt::DataFile::Collection empty;
  Kvt::GL::RenderTarget target(8, 8, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  Kvt::GL::View view(target.get_framebuffer());
  EXPECT_THROW(Background bg(empty, view), Kvt::key_error);
}

} // namespace
