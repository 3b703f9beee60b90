#ifndef KVT_TESTS_DEMO_SHOW_ENVIRONMENT_H
#define KVT_TESTS_DEMO_SHOW_ENVIRONMENT_H

// The window and context every show of a test program draws in; a GL error
// that debug output reports fails the running test. A program registers one:
//   ShowEnvironment *const gl_env = static_cast<ShowEnvironment *>(
//       ::testing::AddGlobalTestEnvironment(new DemoTest::ShowEnvironment));

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include "../gl/common/glenvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace DemoTest {

class ShowEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("LP_NUM_THREADS", "0", 0);
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GL tests need a display (run under xvfb-run)";
    display.reset(new Kvt::Graphics::Display);
    window.reset(new Kvt::Graphics::Window(*display, 64, 64, false));
    context.reset(new Kvt::Graphics::GLContext(*window, Kvt::Graphics::GLOptions()));
    ASSERT_TRUE(KvtTest::catch_gl_errors()) << "the context has no debug output to report errors";
    KvtTest::CheckedGLEnvironment::prime_driver();
  }
  void TearDown() override {
    context.reset();
    window.reset();
    display.reset();
  }

  std::unique_ptr<Kvt::Graphics::Display> display;
  std::unique_ptr<Kvt::Graphics::Window> window;
  std::unique_ptr<Kvt::Graphics::GLContext> context;
};

} // namespace DemoTest

#endif
