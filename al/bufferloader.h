#ifndef KVT_AL_BUFFERLOADER_H
#define KVT_AL_BUFFERLOADER_H

#include "al/buffer.h"
#include "datafile/loader.h"

#include <string>

namespace Kvt {
namespace AL {

// Fills a buffer from data-language statements:
//   sound_data "<the bytes of an Ogg Vorbis or MP3 file>";
class Buffer::Loader : public DataFile::Loader {
public:
  explicit Loader(Buffer &buffer);

  Buffer &get_object() const { return buffer; }

  // Decodes the whole sound file held in the string into the buffer. The
  // buffer is left as it was when the data can't be decoded.
  void sound_data(const std::string &data);

private:
  Buffer &buffer;
};

} // namespace AL
} // namespace Kvt

#endif
