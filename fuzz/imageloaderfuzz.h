#ifndef KVT_FUZZ_IMAGELOADERFUZZ_H
#define KVT_FUZZ_IMAGELOADERFUZZ_H

// Decodes arbitrary bytes with one image loader: any outcome but a clean
// picture or one of the loader's exceptions is a fault. Pictures too large
// for the loader's limit must be refused before they are allocated, which
// the fuzzer's memory limit checks.
//
// Include from the target's one source file only: it replaces the array
// allocation functions of the whole program.
#include "graphics/image.h"
#include "io/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>

// The fuzz targets' own picture limit, far below the loaders' own. Small
// headers claiming pictures just under the loaders' limit would otherwise
// make every input allocate (and under the sanitizers, mark) hundreds of
// megabytes, and the fuzzer would run a few inputs a second. A larger pixel
// array fails as memory exhaustion does, which the loaders must survive
// anyway; the loaders' limit itself is checked by the tests.
constexpr std::size_t FUZZ_PICTURE_LIMIT = std::size_t(1) << 24;

// Pixel arrays are the only array allocations of that size.
void *operator new[](std::size_t size) {
  if (size > FUZZ_PICTURE_LIMIT)
    throw std::bad_alloc();
  return ::operator new(size);
}

// Paired with the above, so that the sanitizer sees matching calls.
void operator delete[](void *p) noexcept { ::operator delete(p); }
void operator delete[](void *p, std::size_t) noexcept { ::operator delete(p); }

// The same limit on the picture a header claims, for the targets that can
// read their format's dimensions: a picture of no width but billions of rows
// allocates nothing and still takes minutes to walk. Each dimension counts
// as at least one.
constexpr std::uint64_t FUZZ_PICTURE_PIXELS = std::uint64_t(1) << 22;

inline bool fuzz_picture_too_large(std::uint64_t width, std::uint64_t height) {
  return (width ? width : 1) * (height ? height : 1) > FUZZ_PICTURE_PIXELS;
}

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
