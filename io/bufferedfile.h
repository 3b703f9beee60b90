#ifndef KVT_IO_BUFFEREDFILE_H
#define KVT_IO_BUFFEREDFILE_H

#include "io/buffered.h"
#include "io/file.h"

namespace Kvt {
namespace IO {

// A file behind an 8192-byte buffer, with the position its user sees (the
// file itself stands ahead of it by the read-ahead). Readers that take one
// byte at a time are served from memory except for one system read per block.
class BufferedFile : public Seekable {
public:
  BufferedFile(const std::string &name, Mode mode, CreateMode create = CREATE | TRUNCATE);
  // Writes out pending data, then closes the file.
  ~BufferedFile() override;

  // Changes NON_BLOCKING of the file below.
  void set_block(bool block) override;
  void set_inherit(bool) override;
  unsigned write(const char *data, unsigned size) override;
  unsigned read(char *buffer, unsigned size) override;
  unsigned put(char c) override;
  bool getline(std::string &line) override;
  int get() override {
    int c = buffered.get();
    if (c >= 0)
      ++position;
    return c;
  }
  const Handle &get_handle(Mode) override;
  SeekOffset seek(SeekOffset offset, SeekType type) override;
  SeekOffset tell() const override { return position; }

private:
  void file_end_of_file() { set_eof(); }

  File file;
  Buffered buffered;
  SeekOffset position = 0;
};

} // namespace IO
} // namespace Kvt

#endif
