// The hologram through the uniforms it sets, its targets, its flicker, its
// idleness without content or alpha, and the frames it draws with content.

#include "demo/hologram.h"

#include "core/except.h"
#include "gl/objects/framebuffer.h"
#include "gl/platform/except.h"
#include "gl/render/pipeline.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"

#include "../gl/common/glenvironment.h"
#include "../gl/common/glrecorder.h"
#include "effects_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

  // Before beat 0 the generator runs on the negative sixteenth's magnitude
  // and negates each draw, so a fade in never dips there. Seeded the
  // library's way (the two's complement taken modulo 2^31 - 1), these
  // sixteenths would dip at once, down to 0.
  for (int sixteenth : {-2, -5, -7, -9, -12}) {
    const float beat = static_cast<float>(sixteenth) / 16;
    EXPECT_EQ(Hologram::Fade::flicker(0.25f, 1, beat, 0, 0), 0.25f) << "sixteenth " << sixteenth;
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

// A content pipeline template read from text.
Kvt::GL::PipelineTemplate *pipeline_template(const std::string &text) {
  auto *t = new Kvt::GL::PipelineTemplate;
  Kvt::IO::Memory in(text.data(), unsigned(text.size()));
  Kvt::DataFile::Parser parser(in, "hologram.pipe");
  Kvt::GL::PipelineTemplate::Loader(*t).load(parser);
  return t;
}

// The show's form of the template, multisampled so that a content pipeline
// holds GL objects of its own.
const char content_pipe[] = "multisample 0 4;\npass \"3d\" \"content\"\n{\n  depth_test \"lequal\";\n};\n";

// Fills what it is drawn into with red and counts what the hologram asks
// of it.
struct Content : Kvt::GL::Renderable {
  std::unique_ptr<Kvt::GL::Mesh> mesh{DemoTest::quad()};
  std::unique_ptr<Kvt::GL::Program> program{DemoTest::fill_program("vec4(1.0, 0.0, 0.0, 1.0)")};
  int setups = 0;
  mutable int renders = 0;
  int finishes = 0;
  mutable std::vector<Kvt::GL::Tag> tags;

  void setup_frame(Kvt::GL::Renderer &) override { ++setups; }
  void finish_frame() override { ++finishes; }
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override {
    ++renders;
    tags.push_back(tag);
    renderer.push_state();
    renderer.set_shader_program(program.get());
    mesh->draw(renderer);
    renderer.pop_state();
  }
  int calls() const { return setups + renders + finishes; }
};

// The GL calls that bind or draw, beyond the GL 1.1 ones the recorder wraps.
void hook_binds_and_draws() {
  using namespace Kvt::GL;
  KVT_GL_HOOK(EXT_framebuffer_object, glBindFramebuffer);
  KVT_GL_HOOK(EXT_framebuffer_object, glBindRenderbuffer);
  KVT_GL_HOOK(EXT_framebuffer_blit, glBlitFramebuffer);
  KVT_GL_HOOK(ARB_direct_state_access, glBlitNamedFramebuffer);
  KVT_GL_HOOK(ARB_direct_state_access, glBindTextureUnit);
  KVT_GL_HOOK(ARB_shader_objects, glUseProgram);
  KVT_GL_HOOK(ARB_multitexture, glActiveTexture);
  KVT_GL_HOOK(ARB_vertex_array_object, glBindVertexArray);
  KVT_GL_HOOK(ARB_vertex_buffer_object, glBindBuffer);
  KVT_GL_HOOK(EXT_draw_range_elements, glDrawRangeElements);
}

unsigned draws(const KvtTest::GLRecorder &rec) {
  unsigned n = 0;
  for (const std::string &name : rec.names())
    n += name.compare(0, 6, "glDraw") == 0 && name != "glDrawBuffer" && name != "glDrawBuffers";
  return n;
}

// One frame of the hologram as a pipeline gives it: set up, drawn into the
// output, finished.
void frame(Hologram &h, Kvt::GL::Framebuffer &output) {
  Kvt::GL::Renderer renderer;
  h.setup_frame(renderer);
  output.bind();
  h.render(renderer, Kvt::GL::Tag());
  h.finish_frame();
  renderer.end();
}

// The GL calls of one frame, the renderer's own set-up and tear-down left out.
std::string frame_calls(Hologram &h) {
  Kvt::GL::Renderer renderer;
  KvtTest::Recording recording;
  h.setup_frame(renderer);
  h.render(renderer, Kvt::GL::Tag());
  h.finish_frame();
  return KvtTest::GLRecorder::get().text();
}

// The pixel in the middle of a framebuffer.
std::array<unsigned char, 4> middle(const Kvt::GL::Framebuffer &fb) {
  const Kvt::GL::Framebuffer *old = Kvt::GL::Framebuffer::current();
  fb.bind();
  auto px = DemoTest::pixel(int(fb.get_width() / 2), int(fb.get_height() / 2));
  old->bind();
  return px;
}

TEST(HologramGL, WithContentDrawsOnlyWithAlpha) {
  hook_binds_and_draws();
  KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  Items items;
  items.c.add("hologram.pipe", pipeline_template(content_pipe));
  SizedView view(64, 64);
  Hologram h(items.c, view);
  Content content;
  h.set_content(content);
  ASSERT_NE(h.get_content_pipeline(), nullptr);
  EXPECT_EQ(h.get_content_pipeline()->get_passes().size(), 1u);
  Kvt::GL::RenderTarget output(16, 16, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  output.get_framebuffer().bind();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  // Alpha 0: not one GL call, and the content is not asked for anything.
  EXPECT_EQ(frame_calls(h), "") << "at alpha 0";
  EXPECT_EQ(content.calls(), 0);
  EXPECT_EQ(Kvt::GL::Framebuffer::current(), &output.get_framebuffer());
  EXPECT_EQ(middle(output.get_framebuffer())[1], 0);

  // Alpha above 0: the content in its pass into the content target, the
  // mask drawn from it, and the hologram over the output.
  h.set_alpha(0.5f);
  {
    KvtTest::Recording recording;
    frame(h, output.get_framebuffer());
    EXPECT_GE(draws(rec), 3u) << rec.text();
    EXPECT_GT(rec.count("glBindFramebuffer"), 0u) << rec.text();
  }
  EXPECT_EQ(content.setups, 1);
  EXPECT_EQ(content.renders, 1);
  EXPECT_EQ(content.finishes, 1);
  EXPECT_EQ(content.tags, (std::vector<Kvt::GL::Tag>{Kvt::GL::Tag("3d")}));
  auto drawn = middle(h.get_content_target().get_framebuffer());
  EXPECT_EQ(drawn[0], 255);
  EXPECT_EQ(drawn[1], 0);
  EXPECT_EQ(middle(h.get_mask_target().get_framebuffer())[0], 255);
  auto shown = middle(output.get_framebuffer());
  EXPECT_EQ(shown[1], 255);
  EXPECT_EQ(shown[2], 255);

  // Back to 0: idle again.
  h.set_alpha(0);
  EXPECT_EQ(frame_calls(h), "") << "at alpha 0 again";
  EXPECT_EQ(content.calls(), 3);
  Kvt::GL::Framebuffer::unbind();
}

TEST(HologramGL, FailedContentLeavesNone) {
  Items items;
  // The template is taken through the fallback, so that each case can put
  // its own in place of the working one.
  items.c.add_type<Kvt::GL::PipelineTemplate>().suffix(".pipe");
  Kvt::DataFile::Collection working;
  working.add_type<Kvt::GL::PipelineTemplate>().suffix(".pipe");
  working.add("hologram.pipe", pipeline_template(content_pipe));
  SizedView view(32, 32);
  Hologram h(items.c, view);
  h.set_alpha(1);
  Content content;
  Kvt::GL::RenderTarget output(8, 8, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));

  struct Case {
    const char *name;
    const char *pipe; // null: no template at all
    std::function<void(Hologram &, Content &)> fails;
  };
  auto key_error = [](Hologram &hh, Content &c) { EXPECT_THROW(hh.set_content(c), Kvt::key_error); };
  const Case cases[] = {
      {"missing template", nullptr, key_error},
      {"no pass for the content", "pass \"3d\" \"scene\" { };\n", key_error},
      {"more samples than the context has", "multisample 64;\npass \"3d\" \"content\" { };\n",
       [](Hologram &hh, Content &c) { EXPECT_THROW(hh.set_content(c), Kvt::GL::invalid_operation); }},
  };
  for (const Case &k : cases) {
    items.c.set_fallback(&working);
    h.set_content(content);
    const Kvt::GL::Pipeline *old = h.get_content_pipeline();
    ASSERT_NE(old, nullptr) << k.name;
    ASSERT_NE(old->get_target(2), nullptr) << k.name;
    unsigned old_fb = old->get_target(2)->get_framebuffer().get_id();
    ASSERT_TRUE(Kvt::GL::glIsFramebuffer(old_fb)) << k.name;

    Kvt::DataFile::Collection failing;
    failing.add_type<Kvt::GL::PipelineTemplate>().suffix(".pipe");
    if (k.pipe)
      failing.add("hologram.pipe", pipeline_template(k.pipe));
    items.c.set_fallback(&failing);
    k.fails(h, content);
    // The old pipeline went before the build, and nothing took its place.
    EXPECT_EQ(h.get_content_pipeline(), nullptr) << k.name;
    EXPECT_FALSE(Kvt::GL::glIsFramebuffer(old_fb)) << k.name;

    // Without content again: nothing drawn and the content left alone,
    // whatever the alpha.
    output.get_framebuffer().bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    int before = content.calls();
    frame(h, output.get_framebuffer());
    EXPECT_EQ(content.calls(), before) << k.name;
    EXPECT_EQ(middle(output.get_framebuffer())[1], 0) << k.name;
  }
  // Content set again works as at first.
  items.c.set_fallback(&working);
  h.set_content(content);
  output.get_framebuffer().bind();
  frame(h, output.get_framebuffer());
  EXPECT_EQ(middle(output.get_framebuffer())[1], 255);
  Kvt::GL::Framebuffer::unbind();
}

// A prepared content is shown without building anything: no pipeline, and
// none of its targets. Content that was not prepared gets a pipeline of its
// own; preparing a shown content again shows it through the new pipeline.
TEST(HologramGL, PreparedContentBuildsNothingWhenShown) {
  using namespace Kvt::GL;
  KVT_GL_HOOK(EXT_framebuffer_object, glGenFramebuffers);
  KVT_GL_HOOK(EXT_framebuffer_object, glGenRenderbuffers);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateFramebuffers);
  KVT_GL_HOOK(ARB_direct_state_access, glCreateRenderbuffers);
  const char *making[] = {"glGenFramebuffers", "glGenRenderbuffers", "glCreateFramebuffers",
                          "glCreateRenderbuffers", "glGenTextures"};
  KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
  Items items;
  items.c.add("hologram.pipe", pipeline_template(content_pipe));
  SizedView view(32, 32);
  Hologram h(items.c, view);
  Content content, other;
  Kvt::GL::RenderTarget output(8, 8, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  h.set_alpha(1);

  auto made = [&] {
    unsigned n = 0;
    for (const char *name : making)
      n += rec.count(name);
    return n;
  };
  {
    KvtTest::Recording recording;
    h.prepare(content);
    EXPECT_GT(made(), 0u) << "the multisampled pipeline makes its target when prepared";
  }
  const Kvt::GL::Pipeline *prepared = h.get_prepared_pipeline(content);
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(h.get_prepared_pipeline(other), nullptr);
  {
    KvtTest::Recording recording;
    h.set_content(content);
    output.get_framebuffer().bind();
    frame(h, output.get_framebuffer());
    EXPECT_EQ(made(), 0u) << rec.text();
  }
  EXPECT_EQ(h.get_content_pipeline(), prepared);
  EXPECT_EQ(content.renders, 1);

  {
    KvtTest::Recording recording;
    h.set_content(other);
    EXPECT_GT(made(), 0u);
  }
  EXPECT_NE(h.get_content_pipeline(), nullptr);
  EXPECT_NE(h.get_content_pipeline(), prepared);
  EXPECT_EQ(h.get_prepared_pipeline(other), nullptr);

  // Back to the prepared one, and prepared again while shown.
  h.set_content(content);
  EXPECT_EQ(h.get_content_pipeline(), prepared);
  h.prepare(content);
  EXPECT_EQ(h.get_content_pipeline(), h.get_prepared_pipeline(content));
  output.get_framebuffer().bind();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  frame(h, output.get_framebuffer());
  EXPECT_EQ(content.renders, 2);
  EXPECT_EQ(middle(output.get_framebuffer())[1], 255);
  Kvt::GL::Framebuffer::unbind();
}

} // namespace
