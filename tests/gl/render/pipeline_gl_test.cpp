// Pipelines: pass order and the renderables taking part in each pass, the
// targets made as post-processors and multisampling need them, the order in
// which post-processors read and write, drawing straight into the current
// framebuffer without targets, multisampled edges reaching the output with
// and without a post-processor, the hook called between a frame's steps,
// and pipelines built from templates.

#include "gl/render/pipeline.h"

#include "core/except.h"
#include "gl/objects/framebuffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/objects/renderbuffer.h"
#include "gl/objects/rendertarget.h"
#include "gl/objects/texture2d.h"
#include "gl/objects/texturing.h"
#include "gl/platform/blend.h"
#include "gl/platform/depthtest.h"
#include "gl/platform/except.h"
#include "gl/programs/program.h"
#include "gl/programs/programbuilder.h"
#include "gl/programs/programdata.h"
#include "gl/programs/standardfeatures.h"
#include "gl/render/camera.h"
#include "gl/render/lighting.h"
#include "gl/render/pipelinebuilder.h"
#include "gl/render/pipelinetemplate.h"
#include "gl/render/postprocessor.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"

#include "../common/glenvironment.h"
#include "render_helpers.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;

// This is the shared log written by Recorder, NotingPost, note_step and stop_step. Each test
// clears it before the part it checks.
std::vector<std::string> journal;

// Maps the tags used here back to their names. The empty tag prints as "main" and any other as
// "?".
std::string tag_name(Tag t) {
  for (const char *n : {"", "a", "b", "c"})
    if (Tag(n) == t)
      return *n ? n : "main";
  return "?";
}

// Writes what it is asked to do into the journal.
class Recorder : public Renderable {
public:
  explicit Recorder(const std::string &n) : name(n) {}
  std::string name;
  void setup_frame(Renderer &) override { journal.push_back("setup " + name); }
  void finish_frame() override { journal.push_back("finish " + name); }
  // The entry notes whether a depth test or blend is bound at the moment of drawing. That shows
  // which pass state the pipeline applied.
  void render(Renderer &, Tag tag) const override {
    journal.push_back(name + "@" + tag_name(tag) + (DepthTest::current() ? " depth" : "") +
                      (Blend::current() ? " blend" : ""));
  }
};

// The passes run in the order a, b, c. "every" goes to all passes and is then narrowed to a.
// "later" goes to c and is then widened to all passes.
TEST(PipelineGLTest, PassesAndTheirRenderables) {
  journal.clear();
  Pipeline pipeline(64, 64);
  Recorder own("own"), every("every"), only_b("only_b"), later("later");
  DepthTest depth(LESS, true);
  pipeline.add_pass("a", &own).set_depth_test(&depth);
  pipeline.add_pass("b").set_blend(&Blend::alpha());
  pipeline.add_pass("c");
  pipeline.add_renderable(every);
  pipeline.add_renderable_for_pass(only_b, "b");
  pipeline.add_renderable_for_pass(later, "c");
  // Registered for every pass, then narrowed to one; and the other way.
  pipeline.add_renderable_for_pass(every, "a");
  pipeline.add_renderable(later);

  Renderer renderer;
  // A single non-main tag draws nothing.
  pipeline.render(renderer, Tag("a"));
  EXPECT_TRUE(journal.empty()) << "a pipeline renders only as a whole frame";

  pipeline.setup_frame(renderer);
  pipeline.render(renderer, Tag());
  pipeline.finish_frame();
  // Setup and finish reach each renderable once, in the order they were first registered. Within a
  // pass, the pass's own renderable draws before the others.
  std::vector<std::string> want = {
      "setup own",      "setup every",    "setup only_b", "setup later",
      "own@a depth",    "every@a depth",  "later@a depth", "only_b@b blend",
      "later@b blend",  "later@c",        "finish own",   "finish every",
      "finish only_b",  "finish later",
  };
  EXPECT_EQ(journal, want);
  // Nothing was drawn into targets: there are none.
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_EQ(pipeline.get_target(i), nullptr) << i;

  journal.clear();
  pipeline.remove_renderable(every);
  // Removing a second time has no further effect. "every" is gone from every pass.
  pipeline.remove_renderable(every);
  pipeline.render(renderer, Tag());
  EXPECT_EQ(journal, (std::vector<std::string>{"own@a depth", "later@a depth", "only_b@b blend", "later@b blend",
                                               "later@c"}));
  // Unbinds the depth test and blend that the passes left bound, so later tests don't inherit
  // them.
  DepthTest::unbind();
  Blend::unbind();
}

// Sees the camera of the renderer that draws it.
class CameraProbe : public Renderable {
public:
  mutable const Camera *seen = nullptr;
  void render(Renderer &renderer, Tag) const override { seen = renderer.get_camera(); }
};

// render() with no arguments runs setup, draw and finish itself. Its renderer uses the pipeline's
// camera.
TEST(PipelineGLTest, WholeFrameOnItsOwn) {
  journal.clear();
  Pipeline pipeline(8, 8);
  Recorder own("own");
  CameraProbe probe;
  Camera camera;
  pipeline.set_camera(&camera);
  pipeline.add_pass(Tag(), &own);
  pipeline.add_renderable(probe);
  pipeline.render();
  EXPECT_EQ(journal, (std::vector<std::string>{"setup own", "own@main", "finish own"}));
  EXPECT_EQ(probe.seen, &camera);
}

// Notes what it read and where it wrote.
class RecordingPost : public PostProcessor {
public:
  const Texture2D *read = nullptr;
  const Texture2D *read_depth = nullptr;
  const Framebuffer *written = nullptr;
  void render(Renderer &, const Texture2D &color, const Texture2D &depth) override {
    read = &color;
    read_depth = &depth;
    written = Framebuffer::current();
  }
};

// Post-processors alternate between targets: post i reads target i & 1 and writes target 1 - (i &
// 1). The last one writes to the framebuffer bound when the frame began. With 3 posts: t0 to t1,
// t1 to t0, then t0 to output.
TEST(PipelineGLTest, PostProcessorsReadAndWriteInTurn) {
  RenderTarget output(32, 32, (RenderTargetFormat(RENDER_COLOR), RGBA8));
  for (unsigned n = 1; n <= 3; ++n) {
    Pipeline pipeline(32, 32);
    std::vector<std::unique_ptr<RecordingPost>> posts;
    for (unsigned i = 0; i < n; ++i) {
      posts.push_back(std::make_unique<RecordingPost>());
      pipeline.add_postprocessor(*posts.back());
    }
    ASSERT_NE(pipeline.get_target(0), nullptr);
    // Target 1 is made only when two or more posts need somewhere to write between them. Target 2,
    // for multisampling, is absent here.
    EXPECT_EQ(pipeline.get_target(1) != nullptr, n >= 2) << n;
    EXPECT_EQ(pipeline.get_target(2), nullptr);
    output.get_framebuffer().bind();
    Renderer renderer;
    pipeline.render(renderer, Tag());
    for (unsigned i = 0; i < n; ++i) {
      const RenderTarget *source = pipeline.get_target(i & 1);
      EXPECT_EQ(posts[i]->read, &source->get_target_texture(RENDER_COLOR)) << n << " post " << i;
      EXPECT_EQ(posts[i]->read_depth, &source->get_target_texture(RENDER_DEPTH)) << n << " post " << i;
      const Framebuffer *dest = i + 1 < n ? &pipeline.get_target(1 - (i & 1))->get_framebuffer()
                                          : &output.get_framebuffer();
      EXPECT_EQ(posts[i]->written, dest) << n << " post " << i;
    }
    // The output framebuffer is bound again after the frame.
    EXPECT_EQ(Framebuffer::current(), &output.get_framebuffer());
  }
  Framebuffer::unbind();
}

// Notes its turn in the journal; the post-processors' turns as well.
void note_step() { journal.push_back("step"); }

class NotingPost : public PostProcessor {
public:
  explicit NotingPost(const std::string &n) : name(n) {}
  std::string name;
  void render(Renderer &, const Texture2D &, const Texture2D &) override { journal.push_back(name); }
};

struct Stop {};
// Logs and then throws, so the test can check that a throwing hook ends the frame.
void stop_step() {
  journal.push_back("stop");
  throw Stop();
}

// The hook runs between consecutive steps, whether passes or post-processors, and never before the
// first or after the last.
TEST(PipelineGLTest, BetweenStepsHookRunsBetweenPassesAndPostProcessors) {
  RenderTarget output(16, 16, (RenderTargetFormat(RENDER_COLOR), RGBA8));
  Recorder one("one"), two("two");
  NotingPost first("post1"), second("post2");
  Renderer renderer;
  struct Case {
    unsigned posts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {0, {"one@a", "step", "two@b"}},
      {1, {"one@a", "step", "two@b", "step", "post1"}},
      {2, {"one@a", "step", "two@b", "step", "post1", "step", "post2"}},
  };
  for (const Case &c : cases) {
    Pipeline pipeline(16, 16);
    pipeline.add_pass("a", &one);
    pipeline.add_pass("b", &two);
    if (c.posts >= 1)
      pipeline.add_postprocessor(first);
    if (c.posts >= 2)
      pipeline.add_postprocessor(second);
    output.get_framebuffer().bind();

    journal.clear();
    pipeline.render(renderer, Tag());
    // Without a hook, the expected journal is the same list minus the step entries.
    std::vector<std::string> without;
    for (const std::string &e : c.want)
      if (e != "step")
        without.push_back(e);
    EXPECT_EQ(journal, without)
        << c.posts << " post-processors, no hook";

    Pipeline::set_between_steps(note_step);
    EXPECT_EQ(Pipeline::get_between_steps(), &note_step);
    journal.clear();
    pipeline.render(renderer, Tag());
    Pipeline::set_between_steps(nullptr);
    EXPECT_EQ(journal, c.want) << c.posts << " post-processors";
  }

  // One pass alone has nothing between.
  Pipeline single(16, 16);
  single.add_pass("a", &one);
  Pipeline::set_between_steps(note_step);
  journal.clear();
  single.render(renderer, Tag());
  // A single pass with no post-processors has no gap, so the hook never runs.
  EXPECT_EQ(journal, (std::vector<std::string>{"one@a"}));

  // What the hook throws ends the frame there.
  Pipeline stopped(16, 16);
  stopped.add_pass("a", &one);
  stopped.add_pass("b", &two);
  stopped.add_postprocessor(first);
  Pipeline::set_between_steps(stop_step);
  journal.clear();
  EXPECT_THROW(stopped.render(renderer, Tag()), Stop);
  Pipeline::set_between_steps(nullptr);
  // The hook throws after pass a, so pass b and post1 never run.
  EXPECT_EQ(journal, (std::vector<std::string>{"one@a", "stop"}));
  Framebuffer::unbind();
  DepthTest::unbind();
  Blend::unbind();
}

// The third constructor argument makes colour targets RGB16F, and set_hdr(false) remakes them as
// RGB8. Without a post-processor, no target exists even so.
TEST(PipelineGLTest, TargetsFollowFormatAndSamples) {
  Pipeline pipeline(16, 8, true);
  EXPECT_EQ(pipeline.get_target(0), nullptr);
  RecordingPost post;
  pipeline.add_postprocessor(post);
  ASSERT_NE(pipeline.get_target(0), nullptr);
  EXPECT_EQ(pipeline.get_target(0)->get_width(), 16u);
  EXPECT_EQ(pipeline.get_target(0)->get_height(), 8u);
  EXPECT_EQ(pipeline.get_target(0)->get_target_texture(RENDER_COLOR).get_format(), RGB16F);
  pipeline.set_hdr(false);
  EXPECT_EQ(pipeline.get_target(0)->get_target_texture(RENDER_COLOR).get_format(), RGB8);
  // Target 2 exists only while the sample count is above 0. Going back to 0 removes it but keeps
  // target 0, which the post-processor needs.
  pipeline.set_multisample(4);
  ASSERT_NE(pipeline.get_target(2), nullptr);
  EXPECT_EQ(pipeline.get_target(2)->get_samples(), 4u);
  pipeline.set_multisample(0);
  EXPECT_EQ(pipeline.get_target(2), nullptr);
  EXPECT_NE(pipeline.get_target(0), nullptr);
  // A count the context can't make is refused and the old one stays.
  EXPECT_ANY_THROW(pipeline.set_multisample(Renderbuffer::get_max_samples() * 4 + 4));
  EXPECT_EQ(pipeline.get_multisample(), 0u);
  EXPECT_EQ(pipeline.get_target(2), nullptr);
}

// A white triangle over the lower right half of clip space, below the
// diagonal from (-1, -1) to (1, 1).
class Triangle : public Renderable {
public:
  Mesh mesh{VERTEX2};
  Program program{ProgramBuilder::StandardFeatures(true)};
  Triangle() {
    MeshBuilder builder(mesh);
    builder.begin(TRIANGLES);
    builder.vertex(-1, -1);
    builder.vertex(1, -1);
    builder.vertex(1, 1);
    builder.end();
  }
  void render(Renderer &renderer, Tag tag) const override {
    // It draws only in the main pass.
    if (tag != Tag())
      return;
    // The push and pop keep the program set here from outlasting this draw.
    renderer.push_state();
    renderer.set_shader_program(&program);
    mesh.draw(renderer);
    renderer.pop_state();
  }
};

// Keeps only the red byte of each RGBA pixel, with rows from the bottom up.
std::vector<unsigned char> read_red(unsigned w, unsigned h) {
  std::vector<unsigned char> rgba(w * h * 4), red;
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    red.push_back(rgba[i]);
  return red;
}

// The output is cleared to blue first. Without targets the pass draws straight into the bound
// framebuffer and does not clear it.
TEST(PipelineGLTest, WithoutTargetsPassesDrawUnclearedIntoTheCurrentFramebuffer) {
  RenderTarget output(32, 32, (RenderTargetFormat(RENDER_COLOR), RGBA8));
  output.get_framebuffer().bind();
  glClearColor(0, 0, 1, 1);
  output.get_framebuffer().clear(COLOR_BUFFER_BIT);
  Triangle triangle;
  Pipeline pipeline(32, 32);
  pipeline.add_pass(Tag(), &triangle);
  {
    Renderer renderer;
    pipeline.render(renderer, Tag());
    renderer.end();
  }
  unsigned char below[4], above[4];
  // Pixel (28, 4) lies below the diagonal, inside the triangle. Pixel (4, 28) lies above it.
  glReadPixels(28, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, below);
  glReadPixels(4, 28, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, above);
  // The plain standard shader draws white.
  EXPECT_EQ(below[0], 255);
  EXPECT_EQ(below[1], 255);
  // The clear colour stays where nothing was drawn.
  EXPECT_EQ(above[0], 0);
  EXPECT_EQ(above[1], 0);
  EXPECT_EQ(above[2], 255);
  EXPECT_EQ(pipeline.get_target(0), nullptr);
  Framebuffer::unbind();
}

// Draws its input unchanged.
class PassThrough : public PostProcessor {
public:
  // The vertex shader maps the quad's clip coordinates of -1 to 1 onto texture coordinates of 0 to
  // 1.
  Program program{"varying vec2 texcoord;\n"
                  "void main() { gl_Position = gl_Vertex; texcoord = gl_Vertex.xy*0.5+0.5; }\n",
                  "uniform sampler2D source;\n"
                  "varying vec2 texcoord;\n"
                  "void main() { gl_FragColor = texture2D(source, texcoord); }\n"};
  ProgramData data;
  Texturing texturing;
  // The sampler reads unit 0, where render attaches the colour texture.
  PassThrough() { data.uniform("source", 0); }
  void render(Renderer &renderer, const Texture2D &color, const Texture2D &) override {
    texturing.attach(0, color);
    RenderScope scope(renderer);
    renderer.set_shader_program(&program, &data);
    renderer.set_texturing(&texturing);
    get_fullscreen_quad().draw(renderer);
  }
};

// Pixels of the output strictly between the clear colour and the
// triangle's, which only multisampling makes along the diagonal.
unsigned edge_pixels(unsigned samples, bool post) {
  const unsigned size = 32;
  RenderTarget output(size, size, (RenderTargetFormat(RENDER_COLOR), RGBA8));
  output.get_framebuffer().bind();
  glClearColor(0, 0, 0, 1);
  output.get_framebuffer().clear(COLOR_BUFFER_BIT);
  Triangle triangle;
  // The pipeline takes its size from the output's 32 by 32 framebuffer.
  Pipeline pipeline(output.get_framebuffer());
  pipeline.set_multisample(samples);
  PassThrough pass_through;
  if (post)
    pipeline.add_postprocessor(pass_through);
  pipeline.add_pass(Tag(), &triangle);
  {
    Renderer renderer;
    pipeline.render(renderer, Tag());
    renderer.end();
  }
  EXPECT_EQ(Framebuffer::current(), &output.get_framebuffer());
  std::vector<unsigned char> red = read_red(size, size);
  Framebuffer::unbind();
  unsigned between = 0, lit = 0;
  for (unsigned char r : red) {
    // Red from 21 to 234 counts as partial coverage, and 235 or more as lit. The margins absorb
    // rounding.
    between += r > 20 && r < 235;
    lit += r >= 235;
  }
  // About half the picture is the triangle, whatever path it took.
  EXPECT_GT(lit, size * size / 2 - 2 * size) << samples << " samples, post " << post;
  EXPECT_LT(lit, size * size / 2 + 2 * size) << samples << " samples, post " << post;
  return between;
}

TEST(PipelineGLTest, MultisampledEdgesReachTheOutput) {
  ASSERT_GE(Renderbuffer::get_max_samples(), 4u);
  // Without samples no pixel is partial. With 4 samples at least 16 of the roughly 32 diagonal
  // pixels must be.
  EXPECT_EQ(edge_pixels(0, true), 0u);
  EXPECT_GE(edge_pixels(4, true), 16u);
  // Without a post-processor the resolved picture is copied to the output.
  EXPECT_GE(edge_pixels(4, false), 16u);
}

TEST(PipelineGLTest, BuiltFromTemplates) {
  KvtTest::FixtureResources res;
  const PipelineTemplate &stages = res.get<PipelineTemplate>("stages.pipe");
  PipelineBuilder builder(stages);
  Recorder scene("scene");
  // Binding a name the template lacks throws key_error.
  EXPECT_THROW(builder.set_renderable("nothing", scene), Kvt::key_error);
  builder.set_renderable("scene", scene);
  std::unique_ptr<Pipeline> pipeline(builder.build(64, 32));
  EXPECT_TRUE(pipeline->get_hdr());
  EXPECT_EQ(pipeline->get_multisample(), 4u);
  ASSERT_NE(pipeline->get_target(2), nullptr);
  // The "hud" pass has no renderable and is left out.
  ASSERT_EQ(pipeline->get_passes().size(), 3u);
  auto pass = pipeline->get_passes().begin();
  EXPECT_EQ(pass->get_tag(), Tag());
  EXPECT_EQ(pass->get_renderable(), &scene);
  EXPECT_EQ(pass->get_blend(), &Blend::alpha());
  EXPECT_EQ(pass->get_depth_test(), &DepthTest::lequal());
  EXPECT_EQ(pass->get_lighting(), &res.get<Lighting>("sun.lightn"));
  EXPECT_EQ(pass->get_clipping(), nullptr);
  ++pass;
  EXPECT_EQ(pass->get_tag(), Tag("glow"));
  // For this pass the pipeline uses the blend and lighting objects held by the template's second
  // pass entry.
  EXPECT_EQ(pass->get_blend(), stages.get_passes()[1].blend.get());
  EXPECT_EQ(pass->get_lighting(), stages.get_passes()[1].lighting.get());
  ++pass;
  EXPECT_EQ(pass->get_tag(), Tag("plain"));
  EXPECT_EQ(pipeline->get_n_postprocessors(), 3u);
  // Three post-processors need target 1 to alternate with target 0.
  EXPECT_NE(pipeline->get_target(1), nullptr);

  // Sized after a view, through its own notion of its size.
  struct WideView : View {
    // build(View) takes its size from these overrides: 40 by 20.
    unsigned get_width() const override { return 40; }
    unsigned get_height() const override { return 20; }
  } view;
  std::unique_ptr<Pipeline> viewed(builder.build(view));
  EXPECT_EQ(viewed->get_width(), 40u);
  EXPECT_EQ(viewed->get_height(), 20u);
  EXPECT_EQ(viewed->get_target(0)->get_width(), 40u);
  RenderTarget sized(24, 12, (RenderTargetFormat(RENDER_COLOR), RGBA8));
  // build(Framebuffer) takes its size from the framebuffer: 24 by 12.
  std::unique_ptr<Pipeline> framed(builder.build(sized.get_framebuffer()));
  EXPECT_EQ(framed->get_width(), 24u);
  EXPECT_EQ(framed->get_height(), 12u);

  // 4 samples are there; 8 are not.
  std::unique_ptr<Pipeline> four(PipelineBuilder(res.get<PipelineTemplate>("ms4.pipe")).build(16, 16));
  EXPECT_EQ(four->get_multisample(), 4u);
  EXPECT_TRUE(four->get_passes().empty());
  // This runs only when the context can't make 8 samples. Building into an existing pipeline
  // throws invalid_operation. The pipeline is left with hdr on but with no passes and 0 samples.
  if (Renderbuffer::get_max_samples() < 8) {
    Pipeline target(16, 16);
    PipelineBuilder eight(res.get<PipelineTemplate>("ms8.pipe"));
    eight.set_renderable("scene", scene);
    try {
      eight.build(target);
      FAIL() << "built";
    } catch (const invalid_operation &e) {
      EXPECT_STREQ(e.what(), "PipelineBuilder::build");
    }
    EXPECT_TRUE(target.get_hdr());
    EXPECT_TRUE(target.get_passes().empty());
    EXPECT_EQ(target.get_multisample(), 0u);
    // build(w, h) fails the same way. The unique_ptr would free a pipeline if one were returned.
    EXPECT_THROW(std::unique_ptr<Pipeline>(eight.build(16, 16)), invalid_operation);
  }
}

} // namespace
