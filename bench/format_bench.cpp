// Kvt::format against snprintf for the texts the libraries build most:
// messages with an integer and a string, and floating-point numbers. Both
// sides end with a std::string, as a caller of either would need one.

#include "core/formatter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>
#include <string>

namespace {

// The ten values range from 1e-7 to about 6e23 and take both signs, so %g switches between fixed
// and exponent notation as it cycles through them.
const double values[] = {3.14159265358979, 1234.5678, 0.000123456, -98765.4321, 2.5e-3,
                         6.02214076e23,    42.0,      -0.5,        1e-7,        123456789.0};
// Counted from the array, so adding a value needs no other change.
constexpr std::size_t value_count = sizeof values / sizeof values[0];

// Picked with i & 3, so the four names of different lengths come round in turn.
const std::string names[] = {"apples", "pears", "a rather longer name of things", "x"};

template <typename... Args>
std::string snprintf_string(const char *format, Args... args) {
  // The longest text written here is %.6f of 6.02214076e23, about 31 characters, well inside 128
  // bytes.
  char buffer[128];
  int length = std::snprintf(buffer, sizeof buffer, format, args...);
  // snprintf returns the number of characters it wrote without the terminator, so the string is
  // built at exactly that length.
  return std::string(buffer, static_cast<std::size_t>(length));
}

void BM_FormatMessage_Kvt(benchmark::State &state) {
  std::size_t i = 0;
  for (auto _ : state) {
    // Multiplying by 37 changes the integer's digit count from one iteration to the next.
    std::string s = Kvt::format("%d items %s", static_cast<int>(i * 37), names[i & 3]);
    benchmark::DoNotOptimize(s);
    ++i;
  }
  state.counters["min_ratio"] = 0.667;
}
BENCHMARK(BM_FormatMessage_Kvt);

void BM_FormatMessage_Base(benchmark::State &state) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = snprintf_string("%d items %s", static_cast<int>(i * 37), names[i & 3].c_str());
    benchmark::DoNotOptimize(s);
    ++i;
  }
}
BENCHMARK(BM_FormatMessage_Base);

// Writes each of the values in turn, with ours or with snprintf.
template <typename Write>
void write_values(benchmark::State &state, Write write) {
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through the values in order, so each side formats the same sequence.
    std::string s = write(values[i % value_count]);
    benchmark::DoNotOptimize(s);
    ++i;
  }
}

void BM_FormatGeneral_Kvt(benchmark::State &state) {
  write_values(state, [](double v) { return Kvt::format("%g", v); });
  state.counters["min_ratio"] = 1.0;
}
BENCHMARK(BM_FormatGeneral_Kvt);

void BM_FormatGeneral_Base(benchmark::State &state) {
  write_values(state, [](double v) { return snprintf_string("%g", v); });
}
BENCHMARK(BM_FormatGeneral_Base);

void BM_FormatFixed_Kvt(benchmark::State &state) {
  write_values(state, [](double v) { return Kvt::format("%.6f", v); });
  state.counters["min_ratio"] = 1.0;
}
BENCHMARK(BM_FormatFixed_Kvt);

void BM_FormatFixed_Base(benchmark::State &state) {
  write_values(state, [](double v) { return snprintf_string("%.6f", v); });
}
BENCHMARK(BM_FormatFixed_Base);

// Seventeen significant digits of random doubles over the whole range: the
// exact digits of values far from one.
const std::vector<double> &random_values() {
  // Built once on first call and shared by both Exact17 benchmarks; the fixed seed makes the 4096
  // values the same on every run.
  static const std::vector<double> values = [] {
    std::vector<double> out;
    std::mt19937_64 rng(17);
    while (out.size() < 4096) {
      // Random bits taken as a double spread the exponent evenly over its whole range, so most
      // values are extremely large or extremely small.
      std::uint64_t bits = rng();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      // Drops the bit patterns for infinity and NaN, whose exponent bits are all ones.
      if (std::isfinite(d))
        out.push_back(d);
    }
    return out;
  }();
  return values;
}

void BM_FormatExact17_Kvt(benchmark::State &state) {
  const std::vector<double> &v = random_values();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = Kvt::format("%.17g", v[i]);
    benchmark::DoNotOptimize(s);
    // Wraps after 4096 values, as the Base side does.
    i = (i + 1) % v.size();
  }
  state.counters["min_ratio"] = 1.0;
}
BENCHMARK(BM_FormatExact17_Kvt);

void BM_FormatExact17_Base(benchmark::State &state) {
  const std::vector<double> &v = random_values();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = snprintf_string("%.17g", v[i]);
    benchmark::DoNotOptimize(s);
    i = (i + 1) % v.size();
  }
}
BENCHMARK(BM_FormatExact17_Base);

} // namespace
