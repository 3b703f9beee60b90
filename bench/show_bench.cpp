// The show built before its first frame from the generated data tree
// (show/data of the build, made by the show_data target), on the show's own
// collection as the program makes it: at most 5 s of wall time, the user's
// wait between the countdown and the first frame. Against the two largest
// parts alone, built plainly on the same tree: the terrain's heightmap and
// the magazine with its page images.

#include "demo/magazine.h"
#include "demo/resources.h"
#include "demo/tavunkiruroz2.h"
#include "demo/terrainheightmap.h"

#include "glbench.h"
#include "showtree.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <exception>
#include <memory>
#include <string>

namespace {

struct Setup : KvtBench::GLWindow {
  static Setup *get() {
    static std::unique_ptr<Setup> s = KvtBench::open_gl<Setup>(1280, 720);
    return s.get();
  }
};

// Runs body once per iteration with the tree's directory current, timing it
// by the wall clock; the first failure stops the benchmark with its text.
template <typename Body>
void run(benchmark::State &state, double limit, Body body) {
  Setup *s = KvtBench::gl_setup<Setup>(state);
  if (!s)
    return;
  const std::string dir = KvtBench::show_dir();
  if (dir.empty() || chdir(dir.c_str()) != 0) {
    state.SkipWithError("no generated data tree (build the show_data target)");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    try {
      Resources resources;
      const auto t0 = std::chrono::steady_clock::now();
      body(*s, resources);
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } catch (const std::exception &e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  const double mean = state.iterations() ? total / double(state.iterations()) : 0;
  state.counters["mean_s"] = mean;
  if (limit > 0 && mean > limit)
    state.SkipWithError("the show took more than 5 s to build");
}

void BM_ShowConstruction_Kvt(benchmark::State &state) {
  run(state, 5.0, [](Setup &s, Resources &resources) {
    TavunkiRuroz2 show(*s.window, *s.context, resources);
    benchmark::DoNotOptimize(show.get_sequencer().get_entries().size());
  });
}
BENCHMARK(BM_ShowConstruction_Kvt)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShowConstruction_Base(benchmark::State &state) {
  run(state, 0, [](Setup &, Resources &resources) {
    TerrainHeightmap terrain(12, 3, 0.5f, 2000.0f, 0x3ED7AC6E);
    Magazine magazine(resources, 44);
    benchmark::DoNotOptimize(terrain.get_level(12)[0]);
  });
}
BENCHMARK(BM_ShowConstruction_Base)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
