// A stage put into a view: the view shows its pipeline through its camera.

#include "demo/stage.h"

#include "gl/objects/rendertarget.h"
#include "gl/render/renderer.h"
#include "gl/render/view.h"

#include "../gl/common/glenvironment.h"

#include <gtest/gtest.h>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

// Counts its draws and the camera it was drawn with.
class Probe : public Kvt::GL::Renderable {
public:
  mutable const Kvt::GL::Camera *seen_camera = nullptr;
  mutable int renders = 0;
  void render(Kvt::GL::Renderer &r, Kvt::GL::Tag) const override {
    ++renders;
    seen_camera = r.get_camera();
  }
};

TEST(StageGL, UseInView) {
  Kvt::GL::RenderTarget target(200, 100, (Kvt::GL::RenderTargetFormat(Kvt::GL::RENDER_COLOR), Kvt::GL::RGBA8));
  Kvt::GL::View view(target.get_framebuffer());
  Stage stage;
  Probe probe;
  stage.pipeline.reset(new Kvt::GL::Pipeline(target.get_framebuffer()));
  stage.pipeline->add_renderable(probe);
  stage.pipeline->add_pass(Kvt::GL::Tag());
  Stage::UseInView use(view, stage);
  use.start(0, 1);
  EXPECT_EQ(stage.camera_control.get_camera().get_aspect_ratio(), 2.0f);
  view.render();
  Kvt::GL::Framebuffer::unbind();
  EXPECT_EQ(probe.renders, 1);
  EXPECT_EQ(probe.seen_camera, &stage.camera_control.get_camera());
}

} // namespace
