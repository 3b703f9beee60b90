#include "datafile/parserinput.h"

#include "core/formatter.h"
#include "io/base.h"
#include "io/zlibcompressed.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Kvt {
namespace DataFile {

namespace {

const std::uint64_t NO_LIMIT = std::numeric_limits<std::uint64_t>::max();

// The bytes an input had read ahead of its position, followed by the rest of
// the stream they came from: what a decompression layer reads.
class ReadAhead : public IO::Base {
public:
  ReadAhead(IO::Base &below, const char *begin, const char *end) : below(below), data(begin, end), pos(0) {}

  void set_block(bool) override { throw std::logic_error("ReadAhead::set_block"); }
  void set_inherit(bool) override { throw std::logic_error("ReadAhead::set_inherit"); }
  unsigned write(const char *, unsigned) override {
    check_access(IO::WRITE);
    return 0;
  }
  unsigned read(char *buffer, unsigned size) override {
    if (pos < data.size()) {
      std::size_t n = std::min<std::size_t>(size, data.size() - pos);
      std::memcpy(buffer, data.data() + pos, n);
      pos += n;
      return static_cast<unsigned>(n);
    }
    if (size == 0)
      return 0;
    unsigned n = below.read(buffer, size);
    if (n == 0)
      set_eof();
    return n;
  }
  int get() override {
    if (pos < data.size())
      return static_cast<unsigned char>(data[pos++]);
    int c = below.get();
    if (c < 0)
      set_eof();
    return c;
  }
  const IO::Handle &get_handle(IO::Mode) override { throw std::logic_error("ReadAhead::get_handle"); }

private:
  IO::Base &below;
  std::string data;
  std::size_t pos;
};

} // namespace

ParserInput::ParserInput(IO::Base &s)
    : stream(&s), block(new char[BLOCK_SIZE]), pos(block.get()), end(block.get()), at_end(false), held(false),
      line(1), delivered(0), delivered_limit(NO_LIMIT), inflate_limit(DEFAULT_INFLATE_LIMIT) {}

ParserInput::~ParserInput() {
  // Each layer reads from the one before it, so the last goes first.
  while (!layers.empty())
    layers.pop_back();
}

bool ParserInput::fill() {
  if (at_end)
    return false;
  std::size_t want = BLOCK_SIZE;
  if (delivered_limit != NO_LIMIT) {
    if (delivered >= delivered_limit) {
      // At the limit: only the end of the data is still acceptable.
      char probe;
      if (stream->read(&probe, 1) != 0)
        inflate_limit_exceeded();
      at_end = true;
      return false;
    }
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, delivered_limit - delivered));
  }
  unsigned n = stream->read(block.get(), static_cast<unsigned>(want));
  if (n == 0) {
    at_end = true;
    return false;
  }
  delivered += n;
  pos = block.get();
  end = pos + n;
  return true;
}

void ParserInput::start_decompress() {
  const char *rest = held && pos != end ? pos + 1 : pos;
  std::unique_ptr<IO::Base> ahead(new ReadAhead(*stream, rest, end));
  std::unique_ptr<IO::Base> z(new IO::ZlibCompressed(*ahead, IO::READ, 9));
  stream = z.get();
  layers.push_back(std::move(ahead));
  layers.push_back(std::move(z));
  // Only the look-ahead byte stays; it came before the compressed data.
  end = rest;
  at_end = false;
  if (delivered_limit == NO_LIMIT) {
    // One budget for everything after the first "__z": stacked layers only
    // ever hand out what the outermost one delivers.
    delivered_limit = delivered + inflate_limit;
    if (delivered_limit < delivered)
      delivered_limit = NO_LIMIT - 1;
  }
}

void ParserInput::inflate_limit_exceeded() {
  throw std::runtime_error(format("compressed data inflates beyond %s bytes", inflate_limit));
}

} // namespace DataFile
} // namespace Kvt
