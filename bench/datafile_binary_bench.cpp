// Binary form of the data language over a generated 50 MB mesh-like file:
// direct loading into keyword actions, and parsing into statements.

#include "datafile/loader.h"
#include "datafile/parser.h"
#include "datafile/statement.h"
#include "io/bufferedfile.h"

#include "parsestatements.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Kvt::DataFile;

namespace {

// Plain, not atomic: the benchmarks run on one thread, and a locked
// increment per allocation would weigh on the loads it measures.
std::uint64_t allocations = 0;

} // namespace

// Counts the allocations of the whole program, so that the loads can report
// how many each statement costs. The replacements pair malloc with free,
// which the compiler cannot see through the replaceable operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
  ++allocations;
  if (void *p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

const std::size_t FILE_SIZE = 50u << 20;

void put_int(std::string &out, std::int64_t value) {
  unsigned n = 1;
  while (n < 9 && !(value >= -(std::int64_t(1) << (7 * n - 1)) && value < (std::int64_t(1) << (7 * n - 1))))
    ++n;
  for (unsigned i = n; i-- > 0;)
    out += static_cast<char>(((static_cast<std::uint64_t>(value) >> (7 * i)) & 0x7F) | (i ? 0x80 : 0));
}

void put_string(std::string &out, const std::string &s) {
  put_int(out, static_cast<std::int64_t>(s.size()));
  out += s;
}

void put_float(std::string &out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  for (int i = 3; i >= 0; --i)
    out += static_cast<char>(bits >> (8 * i));
}

void define(std::string &out, int id, const std::string &keyword, const std::string &signature) {
  put_int(out, -1);
  put_int(out, id);
  put_string(out, keyword);
  put_string(out, signature);
  put_int(out, 0);
}

enum { VERTICES = 1, VERTEX_BLOCK, NORMAL3, TEXCOORD2, VERTEX3, BATCH, INDICES };

// Vertex blocks of normals, texture coordinates and positions, and index
// batches, as a mesh exporter writes them, in 32-bit floats.
struct MeshFile {
  std::string path;
  std::size_t size = 0;
  std::size_t statements = 0;

  MeshFile() {
    path = "/tmp/datafile_binary_bench_" + std::to_string(getpid()) + ".mesh";
    std::ofstream out(path, std::ios::binary);
    std::string data = "__bin;\n";
    define(data, VERTICES, "vertices", "eee");
    define(data, VERTEX_BLOCK, "vertex_block", "");
    define(data, NORMAL3, "normal3", "fff");
    define(data, TEXCOORD2, "texcoord2", "ff");
    define(data, VERTEX3, "vertex3", "fff");
    define(data, BATCH, "batch", "e");
    define(data, INDICES, "indices", std::string(30, 'i'));
    const char *names[] = {"NORMAL3", "TEXCOORD2", "VERTEX3", "TRIANGLES"};
    for (int i = 0; i < 4; ++i) {
      put_int(data, -2);
      put_int(data, i + 1);
      put_string(data, names[i]);
      put_int(data, 0);
    }
    statements = 0;
    put_int(data, VERTICES);
    for (int i = 1; i <= 3; ++i)
      put_int(data, i);
    put_int(data, 0);
    ++statements;
    std::uint32_t seed = 12345;
    auto number = [&seed]() {
      seed = seed * 1664525u + 1013904223u;
      return (int(seed >> 8) % 2000000 - 1000000) / 1e6f * 4;
    };
    unsigned index = 0;
    while (size + data.size() < FILE_SIZE) {
      put_int(data, VERTEX_BLOCK);
      put_int(data, 900);
      statements += 901;
      for (int v = 0; v < 300; ++v) {
        put_int(data, NORMAL3);
        for (int i = 0; i < 3; ++i)
          put_float(data, number());
        put_int(data, 0);
        put_int(data, TEXCOORD2);
        for (int i = 0; i < 2; ++i)
          put_float(data, number());
        put_int(data, 0);
        put_int(data, VERTEX3);
        for (int i = 0; i < 3; ++i)
          put_float(data, number());
        put_int(data, 0);
      }
      put_int(data, BATCH);
      put_int(data, 4);
      put_int(data, 30);
      statements += 31;
      for (int l = 0; l < 30; ++l) {
        put_int(data, INDICES);
        for (int i = 0; i < 30; ++i)
          put_int(data, index++ % 300);
        put_int(data, 0);
      }
      out.write(data.data(), data.size());
      size += data.size();
      data.clear();
    }
    if (!out)
      std::abort();
  }

  ~MeshFile() { std::remove(path.c_str()); }
};

const MeshFile &mesh_file() {
  static MeshFile file;
  return file;
}

enum Component { NORMAL3_C, TEXCOORD2_C, VERTEX3_C };
enum Primitive { TRIANGLES_P };

void operator>>(const Kvt::LexicalConverter &c, Component &v) {
  const std::string &t = c.get();
  if (t == "NORMAL3")
    v = NORMAL3_C;
  else if (t == "TEXCOORD2")
    v = TEXCOORD2_C;
  else if (t == "VERTEX3")
    v = VERTEX3_C;
  else
    throw Kvt::lexical_error("conversion of '" + t + "' to Component");
}

void operator>>(const Kvt::LexicalConverter &c, Primitive &v) {
  if (c.get() != "TRIANGLES")
    throw Kvt::lexical_error("conversion of '" + c.get() + "' to Primitive");
  v = TRIANGLES_P;
}

// A mesh loader as the engine binds one: member functions taking floats,
// enumerations and lists, sub-loaders for the blocks. It sums what it gets
// instead of building GL data.
class MeshLoader : public Loader {
public:
  double sum = 0;
  std::size_t calls = 0;

  class VertexLoader : public Loader {
  public:
    MeshLoader &mesh;
    explicit VertexLoader(MeshLoader &m) : mesh(m) {
      add("normal3", &VertexLoader::normal3);
      add("texcoord2", &VertexLoader::texcoord2);
      add("vertex3", &VertexLoader::vertex3);
    }
    void normal3(float x, float y, float z) { mesh.take(x + y + z); }
    void texcoord2(float s, float t) { mesh.take(s + t); }
    void vertex3(float x, float y, float z) { mesh.take(x + y + z); }
  };

  class BatchLoader : public Loader {
  public:
    MeshLoader &mesh;
    explicit BatchLoader(MeshLoader &m) : mesh(m) { add("indices", &BatchLoader::indices); }
    void indices(const std::vector<unsigned> &i) { mesh.take(static_cast<double>(i.size() + i[0])); }
  };

  VertexLoader vertex_loader;
  BatchLoader batch_loader;

  MeshLoader() : vertex_loader(*this), batch_loader(*this) {
    add("vertices", &MeshLoader::vertices);
    add("vertex_block", &MeshLoader::vertex_block);
    add("batch", &MeshLoader::batch);
  }

  void take(double v) {
    sum += v;
    ++calls;
  }
  void vertices(const std::vector<Component> &c) { take(static_cast<double>(c.size())); }
  void vertex_block() {
    take(0);
    load_sub(vertex_loader);
  }
  void batch(Primitive p) {
    take(p);
    load_sub(batch_loader);
  }
};

void BM_BinaryDirectLoad_Kvt(benchmark::State &state) {
  const MeshFile &file = mesh_file();
  std::size_t calls = 0;
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    Kvt::IO::BufferedFile in(file.path, Kvt::IO::READ);
    Parser parser(in, "bench.mesh");
    MeshLoader loader;
    std::uint64_t before = allocations;
    loader.load(parser);
    allocs = allocations - before;
    calls = loader.calls;
    benchmark::DoNotOptimize(loader.sum);
  }
  if (calls != file.statements)
    state.SkipWithError("wrong statement count");
  // The lists of the "vertices" and "indices" statements are their
  // functions' own parameters; everything else comes from the load itself.
  state.counters["allocs_per_statement"] = static_cast<double>(allocs) / static_cast<double>(file.statements);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * file.size);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * file.statements);
  // A tenth of the speed of reading and summing the same bytes, which
  // follows the processor as the load does; a goal in MB/s held only on the
  // processor it was set on. On an AMD EPYC server the load reads some
  // 200 MB/s, 0.12 of the baseline.
  state.counters["min_ratio"] = 0.1;
}
BENCHMARK(BM_BinaryDirectLoad_Kvt)->Unit(benchmark::kMillisecond);

void BM_BinaryParse_Kvt(benchmark::State &state) {
  const MeshFile &file = mesh_file();
  Bench::parse_statements(state, file.path, file.size, file.statements);
}
BENCHMARK(BM_BinaryParse_Kvt)->Unit(benchmark::kMillisecond);

// Baseline for both: reading the file's bytes and summing them, with no
// decoding at all.
void BM_BinaryDirectLoad_Base(benchmark::State &state) {
  const MeshFile &file = mesh_file();
  std::vector<char> buffer(8192);
  for (auto _ : state) {
    Kvt::IO::BufferedFile in(file.path, Kvt::IO::READ);
    std::uint64_t sum = 0;
    while (unsigned n = in.read(buffer.data(), static_cast<unsigned>(buffer.size())))
      for (unsigned i = 0; i < n; ++i)
        sum += static_cast<unsigned char>(buffer[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * file.size);
}
BENCHMARK(BM_BinaryDirectLoad_Base)->Unit(benchmark::kMillisecond);

void BM_BinaryParse_Base(benchmark::State &state) { BM_BinaryDirectLoad_Base(state); }
BENCHMARK(BM_BinaryParse_Base)->Unit(benchmark::kMillisecond);

} // namespace
