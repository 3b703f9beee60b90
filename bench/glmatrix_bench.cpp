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

// Feature tests sit on every bind and draw path; after the first test one
// costs a flag test and a comparison, against a plain flag as the baseline.
#include "gl/platform/contextqueries.h"
#include "gl/platform/extensions.h"

namespace {

void stand_in_context() {
  Kvt::GL::ContextQueries q;
  q.get_string = [](unsigned name) -> const unsigned char * {
    return reinterpret_cast<const unsigned char *>(name == 0x1F02 ? "4.5 Bench" : "");
  };
  q.get_integer = [](unsigned, int *value) { *value = 0; };
  q.get_string_i = [](unsigned, unsigned) -> const unsigned char * { return nullptr; };
  q.get_proc_address = [](const char *) -> Kvt::GL::ProcAddress { return nullptr; };
  Kvt::GL::ContextQueries::set_current(q);
}

void BM_FeatureTest_Kvt(benchmark::State &state) {
  stand_in_context();
  const Kvt::GL::Extension *features[4] = {&Kvt::GL::EXT_bgra, &Kvt::GL::ARB_texture_float,
                                           &Kvt::GL::EXT_texture3D, &Kvt::GL::KVT_primitive_restart};
  unsigned i = 0, present = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(features[i & 3]);
    present += static_cast<bool>(*features[i++ & 3]);
  }
  benchmark::DoNotOptimize(present);
}
BENCHMARK(BM_FeatureTest_Kvt);

void BM_FeatureTest_Base(benchmark::State &state) {
  static bool flags[4] = {true, true, true, true};
  const bool *features[4] = {&flags[0], &flags[1], &flags[2], &flags[3]};
  unsigned i = 0, present = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(features[i & 3]);
    present += *features[i++ & 3];
  }
  benchmark::DoNotOptimize(present);
}
BENCHMARK(BM_FeatureTest_Base);

} // namespace
