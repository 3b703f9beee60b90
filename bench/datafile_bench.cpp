// Text form parsing and loading over a generated 50 MB mesh-like file.

#include "datafile/loader.h"
#include "datafile/parser.h"
#include "datafile/statement.h"
#include "io/bufferedfile.h"

#include "parsestatements.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <sys/wait.h>
#include <unistd.h>

using namespace Kvt::DataFile;

namespace {

const std::size_t FILE_SIZE = 50u << 20;

// Vertex blocks of normals, texture coordinates and positions, and index
// batches, as a mesh exporter writes them.
struct MeshFile {
  std::string path;
  std::size_t size = 0;
  std::size_t statements = 0;

  MeshFile() {
    path = "/tmp/datafile_bench_" + std::to_string(getpid()) + ".mesh";
    // Made by a child process, so that the heap the benchmarks run on is
    // that of a fresh program and not one shaped by the generator.
    pid_t child = fork();
    if (child < 0)
      std::abort();
    if (child == 0) {
      generate();
      std::_Exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      std::abort();
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      size += line.size() + 1;
      // Every line but the braces and the closing ones holds one statement.
      if (line != "{" && line != "};")
        ++statements;
    }
  }

  void generate() {
    std::size_t written = 0;
    std::ofstream out(path, std::ios::binary);
    std::uint32_t seed = 12345;
    auto number = [&seed](std::string &text) {
      seed = seed * 1664525u + 1013904223u;
      int v = int(seed >> 8) % 2000000 - 1000000;
      char buf[32];
      std::snprintf(buf, sizeof(buf), " %.6f", v / 1e6 * 4);
      text += buf;
    };
    std::string text = "vertices NORMAL3 TEXCOORD2 VERTEX3;\n";
    unsigned index = 0;
    while (written < FILE_SIZE) {
      text += "vertex_block\n{\n";
      for (int v = 0; v < 300; ++v) {
        text += "  normal3";
        for (int i = 0; i < 3; ++i)
          number(text);
        text += ";\n  texcoord2";
        for (int i = 0; i < 2; ++i)
          number(text);
        text += ";\n  vertex3";
        for (int i = 0; i < 3; ++i)
          number(text);
        text += ";\n";
      }
      text += "};\nbatch TRIANGLES\n{\n";
      for (int l = 0; l < 30; ++l) {
        text += "  indices";
        for (int i = 0; i < 30; ++i)
          text += " " + std::to_string(index++ % 300);
        text += ";\n";
      }
      text += "};\n";
      out.write(text.data(), text.size());
      written += text.size();
      text.clear();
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

// A keyword action that does nothing with its arguments.
class NoOp : public LoaderAction {
public:
  explicit NoOp(const std::string &signature) : signature(signature) {}
  void execute(Loader &, const Statement &) const override {}
  void execute(Loader &, const ArgumentStore &) const override {}
  std::string get_signature() const override { return signature; }

private:
  std::string signature;
};

// Hands a statement's block to a sub-loader.
class Descend : public LoaderAction {
public:
  Descend(const std::string &signature, Loader &sub) : signature(signature), sub(sub) {}
  void execute(Loader &loader, const Statement &) const override { loader.load_sub(sub); }
  void execute(Loader &loader, const ArgumentStore &) const override { loader.load_sub(sub); }
  std::string get_signature() const override { return signature; }

private:
  std::string signature;
  Loader &sub;
};

struct MeshLoader : Loader {
  Loader vertex_loader;
  Loader batch_loader;

  MeshLoader() {
    add("vertices", new NoOp("e*"));
    add("vertex_block", new Descend("", vertex_loader));
    add("batch", new Descend("e", batch_loader));
    vertex_loader.add("normal3", new NoOp("fff"));
    vertex_loader.add("texcoord2", new NoOp("ff"));
    vertex_loader.add("vertex3", new NoOp("fff"));
    batch_loader.add("indices", new NoOp("i*"));
  }
};

void BM_ParseText_Kvt(benchmark::State &state) {
  const MeshFile &file = mesh_file();
  Bench::parse_statements(state, file.path, file.size, file.statements);
  // Statements built, against words split off: about as fast. A ratio, as a
  // goal in MB/s holds only on the processor it was set on (on an AMD EPYC
  // server the parse reads 85 to 133 MB/s from one run to the next, 0.95 to
  // 1.18 of the baseline).
  state.counters["min_ratio"] = 0.8;
}
BENCHMARK(BM_ParseText_Kvt)->Unit(benchmark::kMillisecond);

// Baseline: the standard library's word extraction and strtod over the same
// file, with no statements built.
void BM_ParseText_Base(benchmark::State &state) {
  const MeshFile &file = mesh_file();
  for (auto _ : state) {
    std::ifstream in(file.path, std::ios::binary);
    std::string word;
    double sum = 0;
    while (in >> word) {
      char c = word[0];
      if ((c >= '0' && c <= '9') || c == '-' || c == '.')
        sum += std::strtod(word.c_str(), nullptr);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * file.size);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * file.statements);
}
BENCHMARK(BM_ParseText_Base)->Unit(benchmark::kMillisecond);

// The whole road from the file to the actions.
void BM_ParseAndLoad_Kvt(benchmark::State &state) {
  const MeshFile &file = mesh_file();
  for (auto _ : state) {
    Kvt::IO::BufferedFile in(file.path, Kvt::IO::READ);
    Parser parser(in, "bench.mesh");
    MeshLoader loader;
    loader.load(parser);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * file.size);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * file.statements);
}
BENCHMARK(BM_ParseAndLoad_Kvt)->Unit(benchmark::kMillisecond);

void BM_ParseAndLoad_Base(benchmark::State &state) { BM_ParseText_Base(state); }
BENCHMARK(BM_ParseAndLoad_Base)->Unit(benchmark::kMillisecond);

// Runs last: it holds every statement of the file at once.
// Executing parsed statements: table lookup, signature match and the action.
void BM_LoadStatements_Kvt(benchmark::State &state) {
  const MeshFile &file = mesh_file();
  Statement root("root");
  {
    Kvt::IO::BufferedFile in(file.path, Kvt::IO::READ);
    Parser parser(in, "bench.mesh");
    while (parser) {
      Statement st = parser.parse();
      if (!st.valid)
        break;
      root.sub.push_back(std::move(st));
    }
  }
  for (auto _ : state) {
    MeshLoader loader;
    loader.load(root);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * file.statements);
}
BENCHMARK(BM_LoadStatements_Kvt)->Unit(benchmark::kMillisecond);

// Baseline: dispatching the same statements through a hash map of functions
// by keyword alone.
void BM_LoadStatements_Base(benchmark::State &state) {
  const MeshFile &file = mesh_file();
  Statement root("root");
  {
    Kvt::IO::BufferedFile in(file.path, Kvt::IO::READ);
    Parser parser(in, "bench.mesh");
    while (parser) {
      Statement st = parser.parse();
      if (!st.valid)
        break;
      root.sub.push_back(std::move(st));
    }
  }
  std::size_t calls = 0;
  std::unordered_map<std::string, std::function<void(const Statement &)>> table;
  std::function<void(const Statement &)> walk = [&](const Statement &st) {
    for (const Statement &s : st.sub) {
      auto it = table.find(s.keyword);
      if (it != table.end())
        it->second(s);
      walk(s);
    }
  };
  for (const char *k : {"vertices", "vertex_block", "batch", "normal3", "texcoord2", "vertex3", "indices"})
    table[k] = [&calls](const Statement &) { ++calls; };
  for (auto _ : state)
    walk(root);
  benchmark::DoNotOptimize(calls);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * file.statements);
}
BENCHMARK(BM_LoadStatements_Base)->Unit(benchmark::kMillisecond);

} // namespace
