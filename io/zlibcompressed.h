#ifndef KVT_IO_ZLIBCOMPRESSED_H
#define KVT_IO_ZLIBCOMPRESSED_H

#include "io/base.h"

#include <sigc++/trackable.h>

#include <memory>
#include <stdexcept>
#include <string>

struct z_stream_s;

namespace Kvt {
namespace IO {

// A zlib call failed. The message is the function's name, ": " and zlib's
// text for the code, as in "inflate: data error".
class zlib_error : public std::runtime_error {
public:
  zlib_error(const std::string &function, int code);

  int code() const { return code_; }

private:
  int code_;
};

// A filter that compresses what is written through it, or decompresses what
// is read through it, in the zlib format, over another stream that it does
// not own and that must outlive it. One direction only, chosen at
// construction. A writing stream is finished (its trailer written) by its
// destructor.
class ZlibCompressed : public Base, public sigc::trackable {
public:
  // The direction is mode masked with READ_WRITE and with below's mode; it
  // must come out as exactly READ or exactly WRITE, else invalid_access(mode).
  // level (0 to 9) is ignored when reading.
  ZlibCompressed(Base &below, Mode mode, unsigned level);
  // The direction of below.
  ZlibCompressed(Base &below, unsigned level);
  ~ZlibCompressed() override;

  void set_block(bool) override;
  void set_inherit(bool) override;
  unsigned write(const char *data, unsigned size) override;
  // Compressed data that ends before its end marker, or that is damaged,
  // throws zlib_error "inflate" once the bytes decoded before the fault have
  // been delivered.
  unsigned read(char *buffer, unsigned size) override;
  // Decompressed bytes already at hand are served inline: the data
  // language's parser reads one byte at a time.
  int get() override {
    if (out_pos < out_end)
      return static_cast<unsigned char>(*out_pos++);
    return Base::get();
  }
  const Handle &get_handle(Mode) override;

  // Writing: hands everything written so far to the stream below, at a byte
  // boundary of the compressed data. Reading: nothing. Repeating it is
  // harmless.
  void flush();

private:
  void init(Mode direction, unsigned level);
  // One compression step; false when nothing could move.
  bool compress_data(int flush_mode);
  // Delivers decompressed bytes from [out_pos, out_end).
  unsigned take_output(char *dest, unsigned size);

  Base &below;
  unsigned buffer_size = 1024;
  std::unique_ptr<char[]> in_buffer;
  std::unique_ptr<char[]> out_buffer;
  bool stream_end = false;
  // Compression: the trailer has been produced.
  bool finished = false;
  // Decompression: the zlib code of a fault found after some bytes were
  // decoded; it is thrown by the first read that finds none of them left.
  int error = 0;
  // Decompression: the bytes of out_buffer not yet delivered. Only an
  // empty out_buffer is refilled, so nothing ever needs to be moved.
  char *out_pos = nullptr;
  char *out_end = nullptr;
  std::unique_ptr<z_stream_s> zs;
};

} // namespace IO
} // namespace Kvt

#endif
