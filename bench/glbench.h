// The window every drawing benchmark works in: one display, window and
// current context per program, made the first time a benchmark asks, and
// the skip that a program run without a display reports.
#ifndef KVT_BENCH_GLBENCH_H
#define KVT_BENCH_GLBENCH_H

#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace KvtBench {

// A benchmark's set-up derives from this and adds its GL objects as its own
// members: they go before the context they were made in.
struct GLWindow {
  std::unique_ptr<Kvt::Graphics::Display> display;
  std::unique_ptr<Kvt::Graphics::Window> window;
  std::unique_ptr<Kvt::Graphics::GLContext> context;
};

// What a program's benchmarks time of Mesa's software rasteriser.
enum class Timed {
  // Pixels drawn: the rasteriser's threads, as many as it makes.
  PIXELS,
  // The calls: draws that cover next to no pixel. The rasteriser then runs
  // on the calling thread (LP_NUM_THREADS=0 unless the environment sets
  // it), so that both sides of a pair don't each meet the wake-ups of its
  // threads wherever the system puts them, which moved single repetitions
  // by a third of a ratio.
  CALLS
};

// A new set-up with its window of the given size open and its context
// current; null without a display.
template <typename Setup>
std::unique_ptr<Setup> open_gl(unsigned width, unsigned height, Timed timed = Timed::PIXELS) {
  std::unique_ptr<Setup> s;
  if (!std::getenv("DISPLAY"))
    return s;
  // Read once, when the driver first opens the screen.
  if (timed == Timed::CALLS)
    setenv("LP_NUM_THREADS", "0", 0);
  s = std::make_unique<Setup>();
  s->display = std::make_unique<Kvt::Graphics::Display>();
  s->window = std::make_unique<Kvt::Graphics::Window>(*s->display, width, height, false);
  s->context = std::make_unique<Kvt::Graphics::GLContext>(*s->window, Kvt::Graphics::GLOptions());
  return s;
}

// The set-up made once by Setup::get(), or null with the benchmark marked
// skipped when there's no display to make it on.
template <typename Setup>
Setup *gl_setup(benchmark::State &state) {
  Setup *s = Setup::get();
  if (!s)
    state.SkipWithError("no display");
  return s;
}

} // namespace KvtBench

#endif
