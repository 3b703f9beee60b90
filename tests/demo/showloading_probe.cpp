// The show's own program (its application and show, linked with this file),
// for the tests of how it answers while it loads. Three of its calls are
// reported on standard output as they happen, in seconds of the monotonic
// clock (the clock of the test's std::chrono::steady_clock):
//   "events T"          the window's events are looked at (Display::tick);
//   "finish T"          it begins to wait for the GL driver to finish its
//                       work (glFinish: the end of a draw made while loading);
//   "finished T"        that wait ended;
//   "swap T"            a picture is put on screen (the loading screen, then
//                       the show's frames).
// A test so knows what the program is doing when it presses a key, and when
// the program looked at the window after it.

#include <cstdio>
#include <ctime>

namespace Kvt {
namespace Graphics {
class Display;
}
} // namespace Kvt

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void report(const char *what, double t) {
  std::printf("%s %.6f\n", what, t);
  std::fflush(stdout);
}

} // namespace

extern "C" void __real_glFinish();
extern "C" void __wrap_glFinish() {
  report("finish", now());
  __real_glFinish();
  report("finished", now());
}

// glXSwapBuffers takes a Display * and a GLXDrawable; no GLX header needed.
extern "C" void __real_glXSwapBuffers(void *display, unsigned long drawable);
extern "C" void __wrap_glXSwapBuffers(void *display, unsigned long drawable) {
  report("swap", now());
  __real_glXSwapBuffers(display, drawable);
}

// Kvt::Graphics::Display::tick(), whose only argument is the display.
extern "C" void __real__ZN3Kvt8Graphics7Display4tickEv(Kvt::Graphics::Display *display);
extern "C" void __wrap__ZN3Kvt8Graphics7Display4tickEv(Kvt::Graphics::Display *display) {
  report("events", now());
  __real__ZN3Kvt8Graphics7Display4tickEv(display);
}
