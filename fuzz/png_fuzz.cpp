// Arbitrary bytes through the PNG loader.
#include "fuzz/imageloaderfuzz.h"
#include "graphics/pngloader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Width and height of the first chunk, the image header.
  auto field = [&](std::size_t at) {
    return std::uint64_t(data[at]) << 24 | std::uint64_t(data[at + 1]) << 16 | std::uint64_t(data[at + 2]) << 8 |
           data[at + 3];
  };
  if (size >= 24 && fuzz_picture_too_large(field(16), field(20)))
    return 0;
  return fuzz_image_loader<Kvt::Graphics::PngLoader>(data, size);
}
