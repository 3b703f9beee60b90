// Views on framebuffers: what rendering one clears and read back, how the
// content is called, and the aspect ratio given to cameras, also for a
// framebuffer without a size.

#include "gl/render/view.h"

#include "gl/objects/framebuffer.h"
#include "gl/objects/renderbuffer.h"
#include "gl/platform/bindable.h"
#include "gl/render/camera.h"
#include "gl/render/renderable.h"
#include "gl/render/renderer.h"

#include "../common/glenvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

using namespace Kvt::GL;

// One pixel's channels held as ints, so gtest prints failed comparisons as numbers and not as
// characters.
struct Rgba {
  int r, g, b, a;
};

// Reads a single RGBA pixel of fb, with rows counted from the bottom as glReadPixels counts them;
// px starts at zero, so a read that writes nothing yields black with alpha 0.
Rgba read_pixel(const Framebuffer &fb, int x, int y) {
  BindRestore<Framebuffer> bind(fb);
  unsigned char px[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return {px[0], px[1], px[2], px[3]};
}

// d starts at -1, outside the depth range 0 to 1, so a read that writes nothing cannot pass for a
// real depth.
float read_depth(const Framebuffer &fb, int x, int y) {
  BindRestore<Framebuffer> bind(fb);
  float d = -1;
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
  return d;
}

// A framebuffer of 16 x 8 pixels with colour and depth.
struct Target {
  Renderbuffer colour, depth;
  Framebuffer fb;
  // Both attachments are 16 x 8 with colour and depth, so clears and reads can check both buffers.
  Target() {
    colour.storage(RGBA8, 16, 8);
    depth.storage(DEPTH_COMPONENT24, 16, 8);
    fb.attach(COLOR_ATTACHMENT0, colour);
    fb.attach(DEPTH_ATTACHMENT, depth);
    fb.require_complete();
  }
  // Fills it with a colour and a depth other than the view's clear values.
  void dirty() {
    // Red and depth 0.25 differ from every clear value the tests use, so a pixel that passes
    // proves the view's clear reached it; this also changes the global clear state, so tests set
    // their own before rendering.
    BindRestore<Framebuffer> bind(fb);
    glClearColor(1, 0, 0, 1);
    glClearDepth(0.25);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
};

// Content that records how the view calls it.
class Recorder : public Renderable {
public:
  // The callbacks in the order the view made them, checked against setup_frame, render,
  // finish_frame.
  std::vector<std::string> calls;
  const Renderer *renderer = nullptr;
  const Camera *camera = nullptr;
  const Framebuffer *current = nullptr;
  Tag tag = Tag("unset");
  bool fail = false;

  void setup_frame(Renderer &r) override {
    calls.push_back("setup_frame");
    renderer = &r;
  }
  void finish_frame() override { calls.push_back("finish_frame"); }
  void render(Renderer &r, Tag t) const override {
    // render is const in Renderable, so recording what it saw goes through a cast.
    auto *self = const_cast<Recorder *>(this);
    // Compares against the renderer that setup_frame received, to show that one renderer serves
    // the whole frame.
    self->calls.push_back(&r == renderer ? "render" : "render with another renderer");
    self->camera = r.get_camera();
    self->tag = t;
    // The framebuffer bound while the content draws, not the one the view cleared.
    self->current = Framebuffer::current();
    if (fail)
      throw std::runtime_error("draw failed");
  }
};

TEST(View, WithoutContentStillClears) {
  Target t;
  t.dirty();
  View view(t.fb);
  EXPECT_EQ(&view.get_target(), &t.fb);
  glClearColor(0, 0, 1, 1);
  glClearDepth(1);
  view.render();
  // Samples (0,0), (7,7) and (15,7); x % 8 keeps y inside the 8 rows while reaching both ends of
  // the width.
  for (int x : {0, 7, 15}) {
    const Rgba p = read_pixel(t.fb, x, x % 8);
    EXPECT_EQ(p.r, 0) << x;
    EXPECT_EQ(p.g, 0) << x;
    EXPECT_EQ(p.b, 255) << x;
    EXPECT_EQ(read_depth(t.fb, x, x % 8), 1.0f) << x;
  }
  EXPECT_EQ(Framebuffer::current(), &Framebuffer::system()) << "bound only for the clear";

  // A plain view clears the window's framebuffer.
  View plain;
  EXPECT_EQ(&plain.get_target(), &Framebuffer::system());
  EXPECT_EQ(plain.get_width(), Framebuffer::system().get_width());
  EXPECT_EQ(plain.get_height(), Framebuffer::system().get_height());
  glClearColor(0, 1, 0, 1);
  plain.render();
  ::glReadBuffer(GL_BACK);
  const Rgba p = read_pixel(Framebuffer::system(), 3, 3);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.g, 255);
}

TEST(View, DrawsItsContentOnceWithTheEmptyTag) {
  Target t;
  t.dirty();
  View view(t.fb);
  Recorder content;
  view.set_content(&content);
  EXPECT_EQ(view.get_content(), &content);
  glClearColor(0, 0, 0, 1);
  view.render();
  EXPECT_EQ(content.calls, (std::vector<std::string>{"setup_frame", "render", "finish_frame"}));
  EXPECT_EQ(content.tag, Tag());
  // With no camera set, the renderer gets none.
  EXPECT_EQ(content.camera, nullptr) << "no camera";
  EXPECT_EQ(content.current, &Framebuffer::system()) << "the content draws where the caller drew";
  EXPECT_EQ(read_pixel(t.fb, 1, 1).r, 0) << "cleared before the content";

  Camera camera;
  view.set_camera(&camera);
  content.calls.clear();
  view.render();
  EXPECT_EQ(content.calls, (std::vector<std::string>{"setup_frame", "render", "finish_frame"}));
  EXPECT_EQ(content.camera, &camera);

  // A failing draw leaves the view usable.
  content.fail = true;
  // The content's exception leaves render; the next render still makes all three calls.
  EXPECT_THROW(view.render(), std::runtime_error);
  content.fail = false;
  content.calls.clear();
  view.render();
  EXPECT_EQ(content.calls.size(), 3u);

  view.set_content(nullptr);
  content.calls.clear();
  view.render();
  EXPECT_TRUE(content.calls.empty());
}

TEST(View, CamerasTakeTheAspectRatioOfTheTarget) {
  Target t;
  View view(t.fb);
  EXPECT_EQ(view.get_width(), 16u);
  EXPECT_EQ(view.get_height(), 8u);
  Camera a, b, c;
  view.set_camera(&a);
  EXPECT_EQ(view.get_camera(), &a);
  // 16 / 8 gives the ratio 2.0, set as soon as the camera is attached.
  EXPECT_EQ(a.get_aspect_ratio(), 2.0f);
  view.synchronize_camera(b);
  view.synchronize_camera(c);
  EXPECT_EQ(b.get_aspect_ratio(), 2.0f);
  // Synchronized cameras are listed in the order they were added.
  EXPECT_EQ(view.get_synced_cameras(), (std::list<Camera *>{&b, &c}));
  view.set_camera(nullptr);
  EXPECT_EQ(view.get_camera(), nullptr);

  // A framebuffer with nothing attached is 0 x 0: the cameras keep their
  // shape instead of getting a projection of NaN.
  Framebuffer empty;
  View none(empty);
  Camera d;
  const Matrix before = d.get_projection_matrix();
  none.set_camera(&d);
  none.synchronize_camera(d);
  // 4/3 is a Camera's ratio when nothing has set it, as the untouched camera in the window view
  // test shows.
  EXPECT_EQ(d.get_aspect_ratio(), 4.0f / 3.0f);
  EXPECT_EQ(d.get_projection_matrix(), before);
}

} // namespace
