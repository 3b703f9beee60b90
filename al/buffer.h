#ifndef KVT_AL_BUFFER_H
#define KVT_AL_BUFFER_H

#include "al/format.h"
#include "core/noncopyable.h"

#include <string>

namespace Kvt {
namespace AL {

class Sound;

// A block of PCM sample data in the current OpenAL context. Filling it is
// checked: a failure throws al_error "alBufferData: ...".
class Buffer : private NonCopyable {
public:
  // Fills a buffer from the bytes of an encoded sound file given to the
  // "sound_data" keyword (al/bufferloader.h).
  class Loader;

  Buffer();
  ~Buffer();

  // size in bytes, frequency in sample frames per second; OpenAL copies the
  // data.
  void data(Format format, const void *data, unsigned size, unsigned frequency);
  void data(const Sound &sound);
  // Decodes the whole sound file into the buffer.
  void load_data(const std::string &filename);

  unsigned get_id() const { return id; }

private:
  unsigned id;
};

} // namespace AL
} // namespace Kvt

#endif
