// A frame of a depth-sorted scene: 1,000 renderables drifting slowly, a
// tenth of them outside the view, culled against the frustum, measured
// along the look direction and sorted by insertion from the last frame's
// order, against std::stable_sort of their depths alone (the same drift,
// the depths taken from the matrices' translations). The members draw
// nothing; the scene's frame may not allocate.

#include "gl/render/boundingsphere.h"
#include "gl/render/camera.h"
#include "gl/render/renderable.h"
#include "gl/render/renderer.h"
#include "gl/render/zsortedscene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "allocationcount.h"
#include "glbench.h"

using KvtBench::allocations;

namespace {

using namespace Kvt::GL;
using Vector3 = Matrix::Vector3;

const unsigned COUNT = 1000;

struct Item : PlacedRenderable {
  BoundingSphere sphere{Vector3(0, 0, 0), 0.5f};
  const BoundingSphere *get_bounding_sphere() const override { return &sphere; }
  void render(Renderer &, Tag) const override {}
};

// Positions and slow velocities from a fixed seed.
struct Field {
  std::vector<Vector3> pos;
  std::vector<Vector3> vel;

  Field() {
    std::minstd_rand rng(48271);
    std::uniform_real_distribution<float> spread(-20, 20), depth(-60, -2), drift(-0.01f, 0.01f);
    for (unsigned i = 0; i < COUNT; ++i) {
      // Every tenth one behind the camera.
      pos.emplace_back(spread(rng), spread(rng), i % 10 ? depth(rng) : -depth(rng));
      vel.emplace_back(drift(rng), drift(rng), drift(rng));
    }
  }

  void move(unsigned i) {
    pos[i] += vel[i];
    // Back and forth within the field.
    if (std::fabs(pos[i].z) > 60 || std::fabs(pos[i].x) > 20)
      vel[i] = -vel[i];
  }
};

// The renderer needs a context, though nothing is drawn.
struct Context : KvtBench::GLWindow {
  static Context *get() {
    static std::unique_ptr<Context> c = KvtBench::open_gl<Context>(16, 16, KvtBench::Timed::CALLS);
    return c.get();
  }
};

void BM_DepthSortedFrame_Kvt(benchmark::State &state) {
  if (!KvtBench::gl_setup<Context>(state))
    return;
  Field field;
  std::vector<Item> items(COUNT);
  ZSortedScene scene;
  for (unsigned i = 0; i < COUNT; ++i) {
    items[i].set_matrix(Matrix::translation(field.pos[i]));
    scene.add(items[i]);
  }
  Camera camera;
  camera.set_field_of_view(1.2f);
  camera.set_depth_clip(0.5f, 100);
  Renderer renderer(&camera);
  renderer.render(scene);
  unsigned long before = allocations.load();
  for (auto _ : state) {
    for (unsigned i = 0; i < COUNT; ++i) {
      field.move(i);
      items[i].set_matrix(Matrix::translation(field.pos[i]));
    }
    renderer.render(scene);
    benchmark::ClobberMemory();
  }
  if (allocations.load() != before)
    state.SkipWithError("the frame allocated");
  state.SetItemsProcessed(state.iterations() * COUNT);
  // The frame does more than the baseline for each member: reads its
  // matrix and sphere through virtual calls, tests the sphere against six
  // planes (the baseline culls nothing) and measures its depth from the
  // sphere's centre (the baseline takes the translation). The planes are
  // taken into scene space once a frame and tested all at once without a
  // branch, and the sort from the last frame's order saves most of a sort:
  // 0.98-1.05 on AMD EPYC, where the planes tested one by one in eye space
  // gave 0.72-0.99. 0.85 catches a slide back, such as a full sort every
  // frame.
  state.counters["min_ratio"] = 0.85;
}
BENCHMARK(BM_DepthSortedFrame_Kvt);

void BM_DepthSortedFrame_Base(benchmark::State &state) {
  Field field;
  std::vector<Matrix> matrices(COUNT);
  std::vector<float> depths(COUNT);
  for (auto _ : state) {
    for (unsigned i = 0; i < COUNT; ++i) {
      field.move(i);
      matrices[i] = Matrix::translation(field.pos[i]);
    }
    for (unsigned i = 0; i < COUNT; ++i)
      depths[i] = matrices[i].data()[14];
    std::stable_sort(depths.begin(), depths.end());
    benchmark::DoNotOptimize(depths.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_DepthSortedFrame_Base);

} // namespace
