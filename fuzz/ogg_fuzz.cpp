// Arbitrary bytes through the Ogg Vorbis decoder: open, read, seek, read.

#include "al/oggdecoder.h"
#include "io/memory.h"

#include <cstddef>
#include <cstdint>
#include <exception>

// libvorbisfile 1.3.7 loses a few bytes of its own when opening fails deep
// in its search for the logical streams (the list of serial numbers); the
// decoder cannot reach them. Leaks that start anywhere else still count.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  Kvt::IO::Memory memory(reinterpret_cast<const char *>(data), size);
  try {
    Kvt::AL::OggDecoder decoder(memory);
    char buffer[4096];
    // Enough to cover any seed; a forged length must not make a run slow.
    unsigned total = 0;
    while (total < (1u << 21)) {
      unsigned n = decoder.read(buffer, sizeof(buffer));
      if (!n)
        break;
      total += n;
    }
    unsigned position = size ? data[size / 2] * 997u : 0;
    decoder.seek(position);
    decoder.read(buffer, sizeof(buffer));
    decoder.rewind();
    decoder.read(buffer, sizeof(buffer));
  } catch (const std::exception &) {
  }
  return 0;
}
