#ifndef KVT_FUZZ_SOUNDDECODERFUZZ_H
#define KVT_FUZZ_SOUNDDECODERFUZZ_H

// Arbitrary bytes through one sound decoder: open, read, seek, read, rewind,
// read. Any outcome but sound or one of the decoder's exceptions is a fault.
#include "io/memory.h"

#include <cstddef>
#include <cstdint>
#include <exception>

// How a target drives its decoder: the size of each read (at most 4099),
// the step a seed byte is multiplied by to give the seek position, and the
// size of the first read after the rewind (0: a full read only).
struct SoundFuzzSteps {
  unsigned read_size;
  unsigned seek_step;
  unsigned short_read;
};

template <class Decoder>
int fuzz_sound_decoder(const std::uint8_t *data, std::size_t size, SoundFuzzSteps steps) {
  Kvt::IO::Memory memory(reinterpret_cast<const char *>(data), size);
  try {
    Decoder decoder(memory);
    char buffer[4099];
    unsigned read_size = steps.read_size < sizeof(buffer) ? steps.read_size : sizeof(buffer);
    // Enough to cover any seed; a forged length must not make a run slow.
    unsigned total = 0;
    while (total < (1u << 21)) {
      unsigned n = decoder.read(buffer, read_size);
      if (!n)
        break;
      total += n;
    }
    unsigned position = size ? data[size / 2] * steps.seek_step : 0;
    decoder.seek(position);
    decoder.read(buffer, read_size);
    decoder.rewind();
    if (steps.short_read)
      decoder.read(buffer, steps.short_read);
    decoder.read(buffer, read_size);
  } catch (const std::exception &) {
  }
  return 0;
}

#endif
