#ifndef KVT_IO_SLICE_H
#define KVT_IO_SLICE_H

#include "io/seekable.h"

#include <sigc++/connection.h>
#include <sigc++/trackable.h>

namespace Kvt {
namespace IO {

// A window of `length` bytes of another seekable stream, starting at `start`.
// The slice keeps its own position and moves the stream below back to it
// before a transfer whenever someone else has moved it, so several slices
// can share one stream, also from several threads: every use of the stream
// below holds its lock. The stream below is not owned; connect its deletion
// to signal_deleted to have it die with the slice.
class Slice : public Seekable, public sigc::trackable {
public:
  Slice(Seekable &below, SeekOffset start, SeekOffset length);
  ~Slice() override;

  void set_block(bool) override;
  void set_inherit(bool) override;
  unsigned write(const char *data, unsigned size) override;
  unsigned read(char *buffer, unsigned size) override;
  unsigned put(char c) override;
  int get() override;
  const Handle &get_handle(Mode) override;
  SeekOffset seek(SeekOffset offset, SeekType type) override;
  SeekOffset tell() const override { return position; }

private:
  // Connected to the flush-required signal of the stream below: it is about
  // to move, so our position there must be restored before the next transfer.
  void flush() { sync_needed = true; }
  // Moves the stream below to our position when it may have moved.
  void sync();

  Seekable &below;
  SeekOffset start;
  SeekOffset length;
  SeekOffset position = 0;
  bool sync_needed = true;
  // Made and cut under the lock of the stream below, whose seeks on other
  // threads walk its list of connections.
  sigc::connection below_connection;
};

} // namespace IO
} // namespace Kvt

#endif
