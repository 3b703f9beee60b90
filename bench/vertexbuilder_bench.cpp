// Building vertices one at a time through the vertex-array builder (normal,
// texture coordinates, transformed position), against filling the same
// interleaved floats by hand.

#include "gl/objects/vertexarray.h"
#include "gl/objects/vertexarraybuilder.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace Kvt::GL;

// A grid of this many vertices per round, as a terrain or sphere mesh makes.
constexpr unsigned vertex_count = 10000;

void BM_EmitVertex_Kvt(benchmark::State &state) {
  VertexArray array((VERTEX3, NORMAL3, TEXCOORD2));
  VertexArrayBuilder builder(array);
  for (auto _ : state) {
    array.clear();
    for (unsigned i = 0; i < vertex_count; ++i) {
      const float x = float(i % 100), z = float(i / 100);
      builder.normal(0, 1, 0);
      builder.texcoord(x * 0.01f, z * 0.01f);
      builder.vertex(x, 0.5f, z);
    }
    benchmark::DoNotOptimize(array.get_data());
  }
  state.SetItemsProcessed(state.iterations() * vertex_count);
  state.counters["min_ratio"] = 0.24;
}
BENCHMARK(BM_EmitVertex_Kvt);

void BM_EmitVertex_Base(benchmark::State &state) {
  std::vector<float> data;
  for (auto _ : state) {
    data.clear();
    for (unsigned i = 0; i < vertex_count; ++i) {
      const float x = float(i % 100), z = float(i / 100);
      const std::size_t n = data.size();
      data.resize(n + 8);
      float *v = &data[n];
      v[0] = x;
      v[1] = 0.5f;
      v[2] = z;
      v[3] = 0;
      v[4] = 1;
      v[5] = 0;
      v[6] = x * 0.01f;
      v[7] = z * 0.01f;
    }
    benchmark::DoNotOptimize(data.data());
  }
  state.SetItemsProcessed(state.iterations() * vertex_count);
}
BENCHMARK(BM_EmitVertex_Base);

} // namespace
