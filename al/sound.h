#ifndef KVT_AL_SOUND_H
#define KVT_AL_SOUND_H

#include "al/format.h"
#include "core/noncopyable.h"

#include <string>
#include <vector>

namespace Kvt {
namespace IO {
class Seekable;
}

namespace AL {

class SoundDecoder;

// A whole sound decoded into memory.
class Sound : private NonCopyable {
public:
  Sound();

  // Decodes from the decoder's current position to its end, or to its
  // reported size when it knows one. If opening a decoder fails the sound
  // is left as it was.
  void load_data(SoundDecoder &decoder);
  void load_file(const std::string &filename);
  void load_io(IO::Seekable &stream);

  Format get_format() const { return format; }
  unsigned get_frequency() const { return frequency; }
  unsigned get_size() const { return size; }
  // Null when nothing has been loaded.
  const char *get_data() const { return data.empty() ? nullptr : data.data(); }

private:
  Format format;
  unsigned frequency;
  unsigned size;
  std::vector<char> data;
};

} // namespace AL
} // namespace Kvt

#endif
