// Stream throughput against the C library, the C++ library and zlib.
#include "io/bufferedfile.h"
#include "io/memory.h"
#include "io/zlibcompressed.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Text lines of varied length, like the data files the streams read.
std::string make_text(std::size_t size) {
  static const char *words[] = {"vertex ", "texture ", "0.25 ", "-17 ", "pipeline ", "\"name\" ", "{ ", "};\n"};
  std::string s;
  s.reserve(size);
  unsigned x = 12345;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 8];
  }
  s.resize(size);
  return s;
}

// The 100 MB file, made once in /tmp (normally page-cached right after) and
// removed when the program ends.
class BigFile {
public:
  static const std::string &name() {
    static BigFile file;
    return file.name_;
  }

private:
  BigFile() {
    char tmpl[] = "/tmp/kvt-io-bench-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
      throw std::runtime_error("mkstemp");
    name_ = tmpl;
    std::string chunk = make_text(1 << 20);
    for (int i = 0; i < 100; ++i)
      if (::write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size()))
        throw std::runtime_error("write");
    ::close(fd);
    // Read it once so that every run finds it cached.
    std::vector<char> buf(1 << 20);
    fd = ::open(name_.c_str(), O_RDONLY);
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
  ~BigFile() { ::unlink(name_.c_str()); }

  std::string name_;
};

const std::int64_t file_size = 100 << 20;

// Setup (making the file, compressing the data) happens before each timed
// loop, never inside it.
void BM_Get_Kvt(benchmark::State &state) {
  const std::string &name = BigFile::name();
  for (auto _ : state) {
    Kvt::IO::BufferedFile f(name, Kvt::IO::READ);
    unsigned sum = 0;
    int c;
    while ((c = f.get()) != -1)
      sum += unsigned(c);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * file_size);
  state.counters["min_ratio"] = 1.0;
}
BENCHMARK(BM_Get_Kvt)->Unit(benchmark::kMillisecond);

void BM_Get_Base(benchmark::State &state) {
  const std::string &name = BigFile::name();
  for (auto _ : state) {
    FILE *f = std::fopen(name.c_str(), "rb");
    unsigned sum = 0;
    int c;
    while ((c = std::fgetc(f)) != EOF)
      sum += unsigned(c);
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * file_size);
}
BENCHMARK(BM_Get_Base)->Unit(benchmark::kMillisecond);

void BM_Read_Kvt(benchmark::State &state) {
  const std::string &name = BigFile::name();
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    Kvt::IO::BufferedFile f(name, Kvt::IO::READ);
    std::int64_t total = 0;
    while (unsigned n = f.read(buf.data(), unsigned(buf.size())))
      total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * file_size);
  // Both sides are the kernel's copies out of the page cache, straight into
  // the caller's buffer, so the ratio is 1 but for the memory traffic of the
  // machine, which moves it by 10% either way (0.84-1.27 over nine runs on
  // AMD EPYC). Reading through the file's own buffer instead brings it to
  // 0.13, which 0.8 catches.
  state.counters["min_ratio"] = 0.8;
}
BENCHMARK(BM_Read_Kvt)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Read_Base(benchmark::State &state) {
  const std::string &name = BigFile::name();
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    std::int64_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0)
      total += n;
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * file_size);
}
BENCHMARK(BM_Read_Base)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Getline_Kvt(benchmark::State &state) {
  const std::string &name = BigFile::name();
  for (auto _ : state) {
    Kvt::IO::BufferedFile f(name, Kvt::IO::READ);
    std::string line;
    std::size_t total = 0;
    while (f.getline(line))
      total += line.size();
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * file_size);
  state.counters["min_ratio"] = 0.8;
}
BENCHMARK(BM_Getline_Kvt)->Unit(benchmark::kMillisecond);

void BM_Getline_Base(benchmark::State &state) {
  const std::string &name = BigFile::name();
  for (auto _ : state) {
    std::ifstream f(name, std::ios::binary);
    std::string line;
    std::size_t total = 0;
    while (std::getline(f, line))
      total += line.size();
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * file_size);
}
BENCHMARK(BM_Getline_Base)->Unit(benchmark::kMillisecond);

// 32 MB of text compressed at level 9, as the data language's compressed
// sections are.
const std::string &packed() {
  static const std::string data = [] {
    std::string text = make_text(32 << 20);
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(text.data()),
                  uLong(text.size()), 9) != Z_OK)
      throw std::runtime_error("compress2");
    out.resize(size);
    return out;
  }();
  return data;
}
const std::int64_t unpacked_size = 32 << 20;

void BM_ZlibRead_Kvt(benchmark::State &state) {
  const std::string &data = packed();
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    Kvt::IO::Memory below(data.data(), unsigned(data.size()));
    Kvt::IO::ZlibCompressed z(below, Kvt::IO::READ, 9);
    std::int64_t total = 0;
    while (unsigned n = z.read(buf.data(), unsigned(buf.size())))
      total += n;
    if (total != unpacked_size)
      state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(state.iterations() * unpacked_size);
  state.counters["min_ratio"] = 0.7;
}
BENCHMARK(BM_ZlibRead_Kvt)->Unit(benchmark::kMillisecond);

void BM_ZlibRead_Base(benchmark::State &state) {
  const std::string &data = packed();
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = uInt(data.size());
    std::int64_t total = 0;
    int r;
    do {
      zs.next_out = reinterpret_cast<Bytef *>(buf.data());
      zs.avail_out = uInt(buf.size());
      r = inflate(&zs, Z_NO_FLUSH);
      total += std::int64_t(buf.size() - zs.avail_out);
    } while (r == Z_OK);
    inflateEnd(&zs);
    if (total != unpacked_size)
      state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(state.iterations() * unpacked_size);
}
BENCHMARK(BM_ZlibRead_Base)->Unit(benchmark::kMillisecond);

// Byte-at-a-time reading through the decompressor, as the data language's
// parser does; no baseline.
void BM_ZlibGet_Kvt(benchmark::State &state) {
  const std::string &data = packed();
  for (auto _ : state) {
    Kvt::IO::Memory below(data.data(), unsigned(data.size()));
    Kvt::IO::ZlibCompressed z(below, Kvt::IO::READ, 9);
    unsigned sum = 0;
    for (int i = 0; i < (4 << 20); ++i)
      sum += unsigned(z.get());
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * (4 << 20));
}
BENCHMARK(BM_ZlibGet_Kvt)->Unit(benchmark::kMillisecond);

} // namespace
