#ifndef KVT_IO_BUFFERED_H
#define KVT_IO_BUFFERED_H

#include "io/base.h"

#include <sigc++/trackable.h>

#include <memory>

namespace Kvt {
namespace IO {

class BufferedFile;

// A memory buffer in front of another stream that turns many small transfers
// into few large ones. Transfers of at least the buffer's size bypass it.
// The stream below is not owned; when it is about to move or close, the
// buffer writes out pending output or drops its read-ahead.
class Buffered : public Base, public sigc::trackable {
public:
  Buffered(Base &below, unsigned buffer_size);
  // Writes out pending output; a failure then is swallowed.
  ~Buffered() override;

  // Writes out pending output, or drops the read-ahead. A short write throws
  // std::runtime_error("Couldn't flush all data").
  void flush();

  void set_block(bool) override;
  void set_inherit(bool) override;
  unsigned write(const char *data, unsigned size) override;
  unsigned read(char *buffer, unsigned size) override;
  unsigned put(char c) override;
  bool getline(std::string &line) override;
  // The common case, a byte already buffered, is inline: parsers call this
  // once per byte.
  int get() override {
    if (cur_op == READING && begin < end)
      return static_cast<unsigned char>(*begin++);
    return get_slow();
  }
  const Handle &get_handle(Mode) override;

  enum Op { IDLE = 0, READING = 1, WRITING = 2 };

private:
  friend class BufferedFile;

  int get_slow();
  // Writes out pending output, keeping the WRITING state.
  void write_out();
  // Leaves WRITING (writing out first) for READING.
  void start_reading();
  // Leaves READING for WRITING.
  void start_writing();

  Base &below;
  unsigned buffer_size;
  std::unique_ptr<char[]> buffer;
  char *begin;
  char *end;
  Op cur_op = IDLE;
  // Whether the last successful getline ended at a newline.
  bool line_had_newline = false;
};

} // namespace IO
} // namespace Kvt

#endif
