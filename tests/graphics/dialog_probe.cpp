// A program whose application opens a display and a window and then fails
// with an uncaught exception, so that a test can watch the error dialog of a
// real run (and the console report where there is no display).

#include "core/application.h"
#include "graphics/display.h"
#include "graphics/window.h"

#include <memory>
#include <stdexcept>

namespace {

class Probe : public Kvt::RegisteredApplication<Probe> {
public:
  Probe(int, char **) : RegisteredApplication("Kvt probe") {}

  int main() override {
    display.reset(new Kvt::Graphics::Display);
    window.reset(new Kvt::Graphics::Window(*display, Kvt::Graphics::WindowOptions()));
    window->show();
    display->tick();
    throw std::runtime_error("probe failed\nafter the window opened");
  }

private:
  // Members, so that the window is still open while the report is shown.
  std::unique_ptr<Kvt::Graphics::Display> display;
  std::unique_ptr<Kvt::Graphics::Window> window;
};

} // namespace
