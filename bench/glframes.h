// Timing of a frame of draws that may not allocate. Includes the allocation
// count, so the program counts every allocation: include it from the one
// source file of a benchmark program.
#ifndef KVT_BENCH_GLFRAMES_H
#define KVT_BENCH_GLFRAMES_H

#include "allocationcount.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

namespace KvtBench {

// Draws the frame once untimed, so that what a first draw sets up isn't
// measured, then once per iteration; GL finishes before and after the
// iterations, so the time holds the GL's work too. A frame that allocated
// fails the benchmark.
template <typename Frame>
void measure_frames(benchmark::State &state, Frame frame) {
  frame();
  glFinish();
  unsigned long before = allocations.load();
  for (auto _ : state)
    frame();
  glFinish();
  if (allocations.load() != before)
    state.SkipWithError("the frame allocated");
}

} // namespace KvtBench

#endif
