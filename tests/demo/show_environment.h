#ifndef KVT_TESTS_DEMO_SHOW_ENVIRONMENT_H
#define KVT_TESTS_DEMO_SHOW_ENVIRONMENT_H

// The window and context every show of a test program draws in; a GL error
// that debug output reports fails the running test. A program registers one:
//   ShowEnvironment *const gl_env = static_cast<ShowEnvironment *>(
//       ::testing::AddGlobalTestEnvironment(new DemoTest::ShowEnvironment));
// By default the window is a small one never mapped (the shows draw into
// targets of their own); a test that reads the window's own pixels asks for
// its size and for it to be shown, and draws once the server has exposed it.

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include "../gl/common/glenvironment.h"

#include <gtest/gtest.h>

#include <sigc++/connection.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace DemoTest {

class ShowEnvironment : public ::testing::Environment {
public:
  explicit ShowEnvironment(unsigned width = 64, unsigned height = 64, bool shown = false)
      : width(width), height(height), shown(shown) {}

  void SetUp() override {
    setenv("LP_NUM_THREADS", "0", 0);
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GL tests need a display (run under xvfb-run)";
    display.reset(new Kvt::Graphics::Display);
    window.reset(new Kvt::Graphics::Window(*display, width, height, false));
    context.reset(new Kvt::Graphics::GLContext(*window, Kvt::Graphics::GLOptions()));
    ASSERT_TRUE(KvtTest::catch_gl_errors()) << "the context has no debug output to report errors";
    KvtTest::CheckedGLEnvironment::prime_driver();
    if (shown)
      show_window();
  }
  void TearDown() override {
    context.reset();
    window.reset();
    display.reset();
  }

  std::unique_ptr<Kvt::Graphics::Display> display;
  std::unique_ptr<Kvt::Graphics::Window> window;
  std::unique_ptr<Kvt::Graphics::GLContext> context;

private:
  void show_window() {
    bool exposed = false;
    sigc::connection c = window->signal_expose.connect(
        [&exposed](unsigned, unsigned, unsigned, unsigned, const Kvt::Graphics::Window::Event &) { exposed = true; });
    window->show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!exposed && std::chrono::steady_clock::now() < deadline) {
      display->tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    c.disconnect();
    ASSERT_TRUE(exposed) << "the window was not shown within 10 seconds";
  }

  unsigned width, height;
  bool shown;
};

} // namespace DemoTest

#endif
