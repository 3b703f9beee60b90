#ifndef KVT_TESTS_GL_PLATFORM_GLCONTEXT_ENVIRONMENT_H
#define KVT_TESTS_GL_PLATFORM_GLCONTEXT_ENVIRONMENT_H
// One window with a current GL context for the whole test program. The GL
// layer fixes its answers at the first query of a process, so a program that
// needs other answers sets its environment before this one starts.

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KvtTest {

class GLContextEnvironment : public ::testing::Environment {
public:
  // Environment variables to set before the context is made.
  using Settings = std::vector<std::pair<std::string, std::string>>;

  explicit GLContextEnvironment(Settings env = {}) : env(std::move(env)) {}

  void SetUp() override {
    for (auto &[name, value] : env)
      setenv(name.c_str(), value.c_str(), 1);
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GL tests need a display (run under xvfb-run)";
    display = std::make_unique<Kvt::Graphics::Display>();
    window = std::make_unique<Kvt::Graphics::Window>(*display, 64, 64, false);
    context = std::make_unique<Kvt::Graphics::GLContext>(*window, Kvt::Graphics::GLOptions());
  }
  void TearDown() override {
    context.reset();
    window.reset();
    display.reset();
  }

private:
  Settings env;
  std::unique_ptr<Kvt::Graphics::Display> display;
  std::unique_ptr<Kvt::Graphics::Window> window;
  std::unique_ptr<Kvt::Graphics::GLContext> context;
};

} // namespace KvtTest

#endif
