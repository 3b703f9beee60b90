#ifndef KVT_DATAFILE_PARSERINPUT_H
#define KVT_DATAFILE_PARSERINPUT_H

#include "core/noncopyable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace IO {
class Base;
}

namespace DataFile {

// The character source of one parser: bytes with one of look-ahead, a line
// counter, and the decompression layers that "__z" statements insert.
//
// Bytes are taken from the stream a block at a time, so the hot loops of the
// tokenizers cost no virtual call per byte. The block is private to the
// input: when a decompression layer is inserted, the bytes read ahead beyond
// the look-ahead byte are handed to it first, so the layer starts at exactly
// the byte after the look-ahead, as if bytes had been read one at a time.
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
    if (pos == end && !fill())
      return -1;
    held = false;
    int c = static_cast<unsigned char>(*pos++);
    if (c == '\n')
      ++line;
    return c;
  }

  // The next byte without consuming it; does not count lines.
  int peek() {
    if (pos == end && !fill())
      return -1;
    held = true;
    return static_cast<unsigned char>(*pos);
  }

  // True while a byte is at hand or the stream has not reported its end.
  explicit operator bool() const { return pos != end || !at_end; }

  // Appends to out the bytes for which pred holds, stopping before the first
  // other one (which is then the look-ahead). Line feeds are counted only
  // when CountLines is set: a predicate that never takes one needs no count.
  template <bool CountLines = true, typename Pred>
  void take_while(std::string &out, Pred pred) {
    for (;;) {
      if (pos == end && !fill())
        return;
      const char *p = scan<CountLines>(pred);
      out.append(pos, static_cast<std::size_t>(p - pos));
      pos = p;
      if (p != end) {
        held = true;
        return;
      }
      held = false;
    }
  }

  // The same without keeping the bytes.
  template <bool CountLines = true, typename Pred>
  void skip_while(Pred pred) {
    for (;;) {
      if (pos == end && !fill())
        return;
      const char *p = scan<CountLines>(pred);
      pos = p;
      if (p != end) {
        held = true;
        return;
      }
      held = false;
    }
  }

  // The bytes at hand without reading the stream, for readers that take
  // several at a time; consume then takes n of them, counting line feeds.
  const unsigned char *buffered(std::size_t &count) const {
    count = static_cast<std::size_t>(end - pos);
    return reinterpret_cast<const unsigned char *>(pos);
  }
  void consume(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      line += pos[i] == '\n';
    pos += n;
    held = false;
  }

  // Reads every later byte, after the look-ahead byte if one is held,
  // through a new zlib layer over the current stream.
  void start_decompress();

  // Bytes that all compressed sections together may inflate to.
  void set_inflate_limit(std::uint64_t limit) { inflate_limit = limit; }

  unsigned get_line() const { return line; }

private:
  static constexpr unsigned BLOCK_SIZE = 8192;

  // Reads the next block; false at the end of the stream.
  bool fill();

  // Where the run of bytes that pred takes ends in the block.
  template <bool CountLines, typename Pred>
  const char *scan(Pred pred) {
    const char *p = pos;
    if (CountLines) {
      unsigned lines = 0;
      for (; p != end && pred(static_cast<unsigned char>(*p)); ++p)
        lines += *p == '\n';
      line += lines;
    } else {
      while (p != end && pred(static_cast<unsigned char>(*p)))
        ++p;
    }
    return p;
  }
  [[noreturn]] void inflate_limit_exceeded();

  IO::Base *stream;
  // Streams the input made, in the order they were stacked.
  std::vector<std::unique_ptr<IO::Base>> layers;
  std::unique_ptr<char[]> block;
  const char *pos;
  const char *end;
  // The stream reported its end.
  bool at_end;
  // The byte at pos has been looked at, so it has left the stream.
  bool held;
  unsigned line;
  // Bytes read from the stream, and where the inflate limit stops them.
  std::uint64_t delivered;
  std::uint64_t delivered_limit;
  std::uint64_t inflate_limit;
};

} // namespace DataFile
} // namespace Kvt

#endif
