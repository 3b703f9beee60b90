// A frame of keyframe playback: 64 animations each stepped by a frame's time
// and read for their matrix, against a plain linear blend of two 4x4
// matrices per object (the least any playback must do); and the same with
// two uniforms read too, against blends of two four-float values. Playback
// does no trigonometry and allocates nothing; the loops are checked for the
// latter.

#include "gl/animation/animation.h"
#include "gl/animation/keyframe.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "allocationcount.h"

using KvtBench::allocations;

namespace {

using namespace Kvt::GL;
using Kvt::Time::TimeDelta;

constexpr unsigned objects = 64;
// A 60 Hz frame.
const TimeDelta frame(16667);

// Four keyframes a second apart, turning and moving, with eased segments,
// looping so that playback never ends.
struct Fixture {
  KeyFrame keyframes[4];
  Animation animation;

  Fixture() {
    for (unsigned i = 0; i < 4; ++i) {
      Matrix m = Matrix::translation(Matrix::Vector3(float(i), 0, -2.0f * float(i)));
      m.rotate(0.7f * float(i), Matrix::Vector3(0.3f, 1, 0.2f));
      m.scale(Matrix::Vector3(1 + 0.1f * float(i), 1, 1));
      keyframes[i].set_matrix(m);
      keyframes[i].add_uniform("alpha", KeyFrame::AnimatedUniform(1, 0.25f * float(i)));
      keyframes[i].add_uniform("tint", KeyFrame::AnimatedUniform(3, 1, 0.5f * float(i), 0));
      animation.add_keyframe(Kvt::Time::sec * int(i), keyframes[i], i % 2 ? 0.5f : 1.5f, 1.0f);
    }
    animation.set_looping(true);
  }
};

void step(benchmark::State &state, bool uniforms) {
  Fixture f;
  std::vector<Animation::Iterator> iterators;
  iterators.reserve(objects);
  for (unsigned i = 0; i < objects; ++i) {
    iterators.emplace_back(f.animation);
    iterators.back() += TimeDelta(37411 * i);
  }
  std::vector<Matrix> out(objects);
  float sum = 0;
  unsigned long before = allocations.load();
  for (auto _ : state) {
    for (unsigned i = 0; i < objects; ++i) {
      Animation::Iterator &it = iterators[i];
      it += frame;
      out[i] = it.get_matrix();
      if (uniforms)
        sum += it.get_uniform(0).values[0] + it.get_uniform(1).values[1];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  if (allocations.load() != before)
    state.SkipWithError("the loop allocated");
  state.SetItemsProcessed(state.iterations() * objects);
}

void BM_IteratorStep_Kvt(benchmark::State &state) {
  step(state, false);
  state.counters["min_ratio"] = 0.3;
}
BENCHMARK(BM_IteratorStep_Kvt);

void BM_IteratorStepUniforms_Kvt(benchmark::State &state) {
  step(state, true);
}
BENCHMARK(BM_IteratorStepUniforms_Kvt);

void blend(benchmark::State &state, bool uniforms) {
  Fixture f;
  const float *a = f.keyframes[1].get_matrix().data();
  const float *b = f.keyframes[2].get_matrix().data();
  std::vector<float> t(objects);
  for (unsigned i = 0; i < objects; ++i)
    t[i] = float(i) / objects;
  const float va[2][4] = {{0.25f, 0, 0, 0}, {1, 0.5f, 0, 0}};
  const float vb[2][4] = {{0.5f, 0, 0, 0}, {1, 1, 0, 0}};
  std::vector<Matrix> out(objects);
  float sum = 0;
  for (auto _ : state) {
    for (unsigned i = 0; i < objects; ++i) {
      float u = t[i] += 1.0f / 60;
      if (u >= 1)
        u = t[i] = 0;
      float *r = out[i].data();
      for (unsigned k = 0; k < 16; ++k)
        r[k] = a[k] * (1 - u) + b[k] * u;
      if (uniforms) {
        float v[2][4];
        for (unsigned n = 0; n < 2; ++n)
          for (unsigned k = 0; k < 4; ++k)
            v[n][k] = va[n][k] * (1 - u) + vb[n][k] * u;
        sum += v[0][0] + v[1][1];
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * objects);
}

void BM_IteratorStep_Base(benchmark::State &state) {
  blend(state, false);
}
BENCHMARK(BM_IteratorStep_Base);

void BM_IteratorStepUniforms_Base(benchmark::State &state) {
  blend(state, true);
}
BENCHMARK(BM_IteratorStepUniforms_Base);

} // namespace
