// Arbitrary bytes through the PNG loader.
#include "fuzz/imageloaderfuzz.h"
#include "graphics/pngloader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return fuzz_image_loader<Kvt::Graphics::PngLoader>(data, size);
}
