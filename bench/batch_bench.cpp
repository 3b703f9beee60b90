// Index batches: storing indices with the widening from bytes to shorts to
// ints on the way, against pushing them into a vector of the final type; and
// drawing a batch with a vertex array object bound, against the plain
// glDrawRangeElements loop that it comes down to.

#include "gl/objects/batch.h"
#include "gl/objects/buffer.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "glbench.h"

namespace {

using namespace Kvt::GL;

// Past 254 and 65534, so both widenings happen in every round.
constexpr unsigned index_count = 10000000;

void BM_BatchAppend_Kvt(benchmark::State &state) {
  for (auto _ : state) {
    Batch batch(TRIANGLES);
    for (unsigned i = 0; i < index_count; ++i)
      batch.append(i);
    benchmark::DoNotOptimize(batch.get_data_pointer());
  }
  state.SetItemsProcessed(state.iterations() * index_count);
  state.counters["min_ratio"] = 0.5;
}
BENCHMARK(BM_BatchAppend_Kvt)->Unit(benchmark::kMillisecond);

void BM_BatchAppend_Base(benchmark::State &state) {
  for (auto _ : state) {
    std::vector<std::uint32_t> indices;
    for (unsigned i = 0; i < index_count; ++i)
      indices.push_back(i);
    benchmark::DoNotOptimize(indices.data());
  }
  state.SetItemsProcessed(state.iterations() * index_count);
}
BENCHMARK(BM_BatchAppend_Base)->Unit(benchmark::kMillisecond);

// One window and context for the drawing benchmarks, with a vertex array
// object holding a position array and an element buffer, as a mesh binds
// it. Null without a display.
struct DrawSetup : KvtBench::GLWindow {
  std::unique_ptr<Buffer> vertices;
  std::unique_ptr<Buffer> elements;
  std::unique_ptr<Batch> batch;
  GLuint vao = 0;

  static DrawSetup *get() {
    static std::unique_ptr<DrawSetup> setup = [] {
      auto s = KvtBench::open_gl<DrawSetup>(64, 64, KvtBench::Timed::CALLS);
      if (!s)
        return s;
      Require vao_feature(ARB_vertex_array_object);
      Require shader(ARB_vertex_shader);
      Require range(EXT_draw_range_elements);
      const float positions[] = {0.1f, 0.1f, 0.101f, 0.1f, 0.1f, 0.101f};
      s->vertices = std::make_unique<Buffer>(ARRAY_BUFFER);
      s->vertices->data(sizeof(positions), positions);
      s->elements = std::make_unique<Buffer>(ELEMENT_ARRAY_BUFFER);
      s->batch = std::make_unique<Batch>(TRIANGLES);
      s->batch->append({0, 1, 2});
      s->batch->use_buffer(s->elements.get());
      Kvt::GL::glGenVertexArrays(1, &s->vao);
      Kvt::GL::glBindVertexArray(s->vao);
      s->vertices->bind_to(ARRAY_BUFFER);
      Kvt::GL::glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
      Kvt::GL::glEnableVertexAttribArray(0);
      Buffer::unbind_from(ARRAY_BUFFER);
      Kvt::GL::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s->elements->get_id());
      Buffer::vertex_array_bound(s->elements.get());
      // Nothing reaches the rasteriser, whose threads would only add noise
      // to what is measured: the call path.
      glEnable(GL_RASTERIZER_DISCARD);
      // The first draw uploads the indices; later ones only draw.
      s->batch->draw();
      glFinish();
      return s;
    }();
    return setup.get();
  }
};

constexpr unsigned draw_count = 100000;

void BM_BatchDraw_Kvt(benchmark::State &state) {
  DrawSetup *setup = KvtBench::gl_setup<DrawSetup>(state);
  if (!setup)
    return;
  const Batch &batch = *setup->batch;
  for (auto _ : state) {
    for (unsigned i = 0; i < draw_count; ++i)
      batch.draw();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * draw_count);
  // Before the same glDrawRangeElements the batch checks the restart index
  // and that its own index buffer is the bound one: with the rasteriser on
  // the calling thread, a draw of one triangle that covers no pixel costs
  // so little that this shows, 0.91-0.95 of the bare call's speed.
  state.counters["min_ratio"] = 0.85;
}
BENCHMARK(BM_BatchDraw_Kvt)->Unit(benchmark::kMillisecond);

void BM_BatchDraw_Base(benchmark::State &state) {
  DrawSetup *setup = KvtBench::gl_setup<DrawSetup>(state);
  if (!setup)
    return;
  for (auto _ : state) {
    for (unsigned i = 0; i < draw_count; ++i)
      Kvt::GL::glDrawRangeElements(GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_BYTE, nullptr);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * draw_count);
}
BENCHMARK(BM_BatchDraw_Base)->Unit(benchmark::kMillisecond);

} // namespace
