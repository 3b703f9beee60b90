// The 4x4 matrix product that placements, cameras and vertex builders run
// per object and per vertex, against the plain triple loop over raw arrays.

#include "gl/platform/matrix.h"

#include <benchmark/benchmark.h>

namespace {

void fill(float *a, float *b) {
  for (unsigned i = 0; i < 16; ++i) {
    a[i] = 0.25f * float(i) - 1.0f;
    b[i] = 1.0f / float(i + 1);
  }
}

// Each round multiplies the running product by one factor, so the rounds
// depend on each other as a transform chain does.
void BM_MatrixProduct_Kvt(benchmark::State &state) {
  float a[16], b[16];
  fill(a, b);
  Kvt::GL::Matrix m(a);
  const Kvt::GL::Matrix f(b);
  for (auto _ : state) {
    m = m * f;
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_MatrixProduct_Kvt);

void BM_MatrixProduct_Base(benchmark::State &state) {
  float a[16], b[16];
  fill(a, b);
  for (auto _ : state) {
    float r[16];
    for (unsigned row = 0; row < 4; ++row)
      for (unsigned col = 0; col < 4; ++col) {
        float sum = 0;
        for (unsigned k = 0; k < 4; ++k)
          sum += a[row + 4 * k] * b[k + 4 * col];
        r[row + 4 * col] = sum;
      }
    for (unsigned i = 0; i < 16; ++i)
      a[i] = r[i];
    benchmark::DoNotOptimize(a);
  }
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
