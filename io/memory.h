#ifndef KVT_IO_MEMORY_H
#define KVT_IO_MEMORY_H

#include "io/seekable.h"

namespace Kvt {
namespace IO {

// A stream over a range of memory that the caller owns and that must outlive
// the stream. Nothing is copied on construction and no buffer is held.
class Memory : public Seekable {
public:
  Memory(char *data, unsigned size, Mode mode);
  Memory(char *begin, char *end, Mode mode);
  // Read-only streams.
  Memory(const char *data, unsigned size);
  Memory(const char *begin, const char *end);

  void set_block(bool) override;
  void set_inherit(bool) override;
  unsigned write(const char *data, unsigned size) override;
  unsigned read(char *buffer, unsigned size) override;
  unsigned put(char c) override;
  // Unlike the default, reaching the end of the range with a line does not
  // set the end-of-file flag; the next call does.
  bool getline(std::string &line) override;
  int get() override;
  const Handle &get_handle(Mode) override;
  SeekOffset seek(SeekOffset offset, SeekType type) override;
  SeekOffset tell() const override;

private:
  char *begin;
  char *end;
  char *position;
};

} // namespace IO
} // namespace Kvt

#endif
