// What the show's frames cost on Mesa's software rasteriser at 640 x 360,
// over the whole timeline sampled at 10 frames a second (each frame drawn
// and finished before the next): on average at most 33 ms, and in no section
// more than 50 ms on average. The baselines are those budgets, set as the
// iteration times of benchmarks that do nothing else. Each section's mean
// goes to standard error and to the counters, so that a section over its
// budget shows where the time goes. The budgets are goals only where Mesa
// has the cores to keep real time (see mesacores.h); with fewer the rows
// give the figures without a verdict.

#include "demo/resources.h"
#include "demo/tavunkiruroz2.h"

#include "glbench.h"
#include "mesacores.h"
#include "showtree.h"

#include <GL/gl.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Setup : KvtBench::GLWindow {
  static Setup *get() {
    static std::unique_ptr<Setup> s = KvtBench::open_gl<Setup>(640, 360);
    return s.get();
  }
};

// The timeline's sections, by the beat they start at.
struct Section {
  const char *name;
  float start;
  double total_ms = 0;
  unsigned frames = 0;
  double mean() const { return frames ? total_ms / frames : 0; }
};

struct Costs {
  std::vector<Section> sections = {{"opening and plasma", 0},   {"twister", 87},         {"terrain", 148},
                                   {"mirror balls", 236},       {"scroller", 301},       {"reprise", 366.5f},
                                   {"end", 432}};
  double total_ms = 0;
  unsigned frames = 0;
  double mean() const { return frames ? total_ms / frames : 0; }
  double worst_section() const {
    double worst = 0;
    for (const Section &s : sections)
      worst = std::max(worst, s.mean());
    return worst;
  }
};

// One run serves every benchmark and repetition.
const Costs *show_run(benchmark::State &state) {
  static std::unique_ptr<Costs> costs;
  static std::string failure;
  if (!costs && failure.empty()) {
    Setup *s = KvtBench::gl_setup<Setup>(state);
    const std::string dir = KvtBench::show_dir();
    if (!s)
      return nullptr;
    if (dir.empty() || chdir(dir.c_str()) != 0) {
      failure = "no generated data tree (build the show_data target)";
    } else {
      try {
        Resources resources;
        TavunkiRuroz2 show(*s->window, *s->context, resources);
        bool finished = false;
        show.signal_finished.connect([&] { finished = true; });
        show.set_fps(10);
        std::unique_ptr<Costs> c(new Costs);
        // The first frame only starts the show's clock, at beat 0.
        show.tick();
        glFinish();
        while (!finished) {
          const auto t0 = std::chrono::steady_clock::now();
          show.tick();
          glFinish();
          // Where the frame drawn stands.
          const float beat = show.get_sequencer().get_beat();
          const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
          c->total_ms += ms;
          ++c->frames;
          Section *in = &c->sections[0];
          for (Section &sec : c->sections)
            if (beat >= sec.start)
              in = &sec;
          in->total_ms += ms;
          ++in->frames;
        }
        for (const Section &sec : c->sections)
          std::fprintf(stderr, "%-20s from beat %5.1f: %4u frames, %6.1f ms a frame\n", sec.name, double(sec.start),
                       sec.frames, sec.mean());
        std::fprintf(stderr, "%-20s %4u frames, %6.1f ms a frame\n", "whole timeline", c->frames, c->mean());
        costs = std::move(c);
      } catch (const std::exception &e) {
        failure = e.what();
      }
    }
  }
  if (!costs)
    state.SkipWithError(failure.c_str());
  return costs.get();
}

void BM_ShowFrame_Kvt(benchmark::State &state) {
  const Costs *c = show_run(state);
  for (auto _ : state)
    if (c)
      state.SetIterationTime(c->mean() / 1000);
  if (c)
    for (const Section &sec : c->sections)
      state.counters[std::string("ms ") + sec.name] = sec.mean();
  KvtBench::real_time_goal(state);
}
BENCHMARK(BM_ShowFrame_Kvt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The budget of a frame over the whole timeline.
void BM_ShowFrame_Base(benchmark::State &state) {
  for (auto _ : state)
    state.SetIterationTime(0.033);
}
BENCHMARK(BM_ShowFrame_Base)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ShowWorstSection_Kvt(benchmark::State &state) {
  const Costs *c = show_run(state);
  for (auto _ : state)
    if (c)
      state.SetIterationTime(c->worst_section() / 1000);
  KvtBench::real_time_goal(state);
}
BENCHMARK(BM_ShowWorstSection_Kvt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The budget of a frame in any one section.
void BM_ShowWorstSection_Base(benchmark::State &state) {
  for (auto _ : state)
    state.SetIterationTime(0.050);
}
BENCHMARK(BM_ShowWorstSection_Base)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
