#ifndef KVT_IO_SEEKABLE_H
#define KVT_IO_SEEKABLE_H

#include "io/base.h"

namespace Kvt {
namespace IO {

// A stream that can also move and report its position.
class Seekable : public Base {
public:
  // Returns the new position counted from the start of the stream.
  virtual SeekOffset seek(SeekOffset offset, SeekType type) = 0;
  virtual SeekOffset tell() const = 0;
};

} // namespace IO
} // namespace Kvt

#endif
