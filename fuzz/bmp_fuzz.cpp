// Arbitrary bytes through the BMP loader.
#include "fuzz/imageloaderfuzz.h"
#include "graphics/bmploader.h"

#include <cstdlib>

namespace {

std::uint64_t field(const std::uint8_t *p) {
  const std::int32_t v = std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                      std::uint32_t(p[3]) << 24);
  return v < 0 ? std::uint64_t(-std::int64_t(v)) : std::uint64_t(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Width and height of the info header that follows the file header.
  if (size >= 26 && fuzz_picture_too_large(field(data + 18), field(data + 22)))
    return 0;
  return fuzz_image_loader<Kvt::Graphics::BmpLoader>(data, size);
}
