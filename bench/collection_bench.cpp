// Collections: serving a present item, reading a pack index, and the JSON
// form against nlohmann::json on a generated 50 MB number-heavy file.

#include "datafile/collection.h"
#include "datafile/packsource.h"
#include "datafile/parser.h"
#include "datafile/statement.h"
#include "io/memory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
// Set only when the header is found; without it the nlohmann baseline is left out and the parser
// benchmark runs alone.
#define KVT_HAVE_NLOHMANN 1
#endif

using namespace Kvt::DataFile;

namespace {

// A type with a loader and no keywords of its own, just enough to be registered and stored in the
// collection.
struct Item {
  long long value = 0;
  class Loader : public ObjectLoader<Item> {
  public:
    explicit Loader(Item &i) : ObjectLoader<Item>(i) {}
  };
};

struct Texture {
  // The virtual destructor makes Texture polymorphic, so both texture types can be reached through
  // it.
  virtual ~Texture() {}
};
struct Texture2D : Texture {
  class Loader : public ObjectLoader<Texture2D> {
  public:
    explicit Loader(Texture2D &t) : ObjectLoader<Texture2D>(t) {}
  };
};
struct Texture3D : Texture {
  class Loader : public ObjectLoader<Texture3D> {
  public:
    explicit Loader(Texture3D &t) : ObjectLoader<Texture3D>(t) {}
  };
};

// A collection the size of a show's: a thousand items among a dozen types.
struct BenchCollection : Collection {
  // Registers twelve types: ten Texture3D types under keywords t0 to t9, one Texture2D type
  // matched by the .png suffix, and Item; then adds 2000 objects, item0.item to item999.item and
  // tex0.png to tex999.png.
  BenchCollection() {
    for (int i = 0; i < 10; ++i)
      add_type<Texture3D>().keyword("t" + std::to_string(i)).extractor<Texture>();
    add_type<Texture2D>().keyword("tex2d").suffix(".png").extractor<Texture>();
    add_type<Item>().keyword("item");
    for (int i = 0; i < 1000; ++i) {
      add("item" + std::to_string(i) + ".item", new Item);
      add("tex" + std::to_string(i) + ".png", new Texture2D);
    }
  }
};

void BM_CollectionGet_Kvt(benchmark::State &state) {
  BenchCollection c;
  const std::string names[4] = {"item500.item", "item7.item", "item999.item", "item123.item"};
  unsigned i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(&c.get<Item>(names[i++ & 3]));
}
BENCHMARK(BM_CollectionGet_Kvt);

// An item held under its own class, asked for as its base class: the type
// is chosen by suffix first.
void BM_CollectionGetByBase_Kvt(benchmark::State &state) {
  BenchCollection c;
  const std::string names[4] = {"tex500.png", "tex7.png", "tex999.png", "tex123.png"};
  unsigned i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(c.get<Texture>(names[i++ & 3]));
}
BENCHMARK(BM_CollectionGetByBase_Kvt);

// Each file gets a slice starting where the previous one ended, so the slices are contiguous; the
// length is 1000 + (i * 37) % 5000, since * and % group left to right, e.g. i = 200 gives 7400 %
// 5000 = 2400 and a length of 3400.
std::string pack_index(unsigned files) {
  std::string index = "base_offset 123456;\n";
  std::uint64_t offset = 0;
  for (unsigned i = 0; i < files; ++i) {
    unsigned length = 1000 + i * 37 % 5000;
    index += "file \"file" + std::to_string(i) + ".mesh\" { slice " + std::to_string(offset) + " " +
             std::to_string(length) + "; };\n";
    offset += length;
  }
  return index + "__end;\n";
}

void BM_AddPackIndex1000_Kvt(benchmark::State &state) {
  const std::string index = pack_index(1000);
  for (auto _ : state) {
    // A fresh reader and PackSource each round, so every index is added to an empty source.
    Kvt::IO::Memory mem(index.data(), index.size());
    PackSource src;
    src.add_pack_io(mem, "bench.kdp");
    benchmark::DoNotOptimize(&src);
  }
  // Cast to 64 bits before multiplying, so the product cannot overflow a narrower type.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * index.size());
}
BENCHMARK(BM_AddPackIndex1000_Kvt)->Unit(benchmark::kMicrosecond);

// Mesh-like records: positions, normals and indices, mostly numbers.
const std::string &json_file() {
  static const std::string text = [] {
    std::string out;
    // The loop stops only after passing 50 MiB, overshooting by up to one record; the extra 4096
    // bytes cover that and the closing bracket.
    out.reserve((50u << 20) + 4096);
    out += "[\n";
    std::uint32_t seed = 987654321;
    // A linear congruential generator with a fixed seed gives the same file every run; the shift
    // keeps the top 24 bits, 0 to 16777215.
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    char buf[64];
    bool first = true;
    while (out.size() < (50u << 20)) {
      if (!first)
        out += ",\n";
      first = false;
      out += "{\"name\": \"part\", \"positions\": [";
      for (int i = 0; i < 24; ++i) {
        // Subtracting 8388608, half the 24-bit range, and dividing by 4096 maps the draw to about
        // -2048 to 2048, e.g. 0 gives -2048.
        std::snprintf(buf, sizeof(buf), "%s%.6g", i ? ", " : "", (static_cast<double>(next()) - 8388608.0) / 4096.0);
        out += buf;
      }
      out += "], \"normals\": [";
      for (int i = 0; i < 24; ++i) {
        // next() % 2001 / 1000 - 1 gives -1.000 to 1.000 in steps of 0.001.
        std::snprintf(buf, sizeof(buf), "%s%.4f", i ? ", " : "", static_cast<double>(next() % 2001) / 1000.0 - 1.0);
        out += buf;
      }
      out += "], \"indices\": [";
      for (int i = 0; i < 36; ++i) {
        std::snprintf(buf, sizeof(buf), "%s%u", i ? ", " : "", next() % 65536);
        out += buf;
      }
      out += "], \"smooth\": true}";
    }
    out += "\n]\n";
    return out;
  }();
  return text;
}

void BM_JsonParse_Kvt(benchmark::State &state) {
  const std::string &text = json_file();
  for (auto _ : state) {
    Kvt::IO::Memory mem(text.data(), text.size());
    Parser parser(mem, "bench.json");
    std::size_t statements = 0;
    // Reads top-level statements until the input ends or an invalid one comes back, counting their
    // sub-statements so the parsed result stays in use.
    while (parser) {
      Statement st = parser.parse();
      if (!st.valid)
        break;
      statements += st.sub.size();
    }
    benchmark::DoNotOptimize(statements);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
  state.counters["min_ratio"] = 0.667;
}
BENCHMARK(BM_JsonParse_Kvt)->Unit(benchmark::kMillisecond);

#ifdef KVT_HAVE_NLOHMANN
void BM_JsonParse_Base(benchmark::State &state) {
  const std::string &text = json_file();
  for (auto _ : state) {
    // Builds the full document tree each round, the same work the library parser does on the text.
    nlohmann::json doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_JsonParse_Base)->Unit(benchmark::kMillisecond);
#endif

} // namespace
