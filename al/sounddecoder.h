#ifndef KVT_AL_SOUNDDECODER_H
#define KVT_AL_SOUNDDECODER_H

#include "al/format.h"
#include "core/noncopyable.h"

#include <memory>
#include <string>

namespace Kvt {
namespace IO {
class Base;
class Seekable;
} // namespace IO

namespace AL {

// Decodes an encoded sound stream into interleaved signed 16-bit
// little-endian PCM, handed out on request.
class SoundDecoder : private NonCopyable {
public:
  virtual ~SoundDecoder();

  // Chooses the decoder by the stream's first eight bytes and leaves the
  // stream at its start for it. The stream stays the caller's and must
  // outlive the decoder. Throws unsupported_sound listing the bytes.
  static SoundDecoder *open_io(IO::Seekable &stream);
  // As open_io on the opened file, which the decoder then owns.
  static SoundDecoder *open_file(const std::string &filename);

  // seek(0).
  virtual void rewind();
  // position is a byte offset into the decoded PCM.
  virtual void seek(unsigned position) = 0;
  // Writes up to size bytes of whole sample frames; 0 means no more data.
  virtual unsigned read(char *buffer, unsigned size) = 0;

  unsigned get_frequency() const { return frequency; }
  // Total bytes of decoded PCM when known, else 0.
  unsigned get_size() const { return size; }
  Format get_format() const { return format; }
  // Set once a read has found the end of the data; a seek clears it.
  bool eof() const { return eof_flag; }

  // No sound format has a rate near this; a file that claims one is refused
  // rather than trusted with the size of every chunk made from it.
  static const unsigned MAX_FREQUENCY = 768000;

protected:
  SoundDecoder();

  std::unique_ptr<IO::Base> source;
  unsigned frequency;
  unsigned size;
  Format format;
  bool eof_flag;
};

} // namespace AL
} // namespace Kvt

#endif
