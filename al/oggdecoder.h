#ifndef KVT_AL_OGGDECODER_H
#define KVT_AL_OGGDECODER_H

#include "al/sounddecoder.h"

#include <exception>
#include <memory>

namespace Kvt {
namespace AL {

// Ogg Vorbis through vorbisfile, reading a seekable stream of ours.
class OggDecoder : public SoundDecoder {
public:
  // Throws ogg_error "ov_open_callbacks: ..." for a stream vorbisfile
  // refuses, std::invalid_argument "create_format" for more than two
  // channels.
  explicit OggDecoder(IO::Seekable &stream);
  ~OggDecoder() override;

  // Goes to the sample frame of the byte position; a failure throws
  // ogg_error "ov_pcm_seek: ...".
  void seek(unsigned position) override;
  unsigned read(char *buffer, unsigned size) override;

  struct Private;

private:
  std::unique_ptr<Private> priv;
};

} // namespace AL
} // namespace Kvt

#endif
