// Arbitrary bytes through the BMP loader.
#include "fuzz/imageloaderfuzz.h"
#include "graphics/bmploader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return fuzz_image_loader<Kvt::Graphics::BmpLoader>(data, size);
}
