#ifndef KVT_DATAFILE_PARSERINPUT_H
#define KVT_DATAFILE_PARSERINPUT_H

#include "core/noncopyable.h"
#include "io/base.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Kvt {
namespace IO {
class ZlibCompressed;
}

namespace DataFile {

// The character source of one parser: one byte of look-ahead, a line
// counter, and the decompression layers that "__z" statements insert.
class ParserInput : private NonCopyable {
public:
  // Bytes that the compressed part of an input may inflate to. A few bytes of
  // deflate data can expand a thousandfold, and tokens are otherwise limited
  // only by the input, so a hostile section could exhaust memory.
  static constexpr std::uint64_t DEFAULT_INFLATE_LIMIT = 512ull << 20;

  explicit ParserInput(IO::Base &stream);
  ~ParserInput();

  // The next byte (0 to 255) or -1 at the end; a line feed counts a line.
  int get() {
    int c = next;
    if (c >= 0)
      next = -1;
    else
      c = read();
    if (c == '\n')
      ++line;
    return c;
  }

  // The next byte without consuming it; does not count lines.
  int peek() {
    if (next < 0)
      next = read();
    return next;
  }

  // True while a byte is held or the stream has not reported its end.
  explicit operator bool() const { return next >= 0 || !stream->eof(); }

  // Reads every later byte through a new zlib layer over the current stream.
  void start_decompress();

  // Bytes that all compressed sections together may inflate to.
  void set_inflate_limit(std::uint64_t limit) { inflate_limit = limit; }

  unsigned get_line() const { return line; }
  IO::Base &get_stream() { return *stream; }

private:
  int read() {
    int c = stream->get();
    if (c >= 0 && ++delivered > delivered_limit)
      inflate_limit_exceeded();
    return c;
  }
  [[noreturn]] void inflate_limit_exceeded();

  IO::Base *stream;
  std::vector<std::unique_ptr<IO::ZlibCompressed>> decompressors;
  unsigned line;
  int next;
  // Bytes read from the stream, and where the inflate limit stops them.
  std::uint64_t delivered;
  std::uint64_t delivered_limit;
  std::uint64_t inflate_limit;
};

} // namespace DataFile
} // namespace Kvt

#endif
