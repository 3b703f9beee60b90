// The 4x4 matrix product that placements, cameras and vertex builders run
// per object and per vertex, against the plain triple loop over raw arrays.

#include "gl/platform/matrix.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

void fill(float *a, float *b) {
  for (unsigned i = 0; i < 16; ++i) {
    a[i] = 0.25f * float(i) - 1.0f;
    b[i] = 1.0f / float(i + 1);
  }
}

// A view matrix applied to the placements of a scene's objects, as a frame
// does once per object: 64 independent products per round.
constexpr unsigned objects = 64;

void BM_MatrixProduct_Kvt(benchmark::State &state) {
  float a[16], b[16];
  fill(a, b);
  const Kvt::GL::Matrix view(a);
  std::vector<Kvt::GL::Matrix> placements(objects, Kvt::GL::Matrix(b)), out(objects);
  for (auto _ : state) {
    for (unsigned i = 0; i < objects; ++i)
      out[i] = view * placements[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_MatrixProduct_Kvt);

void BM_MatrixProduct_Base(benchmark::State &state) {
  float view[16], b[16];
  fill(view, b);
  std::vector<float> placements(16 * objects), out(16 * objects);
  for (unsigned i = 0; i < objects; ++i)
    std::copy(b, b + 16, placements.begin() + 16 * i);
  for (auto _ : state) {
    for (unsigned i = 0; i < objects; ++i) {
      const float *p = &placements[16 * i];
      float *r = &out[16 * i];
      for (unsigned row = 0; row < 4; ++row)
        for (unsigned col = 0; col < 4; ++col) {
          float sum = 0;
          for (unsigned k = 0; k < 4; ++k)
            sum += view[row + 4 * k] * p[k + 4 * col];
          r[row + 4 * col] = sum;
        }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_MatrixProduct_Base);

// Placing an object: translate, rotate and scale a placement in turn.
void BM_Placement_Kvt(benchmark::State &state) {
  using Vec3 = Kvt::LinAl::Vector<float, 3>;
  float angle = 0;
  for (auto _ : state) {
    Kvt::GL::Matrix m;
    m.translate(Vec3(1, 2, 3)).rotate(angle, Vec3(0, 1, 0)).scale(Vec3(2, 2, 2));
    angle += 0.001f;
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_Placement_Kvt);

void BM_Placement_Base(benchmark::State &state) {
  using Vec3 = Kvt::LinAl::Vector<float, 3>;
  using M = Kvt::LinAl::Matrix<float, 4, 4>;
  float angle = 0;
  for (auto _ : state) {
    M m = M::identity();
    m = m * M(Kvt::GL::Matrix::translation(Vec3(1, 2, 3)));
    m = m * M(Kvt::GL::Matrix::rotation(angle, Vec3(0, 1, 0)));
    m = m * M(Kvt::GL::Matrix::scaling(Vec3(2, 2, 2)));
    angle += 0.001f;
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_Placement_Base);

} // namespace
