// A program on the launcher for the process tests: its show has a schedule
// of PROBE_BEATS beats (none: it runs until ended) and reports on standard
// output when it is built and when it draws its first frame, with the
// window's size and whether it is fullscreen. Its items are the test's own.
// With PROBE_LOAD set to a number of seconds, building its show takes that
// long, in steps of 20 ms between which the launcher may handle the window's
// events (as between the items of a real show), and it reports "loading"
// when it begins; Enter pressed while it loads is reported as "enter while
// loading" when the launcher handles it, so a test knows its key came in time.
// With PROBE_TIMES set, each report line tells when it was written.
// With PROBE_LEAK set it loses a block and fails while starting, so that the
// tests see the leak check run on the way out of an uncaught exception.
// Every buffer swap (a frame of the show, the countdown or the loading
// screen) passes through a wrapper: one made after the window received a
// close request, was destroyed by another client, or Escape was pressed, is
// reported as "drawn after exit"; one made while its show is being built
// (where the launcher draws nothing: the show may be drawing into targets of
// its own) as "drawn while loading".

#include "datafile/directorysource.h"
#include "demo/demo.h"
#include "demo/driverprimer.h"
#include "demo/frameclock.h"
#include "demo/launcher.h"
#include "demo/loading.h"
#include "gl/resources/resources.h"
#include "graphics/window.h"
#include "input/keyboard.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <chrono>

namespace {

// Set once the window has asked the program to end, by its close signal or
// Escape. Slots of the probe's own, connected after the launcher's, so the
// launcher has seen the same event when it is set.
bool exit_seen = false;
// While the probe's show is being built.
bool loading_now = false;

} // namespace

// The link wraps glXSwapBuffers (a Display * and a GLXDrawable); the probe
// needs no GLX header for it.
extern "C" void __real_glXSwapBuffers(void *display, unsigned long drawable);
extern "C" void __wrap_glXSwapBuffers(void *display, unsigned long drawable) {
  if (exit_seen) {
    std::printf("drawn after exit\n");
    std::fflush(stdout);
  }
  if (loading_now) {
    std::printf("drawn while loading\n");
    std::fflush(stdout);
  }
  __real_glXSwapBuffers(display, drawable);
}

namespace {

// With PROBE_TIMES set, a report line ends with when it was written, in
// seconds on the clock that the launcher's deadlines run by: a test that
// reads the lines late on a busy machine still knows how far apart they were.
void report(const char *what, const Kvt::Graphics::Window &w) {
  std::printf("%s %ux%u %s", what, w.get_width(), w.get_height(), w.get_options().fullscreen ? "fullscreen" : "windowed");
  if (std::getenv("PROBE_TIMES"))
    std::printf(" at %.6f", static_cast<double>(FrameClock::now().raw()) * 1e-6);
  std::printf("\n");
  std::fflush(stdout);
}

// Where the lost block was last seen; volatile, so that the allocation is
// made and then truly forgotten.
void *volatile planted = nullptr;

void plant_leak() {
  planted = std::malloc(4096);
  planted = nullptr;
  throw std::runtime_error("PROBE_LEAK");
}

class ProbeShow : public Demo {
public:
  ProbeShow(Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &c, Kvt::DataFile::Collection &r)
      : Demo(w, c, r), window(w) {
    if (const char *load = std::getenv("PROBE_LOAD")) {
      report("loading", window);
      const int steps = static_cast<int>(std::atof(load) * 50);
      loading_now = true;
      for (int i = 0; i < steps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Loading::step();
      }
      loading_now = false;
    }
    if (const char *beats = std::getenv("PROBE_BEATS"))
      sequencer.add_action(span, 0, static_cast<float>(std::atof(beats)));
    else
      sequencer.add_action(span, 0, 1e9f);
    report("show", window);
  }

  void tick() override {
    if (first) {
      first = false;
      report("frame", window);
    }
    Demo::tick();
  }

private:
  Kvt::Graphics::Window &window;
  Sequencer::Action span;
  bool first = true;
};

class ProbeApp : public Launcher<ProbeApp> {
public:
  ProbeApp(int argc, char **argv) : Launcher<ProbeApp>(argc, argv) {
    get_window().signal_close.connect([] { exit_seen = true; });
    get_keyboard().signal_button_press.connect([](unsigned key) {
      if (key == Kvt::Input::KEY_ESC)
        exit_seen = true;
      if (key == Kvt::Input::KEY_ENTER && loading_now) {
        std::printf("enter while loading\n");
        std::fflush(stdout);
      }
      return false;
    });
    files.add_directory(std::string(PROBE_DATA_DIR));
    resources.add_source(files);
    prime_gl_driver();
    if (std::getenv("PROBE_LEAK"))
      plant_leak();
    report("window", get_window());
  }

  Kvt::DataFile::Collection &get_resources() override { return resources; }
  Demo *create_demo() override { return new ProbeShow(get_window(), get_gl_context(), resources); }

private:
  // Declared first, so that it outlives the collection that reads it.
  Kvt::DataFile::DirectorySource files;
  Kvt::GL::Resources resources;
};

} // namespace
