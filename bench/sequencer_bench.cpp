// The whole show's schedule played once: 140 entries of no-op actions and two
// static ones, ticked from beat 0 to 444 at 128 beats per minute in frames of
// 1/30 s (about 6 250 ticks). Against a scheduler that looks at every entry
// on every tick, the least-thinking way to drive the same calls. The whole
// run must take under 5 ms, and its ticks must allocate nothing.

#include "demo/sequencer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "allocationcount.h"

using KvtBench::allocations;

namespace {

using Kvt::Time::TimeDelta;

const unsigned n_entries = 140;
const float show_end = 444;
// A frame of 30 fps.
const TimeDelta frame(33333);

class Nothing : public Sequencer::Action {};

struct Span {
  float start, end;
};

// Spread over the show like a timeline: a few entries running at a time,
// some short, some for many bars.
std::vector<Span> schedule() {
  std::vector<Span> spans;
  for (unsigned i = 0; i < n_entries; ++i) {
    float start = static_cast<float>(i) * (show_end - 16) / n_entries;
    float length = static_cast<float>(1 + (i * 7) % 16);
    spans.push_back({start, start + length});
  }
  spans.back().end = show_end;
  return spans;
}

void BM_ShowSchedule_Kvt(benchmark::State &state) {
  std::vector<Span> spans = schedule();
  Nothing action;
  Nothing statics[2];
  double total = 0;
  bool allocated = false;
  for (auto _ : state) {
    state.PauseTiming();
    Sequencer seq(128);
    for (Nothing &s : statics)
      seq.add_static_action(s);
    for (const Span &s : spans)
      seq.add_action(action, s.start, s.end);
    bool finished = false;
    seq.signal_finished.connect([&finished] { finished = true; });
    state.ResumeTiming();

    auto t0 = std::chrono::steady_clock::now();
    while (!finished) {
      unsigned long before = allocations.load();
      seq.tick(frame);
      // Emitting the finished signal to a slot is the signal library's
      // business, once per show.
      allocated = allocated || (!finished && allocations.load() != before);
    }
    double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    total += run;
    benchmark::DoNotOptimize(seq.get_beat());
  }
  if (allocated)
    state.SkipWithError("a tick allocated");
  else if (state.iterations() && total / static_cast<double>(state.iterations()) > 0.005)
    state.SkipWithError("a run took more than 5 ms");
  state.counters["run_us"] = state.iterations() ? 1e6 * total / static_cast<double>(state.iterations()) : 0;
  state.counters["min_ratio"] = 2.0;
}
BENCHMARK(BM_ShowSchedule_Kvt)->Unit(benchmark::kMicrosecond);

// Every entry looked at on every tick, and notified when active.
void BM_ShowSchedule_Base(benchmark::State &state) {
  std::vector<Span> spans = schedule();
  Nothing action;
  Nothing statics[2];
  std::vector<Sequencer::Action *> actions(spans.size(), &action);
  const double beats_per_frame = static_cast<double>(frame.raw()) / 468750.0;
  for (auto _ : state) {
    float beat = 0;
    benchmark::DoNotOptimize(actions.data());
    while (beat < show_end) {
      float prev = beat;
      beat = static_cast<float>(beat + beats_per_frame);
      for (Nothing &s : statics)
        s.tick(beat, beat - prev);
      for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span &s = spans[i];
        if (s.start <= beat && s.end >= prev)
          actions[i]->tick(beat < s.end ? beat : s.end, beat - prev);
      }
    }
    benchmark::DoNotOptimize(beat);
  }
}
BENCHMARK(BM_ShowSchedule_Base)->Unit(benchmark::kMicrosecond);

} // namespace
