#include "al/sound.h"

#include "al/sounddecoder.h"

#include <limits>
#include <memory>

namespace Kvt {
namespace AL {

namespace {

// The first block when the decoder knows no size, and the most that a size
// claimed by a file is trusted with before data has arrived to back it.
const unsigned FIRST_BLOCK = 1 << 20;

} // namespace

Sound::Sound() : format(MONO8), frequency(0), size(0) {}

void Sound::load_data(SoundDecoder &decoder)
{
  std::vector<char>().swap(data);
  format = decoder.get_format();
  frequency = decoder.get_frequency();
  size = 0;

  // The block grows with the data that really arrives: a length written in
  // a file is only an upper bound, and a forged one must not make us
  // allocate gigabytes.
  unsigned limit = decoder.get_size();
  if (!limit)
    limit = std::numeric_limits<unsigned>::max();
  std::vector<char> block(limit < FIRST_BLOCK ? limit : FIRST_BLOCK);
  unsigned total = 0;
  while (total < limit) {
    if (total == block.size()) {
      std::size_t grown = block.size() * 2;
      if (grown > limit)
        grown = limit;
      block.resize(grown);
    }
    unsigned n = decoder.read(block.data() + total, block.size() - total);
    if (!n)
      break;
    total += n;
  }
  block.resize(total);
  block.shrink_to_fit();
  data.swap(block);
  size = total;
}

void Sound::load_file(const std::string &filename)
{
  std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_file(filename));
  load_data(*decoder);
}

void Sound::load_io(IO::Seekable &stream)
{
  std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_io(stream));
  load_data(*decoder);
}

} // namespace AL
} // namespace Kvt
