// A program whose application opens a display and a window and then fails
// with an uncaught exception, so that a test can watch the error dialog of a
// real run (and the console report where there is no display). With the
// argument "fullscreen" the window covers the monitor.

#include "core/application.h"
#include "graphics/display.h"
#include "graphics/window.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace {

class Probe : public Kvt::RegisteredApplication<Probe> {
public:
  Probe(int argc, char **argv)
      : RegisteredApplication("Kvt probe"), fullscreen(argc > 1 && std::string(argv[1]) == "fullscreen") {}

  int main() override {
    display.reset(new Kvt::Graphics::Display);
    Kvt::Graphics::WindowOptions options;
    if (fullscreen) {
      const Kvt::Graphics::VideoMode &desktop = display->get_desktop_mode();
      options.fullscreen = true;
      options.width = desktop.width;
      options.height = desktop.height;
    }
    window.reset(new Kvt::Graphics::Window(*display, options));
    window->show();
    display->tick();
    throw std::runtime_error("probe failed\nafter the window opened");
  }

private:
  bool fullscreen;
  // Members, so that the window is still open while the report is shown.
  std::unique_ptr<Kvt::Graphics::Display> display;
  std::unique_ptr<Kvt::Graphics::Window> window;
};

} // namespace
