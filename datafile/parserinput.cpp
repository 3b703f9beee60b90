#include "datafile/parserinput.h"

#include "core/formatter.h"
#include "io/zlibcompressed.h"

#include <limits>
#include <stdexcept>

namespace Kvt {
namespace DataFile {

ParserInput::ParserInput(IO::Base &s)
    : stream(&s), line(1), next(-1), delivered(0),
      delivered_limit(std::numeric_limits<std::uint64_t>::max()), inflate_limit(DEFAULT_INFLATE_LIMIT) {}

ParserInput::~ParserInput() {
  // The outermost layer reads from the ones below it, so it goes first.
  while (!decompressors.empty())
    decompressors.pop_back();
}

void ParserInput::start_decompress() {
  std::unique_ptr<IO::ZlibCompressed> z(new IO::ZlibCompressed(*stream, IO::READ, 9));
  decompressors.push_back(std::move(z));
  stream = decompressors.back().get();
  if (delivered_limit == std::numeric_limits<std::uint64_t>::max()) {
    // One budget for everything after the first "__z": stacked layers only
    // ever hand out what the outermost one delivers.
    delivered_limit = delivered + inflate_limit;
    if (delivered_limit < delivered)
      delivered_limit = std::numeric_limits<std::uint64_t>::max() - 1;
  }
}

void ParserInput::inflate_limit_exceeded() {
  --delivered;
  throw std::runtime_error(format("compressed data inflates beyond %s bytes", inflate_limit));
}

} // namespace DataFile
} // namespace Kvt
