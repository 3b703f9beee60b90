#include "graphics/image.h"

#include "graphics/imageloader.h"

#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace Kvt {
namespace Graphics {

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
    pixels = new char[size];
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
    delete[] pixels;
    fmt = other.fmt;
    width = other.width;
    height = other.height;
    stride = other.stride;
    pixels = std::exchange(other.pixels, nullptr);
    other.clear();
  }
  return *this;
}

Image::Data::~Data() { delete[] pixels; }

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
  pixels = new char[std::size_t(s * h)];
  fmt = f;
  width = std::uint32_t(w);
  height = std::uint32_t(h);
  stride = std::uint32_t(s);
}

void Image::Data::clear() {
  delete[] pixels;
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
