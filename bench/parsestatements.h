#ifndef KVT_BENCH_PARSESTATEMENTS_H
#define KVT_BENCH_PARSESTATEMENTS_H

#include "datafile/parser.h"
#include "datafile/statement.h"
#include "io/bufferedfile.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Bench {

// A statement and everything nested in it.
inline std::size_t count_statements(const Kvt::DataFile::Statement &st) {
  std::size_t n = 1;
  for (const Kvt::DataFile::Statement &s : st.sub)
    n += count_statements(s);
  return n;
}

// Parses a data file into statements, whatever its form, and checks that all
// of them arrived.
inline void parse_statements(benchmark::State &state, const std::string &path, std::size_t size,
                             std::size_t expected) {
  std::size_t statements = 0;
  for (auto _ : state) {
    Kvt::IO::BufferedFile in(path, Kvt::IO::READ);
    Kvt::DataFile::Parser parser(in, "bench.mesh");
    statements = 0;
    while (parser) {
      Kvt::DataFile::Statement st = parser.parse();
      if (!st.valid)
        break;
      statements += count_statements(st);
      benchmark::DoNotOptimize(st);
    }
  }
  if (statements != expected)
    state.SkipWithError("wrong statement count");
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(expected));
}

} // namespace Bench

#endif
