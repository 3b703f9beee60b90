// Reading numbers from text: our readers against the C library's strtol and
// strtod on the kind of short texts that options and data files hold.

#include "core/lexicalconverter.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <cstdlib>
#include <stdexcept>

namespace {

const char *const int_texts[] = {"12345", "-42", "0", "2147483647", "7", "-1000000", "65535", "314159"};
const char *const double_texts[] = {"-3.25", "6.02e23", "12345", "0.1", "1.5e-7", "-273.15", "2.718281828459045", "100"};
constexpr std::size_t text_count = 8;

// Reads each text in turn with ours.
template <typename T>
void read_texts(benchmark::State &state, const char *const (&texts)[text_count]) {
  std::size_t i = 0;
  for (auto _ : state) {
    T v = Kvt::lexical_cast<T>(texts[i]);
    benchmark::DoNotOptimize(v);
    i = (i + 1) % text_count;
  }
}

void BM_ReadInt_Kvt(benchmark::State &state) {
  read_texts<int>(state, int_texts);
  state.counters["min_ratio"] = 0.4;
}
BENCHMARK(BM_ReadInt_Kvt);

// The baseline checks what the reader checks: the whole text is the number
// and it fits an int.
void BM_ReadInt_Base(benchmark::State &state) {
  std::size_t i = 0;
  for (auto _ : state) {
    char *end;
    errno = 0;
    long v = std::strtol(int_texts[i], &end, 10);
    if (*end != '\0' || errno != 0 || v < -2147483648L || v > 2147483647L)
      throw std::runtime_error("bad int text");
    benchmark::DoNotOptimize(v);
    i = (i + 1) % text_count;
  }
}
BENCHMARK(BM_ReadInt_Base);

void BM_ReadDouble_Kvt(benchmark::State &state) {
  read_texts<double>(state, double_texts);
  state.counters["min_ratio"] = 1.0;
}
BENCHMARK(BM_ReadDouble_Kvt);

void BM_ReadDouble_Base(benchmark::State &state) {
  std::size_t i = 0;
  for (auto _ : state) {
    char *end;
    double v = std::strtod(double_texts[i], &end);
    if (*end != '\0')
      throw std::runtime_error("bad double text");
    benchmark::DoNotOptimize(v);
    i = (i + 1) % text_count;
  }
}
BENCHMARK(BM_ReadDouble_Base);

// Texts of all seventeen digits over the whole range, as a writer of
// exact round trips makes them: the reader's general path, not its shortcut
// for short texts.
const std::vector<std::string> &long_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    std::mt19937_64 rng(17);
    while (out.size() < 4096) {
      std::uint64_t bits = rng();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (!std::isfinite(d))
        continue;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.17g", d);
      out.push_back(buf);
    }
    return out;
  }();
  return texts;
}

void BM_ReadDoubleLong_Kvt(benchmark::State &state) {
  const std::vector<std::string> &texts = long_texts();
  std::size_t i = 0;
  for (auto _ : state) {
    double v = Kvt::lexical_cast<double>(texts[i]);
    benchmark::DoNotOptimize(v);
    i = (i + 1) % texts.size();
  }
  state.counters["min_ratio"] = 1.0;
}
BENCHMARK(BM_ReadDoubleLong_Kvt);

void BM_ReadDoubleLong_Base(benchmark::State &state) {
  const std::vector<std::string> &texts = long_texts();
  std::size_t i = 0;
  for (auto _ : state) {
    char *end;
    double v = std::strtod(texts[i].c_str(), &end);
    if (*end != '\0')
      throw std::runtime_error("bad double text");
    benchmark::DoNotOptimize(v);
    i = (i + 1) % texts.size();
  }
}
BENCHMARK(BM_ReadDoubleLong_Base);

} // namespace
