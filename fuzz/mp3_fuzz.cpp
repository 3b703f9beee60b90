// Arbitrary bytes through the MP3 decoder.

#include "al/mp3decoder.h"
#include "fuzz/sounddecoderfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  return fuzz_sound_decoder<Kvt::AL::Mp3Decoder>(data, size, {4099, 1153, 3});
}
