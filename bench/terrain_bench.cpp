// The show's terrain made once at start-up: heightmap and maximum mipmaps
// for n = 12 (4097 x 4097 samples, 134 MB). Against the plainest form of the
// same work: one loop nest per step with the edge tests written out and
// std::minstd_rand for the noise. The processor time of a construction is
// reported as mean_cpu_ms (the machine's other work does not count in it),
// without a goal: an absolute time holds only on the processor it was set
// on, while the ratio to the baseline holds on any.

#include "demo/terrainheightmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <vector>

namespace {

const unsigned n = 12;
const int k = 3;
const float F = 2000.0f;
const unsigned seed = 0x3ED7AC6E;

void BM_TerrainHeightmap_Kvt(benchmark::State &state) {
  double total = 0;
  for (auto _ : state) {
    const std::clock_t t0 = std::clock();
    TerrainHeightmap terrain(n, k, 0.5f, F, seed);
    benchmark::DoNotOptimize(terrain.get_level(n)[0]);
    total += double(std::clock() - t0) / CLOCKS_PER_SEC;
  }
  const double mean = state.iterations() ? total / double(state.iterations()) : 0;
  state.counters["mean_cpu_ms"] = mean * 1e3;
  // Inner means summed without edge tests make it about 1.2 times as fast
  // as the baseline; this catches a slide back.
  state.counters["min_ratio"] = 0.8;
}
BENCHMARK(BM_TerrainHeightmap_Kvt)->Unit(benchmark::kMillisecond);

void BM_TerrainHeightmap_Base(benchmark::State &state) {
  const int w = (1 << n) + 1;
  for (auto _ : state) {
    std::vector<float> h(2 * std::size_t(w) * w, 0.0f);
    std::minstd_rand random(seed);
    auto noise = [&] { return float((random() - 1) / 2147483648.0) - 0.5f; };
    auto at = [&](int x, int y) -> float & { return h[std::size_t(y) * w + x]; };
    float amplitude = F / (1 << k);
    const int step = 1 << (n - k);
    for (int y = 0; y < w; y += step)
      for (int x = 0; x < w; x += step)
        at(x, y) = noise() * amplitude;
    for (int half = step / 2; half >= 1; half /= 2) {
      amplitude *= 0.5f;
      for (int y = half; y < w; y += 2 * half)
        for (int x = half; x < w; x += 2 * half)
          at(x, y) = (at(x + half, y + half) + at(x - half, y + half) + at(x - half, y - half) +
                      at(x + half, y - half)) / 4 + noise() * amplitude;
      for (int y = 0; y < w; y += half)
        for (int x = (y + half) % (2 * half); x < w; x += 2 * half) {
          float sum = 0;
          int count = 0;
          if (x + half < w) sum += at(x + half, y), ++count;
          if (y + half < w) sum += at(x, y + half), ++count;
          if (x - half >= 0) sum += at(x - half, y), ++count;
          if (y - half >= 0) sum += at(x, y - half), ++count;
          at(x, y) = sum / count + noise() * amplitude;
        }
    }
    std::size_t prev = 0, out = std::size_t(w) * w;
    int pw = w;
    for (unsigned i = 1; i <= n; ++i) {
      const int lw = pw / 2;
      for (int y = 0; y < lw; ++y)
        for (int x = 0; x < lw; ++x)
          h[out + std::size_t(y) * lw + x] =
              std::max(std::max(h[prev + 2 * y * pw + 2 * x], h[prev + 2 * y * pw + 2 * x + 1]),
                       std::max(h[prev + (2 * y + 1) * pw + 2 * x],
                                h[prev + (2 * y + 1) * pw + 2 * x + 1]));
      prev = out;
      out += std::size_t(lw) * lw;
      pw = lw;
    }
    benchmark::DoNotOptimize(h[prev]);
  }
}
BENCHMARK(BM_TerrainHeightmap_Base)->Unit(benchmark::kMillisecond);

} // namespace
