/*
 * Maps between OpenAL format codes and the sample size in bytes and channel count they describe;
 * any value outside the four formats throws std::invalid_argument.
 */
#include "al/format.h"

#include <stdexcept>

namespace Kvt {
namespace AL {

Format create_format(unsigned sample_size, unsigned channels)
{
  if (sample_size == 1 && channels == 1)
    return MONO8;
  if (sample_size == 2 && channels == 1)
    return MONO16;
  if (sample_size == 1 && channels == 2)
    return STEREO8;
  if (sample_size == 2 && channels == 2)
    return STEREO16;
  throw std::invalid_argument("create_format");
}

unsigned get_sample_size(Format format)
{
  switch (format) {
  case MONO8:
  case STEREO8:
    return 1;
  case MONO16:
  case STEREO16:
    return 2;
  }
  // An int value cast to Format that names none of the four enumerators ends up here.
  throw std::invalid_argument("get_sample_size");
}

unsigned get_n_channels(Format format)
{
  switch (format) {
  case MONO8:
  case MONO16:
    return 1;
  case STEREO8:
  case STEREO16:
    return 2;
  }
  throw std::invalid_argument("get_n_channels");
}

unsigned get_unit_size(Format format)
{
  // The sample size is asked first, so an unknown format is reported by it.
  unsigned sample_size = get_sample_size(format);
  // For example, STEREO16 gives 2 × 2 = 4 bytes per frame, and MONO8 gives 1 × 1 = 1.
  return sample_size * get_n_channels(format);
}

} // namespace AL
} // namespace Kvt
