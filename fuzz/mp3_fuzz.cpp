// Arbitrary bytes through the MP3 decoder: open, read, seek, read.

#include "al/mp3decoder.h"
#include "io/memory.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  Kvt::IO::Memory memory(reinterpret_cast<const char *>(data), size);
  try {
    Kvt::AL::Mp3Decoder decoder(memory);
    char buffer[4099];
    unsigned total = 0;
    while (total < (1u << 21)) {
      unsigned n = decoder.read(buffer, sizeof(buffer));
      if (!n)
        break;
      total += n;
    }
    unsigned position = size ? data[size / 2] * 1153u : 0;
    decoder.seek(position);
    decoder.read(buffer, sizeof(buffer));
    decoder.rewind();
    decoder.read(buffer, 3);
    decoder.read(buffer, sizeof(buffer));
  } catch (const std::exception &) {
  }
  return 0;
}
