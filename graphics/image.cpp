#include "graphics/image.h"

#include "graphics/imageloader.h"

#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KVT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KVT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KVT_POISON(p, n) ((void)(p), (void)(n))
#define KVT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace Kvt {
namespace Graphics {

namespace {

// Pixel arrays are taken from a few recycled blocks. Pictures decoded one
// after another (textures streamed in by a loading thread, freed by the
// main thread) would otherwise get fresh memory from the system each time
// and pay a page fault for every page they write, which on some machines
// costs as much as decoding; a kept block of a similar size is used again
// instead. A block carries its capacity in a 16-byte header, which keeps
// the pixels as aligned as new[] does. Kept blocks are poisoned for the
// address sanitizer, so a use after release is still caught.
class PixelBlocks {
public:
  char *take(std::size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The smallest kept block that fits, unless it is over twice the size.
      std::size_t best = kept.size();
      for (std::size_t i = 0; i < kept.size(); ++i) {
        std::size_t c = capacity(kept[i]);
        if (c >= size && c / 2 <= size && (best == kept.size() || c < capacity(kept[best])))
          best = i;
      }
      if (best != kept.size()) {
        char *block = kept[best];
        kept[best] = kept.back();
        kept.pop_back();
        KVT_UNPOISON(block, HEADER + size);
        kept_bytes -= capacity(block);
        return block + HEADER;
      }
    }
    char *block = new char[HEADER + size];
    std::memcpy(block, &size, sizeof size);
    return block + HEADER;
  }

  void give(char *pixels) {
    if (!pixels)
      return;
    char *block = pixels - HEADER;
    std::size_t c = capacity(block);
    if (c <= MAX_BLOCK) {
      std::lock_guard<std::mutex> lock(mutex);
      // Room is made by dropping earlier kept blocks.
      while (!kept.empty() && (kept.size() >= MAX_COUNT || kept_bytes + c > MAX_BYTES)) {
        kept_bytes -= capacity(kept.front());
        release(kept.front());
        kept.erase(kept.begin());
      }
      kept.push_back(block);
      kept_bytes += c;
      // The header stays readable for the search.
      KVT_POISON(block + HEADER, c);
      return;
    }
    delete[] block;
  }

private:
  static const std::size_t HEADER = 16;
  static const std::size_t MAX_COUNT = 8;
  static const std::size_t MAX_BLOCK = std::size_t(16) << 20;
  static const std::size_t MAX_BYTES = std::size_t(32) << 20;

  static std::size_t capacity(const char *block) {
    std::size_t c;
    std::memcpy(&c, block, sizeof c);
    return c;
  }
  static void release(char *block) {
    KVT_UNPOISON(block, HEADER + capacity(block));
    delete[] block;
  }

  std::mutex mutex;
  std::vector<char *> kept;
  std::size_t kept_bytes = 0;
};

// Never destroyed: images in static storage may be released after every
// destructor of this file has run.
PixelBlocks &pixel_blocks() {
  static PixelBlocks *blocks = new PixelBlocks;
  return *blocks;
}

} // namespace

unsigned get_pixel_size(PixelFormat fmt) {
  switch (fmt) {
  case COLOR_INDEX:
  case LUMINANCE:
    return 1;
  case LUMINANCE_ALPHA:
    return 2;
  case RGB:
  case BGR:
    return 3;
  case RGBA:
  case RGBX:
  case BGRA:
  case BGRX:
    return 4;
  }
  return 0;
}

Image::Data::Data(const Data &other)
    : fmt(other.fmt), width(other.width), height(other.height), stride(other.stride) {
  if (other.pixels) {
    std::size_t size = std::size_t(height) * stride;
    pixels = pixel_blocks().take(size);
    std::memcpy(pixels, other.pixels, size);
  }
}

Image::Data::Data(Data &&other) noexcept
    : fmt(other.fmt), width(other.width), height(other.height), stride(other.stride),
      pixels(std::exchange(other.pixels, nullptr)) {
  other.clear();
}

Image::Data &Image::Data::operator=(const Data &other) {
  if (this != &other) {
    Data copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Image::Data &Image::Data::operator=(Data &&other) noexcept {
  if (this != &other) {
    pixel_blocks().give(pixels);
    fmt = other.fmt;
    width = other.width;
    height = other.height;
    stride = other.stride;
    pixels = std::exchange(other.pixels, nullptr);
    other.clear();
  }
  return *this;
}

Image::Data::~Data() { pixel_blocks().give(pixels); }

void Image::Data::check_size(std::uint64_t w, std::uint64_t h, std::uint64_t s) {
  const std::uint64_t limit32 = std::numeric_limits<std::uint32_t>::max();
  // Every factor is below 2^32 once the first tests pass, so the product
  // can't wrap in 64 bits.
  if (w > limit32 || h > limit32 || s > limit32 || s * h > MAX_PIXEL_BYTES)
    throw unsupported_image_format("image too large: " + std::to_string(w) + "x" +
                                   std::to_string(h));
}

void Image::Data::allocate(PixelFormat f, std::uint64_t w, std::uint64_t h, std::uint64_t s) {
  check_size(w, h, s);
  clear();
  pixels = pixel_blocks().take(std::size_t(s * h));
  fmt = f;
  width = std::uint32_t(w);
  height = std::uint32_t(h);
  stride = std::uint32_t(s);
}

void Image::Data::clear() {
  pixel_blocks().give(pixels);
  pixels = nullptr;
  fmt = RGB;
  width = height = stride = 0;
}

void Image::load_file(const std::string &filename) {
  std::unique_ptr<ImageLoader> loader(ImageLoader::open_file(filename));
  load(*loader);
}

void Image::load_io(IO::Seekable &io) {
  std::unique_ptr<ImageLoader> loader(ImageLoader::open_io(io));
  load(*loader);
}

void Image::load(ImageLoader &loader) {
  // Whatever an earlier load left goes first, so that a failed load never
  // shows the old picture under a new size.
  data.clear();
  loader.load(data);
}

} // namespace Graphics
} // namespace Kvt
