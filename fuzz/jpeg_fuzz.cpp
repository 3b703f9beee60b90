// Arbitrary bytes through the JPEG loader.
#include "fuzz/imageloaderfuzz.h"
#include "graphics/jpegloader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return fuzz_image_loader<Kvt::Graphics::JpegLoader>(data, size);
}
