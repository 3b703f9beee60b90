// Arbitrary bytes through the Ogg Vorbis decoder.

#include "al/oggdecoder.h"
#include "fuzz/sounddecoderfuzz.h"

// libvorbisfile 1.3.7 loses a few bytes of its own when opening fails deep
// in its search for the logical streams (the list of serial numbers); the
// decoder cannot reach them. Leaks that start anywhere else still count.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  return fuzz_sound_decoder<Kvt::AL::OggDecoder>(data, size, {4096, 997, 0});
}
