#ifndef KVT_FUZZ_IMAGELOADERFUZZ_H
#define KVT_FUZZ_IMAGELOADERFUZZ_H

// Decodes arbitrary bytes with one image loader: any outcome but a clean
// picture or one of the loader's exceptions is a fault. Pictures too large
// for the loader's limit must be refused before they are allocated, which
// the fuzzer's memory limit checks.
#include "graphics/image.h"
#include "io/memory.h"

#include <cstddef>
#include <cstdint>
#include <exception>

template <class Loader>
int fuzz_image_loader(const std::uint8_t *data, std::size_t size) {
  if (size > (1u << 24))
    return 0;
  Kvt::IO::Memory io(reinterpret_cast<const char *>(data), unsigned(size));
  try {
    Loader loader(io);
    Kvt::Graphics::Image image;
    image.load(loader);
    // The pixel array must hold every row the image claims.
    std::size_t bytes = std::size_t(image.get_height()) * image.get_stride();
    if (bytes) {
      volatile char last = image.get_pixels()[bytes - 1];
      (void)last;
    }
  } catch (const std::exception &) {
  }
  return 0;
}

#endif
