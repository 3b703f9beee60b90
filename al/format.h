#ifndef KVT_AL_FORMAT_H
#define KVT_AL_FORMAT_H

namespace Kvt {
namespace AL {

// PCM sample layouts; the values are OpenAL's own format codes. Stereo frames
// hold the left sample first; 16-bit samples are signed little-endian.
enum Format : int {
  MONO8 = 0x1100,
  MONO16 = 0x1101,
  STEREO8 = 0x1102,
  STEREO16 = 0x1103
};

// sample_size is in bytes (1 or 2), channels 1 or 2; other pairs throw
// std::invalid_argument "create_format".
Format create_format(unsigned sample_size, unsigned channels);
unsigned get_sample_size(Format format);
unsigned get_n_channels(Format format);
// Bytes per sample frame.
unsigned get_unit_size(Format format);

} // namespace AL
} // namespace Kvt

#endif
