// The whole show as showcapture plays it, at 640x360 and 30 frames per
// second on Mesa's software rasteriser, against the time it has: its 208.125
// seconds must render in under 208, and it must be on screen within 5
// seconds of the start. The baselines are those budgets, set as the
// iteration times of benchmarks that do nothing else. The frame times of
// each section go to standard error. Real time is a goal only where Mesa
// has the cores to keep it (see mesacores.h); with fewer the row gives the
// figure without a verdict.

#include "tools/showcapture/capture.h"

#include "mesacores.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// One run of the show serves both measurements (and a warm-up that asks
// again).
const ShowCapture::Report *show_run(benchmark::State &state) {
  static std::unique_ptr<ShowCapture::Report> report;
  static std::string failure;
  if (!report && failure.empty()) {
    if (!std::getenv("DISPLAY")) {
      failure = "no display";
    } else if (chdir(KVT_SHOW_DIR) != 0) {
      failure = "no show data in " KVT_SHOW_DIR;
    } else {
      ShowCapture::Settings settings;
      settings.width = 640;
      settings.height = 360;
      settings.fps = 30;
      try {
        report.reset(new ShowCapture::Report(ShowCapture::run(settings)));
        std::fprintf(stderr, "show: %u frames, start-up %.2f s, show %.2f s\n%s", report->ticks,
                     report->startup_seconds, report->show_seconds,
                     ShowCapture::summarize(report->frames).c_str());
      } catch (const std::exception &e) {
        failure = e.what();
      }
    }
  }
  if (!report)
    state.SkipWithError(failure.c_str());
  return report.get();
}

void BM_ShowRender_Kvt(benchmark::State &state) {
  const ShowCapture::Report *r = show_run(state);
  for (auto _ : state)
    if (r)
      state.SetIterationTime(r->show_seconds);
  KvtBench::real_time_goal(state);
}
BENCHMARK(BM_ShowRender_Kvt)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The show's length in real time, less an eighth of a second.
void BM_ShowRender_Base(benchmark::State &state) {
  for (auto _ : state)
    state.SetIterationTime(208.0);
}
BENCHMARK(BM_ShowRender_Base)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_ShowStartup_Kvt(benchmark::State &state) {
  const ShowCapture::Report *r = show_run(state);
  for (auto _ : state)
    if (r)
      state.SetIterationTime(r->startup_seconds);
  state.counters["min_ratio"] = 1.0;
}
BENCHMARK(BM_ShowStartup_Kvt)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_ShowStartup_Base(benchmark::State &state) {
  for (auto _ : state)
    state.SetIterationTime(5.0);
}
BENCHMARK(BM_ShowStartup_Base)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
