// How many cores Mesa's software rasteriser draws the show's frames with,
// for the benchmarks whose goal is the show's real time: llvmpipe runs a
// rasterising thread for each core the process may run on, or as many as
// LP_NUM_THREADS says (0: none, it rasterises in the calling thread).
#ifndef KVT_BENCH_MESACORES_H
#define KVT_BENCH_MESACORES_H

#include <sched.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

namespace KvtBench {

// The show keeps real time at 640 x 360 only with this many cores for Mesa:
// on 8 quiet cores the whole show took 208.06 s of its 208.125 s, on 4 it
// drew 0.64-0.75 of real time.
const unsigned REAL_TIME_CORES = 8;

inline unsigned mesa_cores() {
  cpu_set_t set;
  unsigned cores = 1;
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
    cores = static_cast<unsigned>(CPU_COUNT(&set));
  if (const char *threads = std::getenv("LP_NUM_THREADS")) {
    const long n = std::strtol(threads, nullptr, 10);
    if (n >= 0 && static_cast<unsigned long>(n) < cores)
      cores = n > 0 ? static_cast<unsigned>(n) : 1;
  }
  return cores;
}

// A real-time goal of 1 when Mesa has the cores for it; else the figure
// alone, the row saying why it has no verdict.
inline void real_time_goal(benchmark::State &state) {
  const unsigned cores = mesa_cores();
  if (cores >= REAL_TIME_CORES)
    state.counters["min_ratio"] = 1.0;
  else
    state.counters["note: no real-time goal with fewer than " + std::to_string(REAL_TIME_CORES) +
                   " cores for Mesa; cores"] = cores;
}

} // namespace KvtBench

#endif
