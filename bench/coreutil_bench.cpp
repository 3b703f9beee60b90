#include "core/hash.h"
#include "core/linal/matrix.h"
#include "core/semaphore.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <semaphore.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// ---- hash32 over 1 KiB against a plain FNV-1a loop ----

std::vector<unsigned char> kib_of_bytes() {
  std::vector<unsigned char> data(1024);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>(i * 131 + 7);
  return data;
}

void BM_Hash32_Kvt(benchmark::State &state) {
  std::vector<unsigned char> data = kib_of_bytes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(data.data());
    benchmark::DoNotOptimize(Kvt::hash32(data.data(), data.size(), 32));
  }
  state.SetBytesProcessed(state.iterations() * data.size());
  // The same loop as the baseline's.
  state.counters["min_ratio"] = 0.9;
}
BENCHMARK(BM_Hash32_Kvt);

void BM_Hash32_Base(benchmark::State &state) {
  std::vector<unsigned char> data = kib_of_bytes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(data.data());
    std::uint32_t h = 2166136261u;
    for (unsigned char c : data) {
      h ^= c;
      h *= 16777619u;
    }
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Hash32_Base);

// ---- semaphore ping-pong between two threads against POSIX semaphores ----

void BM_SemaphorePingPong_Kvt(benchmark::State &state) {
  Kvt::Semaphore ping(1), pong(1);
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      ping.wait();
      if (stop.load())
        break;
      pong.signal();
    }
  });
  for (auto _ : state) {
    ping.signal();
    pong.wait();
  }
  stop = true;
  ping.signal();
  partner.join();
  // The semaphore is a mutex and a condition variable, for its limit and for
  // waits that a killed thread leaves cleanly: each hand-over takes the
  // mutex twice more than a POSIX semaphore's lone atomic. Where the two
  // threads land (one core or two) moves single repetitions from 0.5 to 0.9
  // of the baseline, and the median between 0.56 and 0.72 in quiet runs on
  // 8 cores.
  state.counters["min_ratio"] = 0.5;
}
BENCHMARK(BM_SemaphorePingPong_Kvt)->UseRealTime();

void BM_SemaphorePingPong_Base(benchmark::State &state) {
  sem_t ping, pong;
  sem_init(&ping, 0, 0);
  sem_init(&pong, 0, 0);
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      sem_wait(&ping);
      if (stop.load())
        break;
      sem_post(&pong);
    }
  });
  for (auto _ : state) {
    sem_post(&ping);
    sem_wait(&pong);
  }
  stop = true;
  sem_post(&ping);
  partner.join();
  sem_destroy(&ping);
  sem_destroy(&pong);
}
BENCHMARK(BM_SemaphorePingPong_Base)->UseRealTime();

// ---- 4x4 product and inverse against plain loops on float[16] ----

using Mat4 = Kvt::LinAl::Matrix<float, 4, 4>;

void fill(float *m, float seed) {
  for (int i = 0; i < 16; ++i)
    m[i] = std::sin(seed + i * 0.7f) * 3.0f + (i % 5 == 0 ? 4.0f : 0.0f);
}

void BM_MatrixProduct_Kvt(benchmark::State &state) {
  float va[16], vb[16];
  fill(va, 1);
  fill(vb, 2);
  Mat4 a(va), b(vb);
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    benchmark::DoNotOptimize(&b);
    Mat4 r = a;
    r *= b;
    benchmark::DoNotOptimize(&r);
    benchmark::ClobberMemory();
  }
  state.counters["min_ratio"] = 0.833;
}
BENCHMARK(BM_MatrixProduct_Kvt);

void BM_MatrixProduct_Base(benchmark::State &state) {
  float a[16], b[16];
  fill(a, 1);
  fill(b, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    float r[16];
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 4; ++i) {
        float s = 0;
        for (int k = 0; k < 4; ++k)
          s += a[i + 4 * k] * b[k + 4 * c];
        r[i + 4 * c] = s;
      }
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MatrixProduct_Base);

void BM_MatrixInverse_Kvt(benchmark::State &state) {
  float va[16];
  fill(va, 3);
  Mat4 a(va);
  for (auto _ : state) {
    benchmark::DoNotOptimize(&a);
    Mat4 r = Kvt::LinAl::inverse(a);
    benchmark::DoNotOptimize(&r);
    benchmark::ClobberMemory();
  }
  state.counters["min_ratio"] = 0.833;
}
BENCHMARK(BM_MatrixInverse_Kvt);

// Gauss-Jordan with partial pivoting as one would write it by hand.
void plain_inverse(const float *m, float *r) {
  float a[4][4], b[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m[i + 4 * j];
      b[i][j] = i == j ? 1.0f : 0.0f;
    }
  for (int k = 0; k < 4; ++k) {
    int p = k;
    for (int i = k + 1; i < 4; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[p][k]))
        p = i;
    if (a[p][k] == 0)
      throw std::domain_error("");
    if (p != k)
      for (int j = 0; j < 4; ++j) {
        std::swap(a[k][j], a[p][j]);
        std::swap(b[k][j], b[p][j]);
      }
    for (int i = k + 1; i < 4; ++i) {
      float f = a[i][k] / a[k][k];
      for (int j = 0; j < 4; ++j) {
        a[i][j] -= f * a[k][j];
        b[i][j] -= f * b[k][j];
      }
    }
    float s = 1.0f / a[k][k];
    for (int j = 0; j < 4; ++j) {
      a[k][j] *= s;
      b[k][j] *= s;
    }
  }
  for (int k = 3; k > 0; --k)
    for (int i = k - 1; i >= 0; --i)
      for (int j = 0; j < 4; ++j)
        b[i][j] -= a[i][k] * b[k][j];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i + 4 * j] = b[i][j];
}

void BM_MatrixInverse_Base(benchmark::State &state) {
  float a[16];
  fill(a, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    float r[16];
    plain_inverse(a, r);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MatrixInverse_Base);

} // namespace
