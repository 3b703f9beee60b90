#ifndef KVT_GRAPHICS_IMAGE_H
#define KVT_GRAPHICS_IMAGE_H

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Kvt {
namespace IO {
class Seekable;
}

namespace Graphics {

class ImageLoader;

// Pixel layouts, one byte per component.
enum PixelFormat {
  // Palette index; no palette is kept. The loaders here expand palettes, so
  // they never produce it.
  COLOR_INDEX = 0,
  LUMINANCE = 1,
  LUMINANCE_ALPHA = 2,
  RGB = 3,
  RGBA = 4,
  // Red, green, blue and one unused byte.
  RGBX = 5,
  BGR = 6,
  BGRA = 7,
  BGRX = 8
};

// Bytes per pixel of a layout.
unsigned get_pixel_size(PixelFormat fmt);

// The data can't be decoded: it is damaged, truncated or inconsistent.
class bad_image_data : public std::runtime_error {
public:
  explicit bad_image_data(const std::string &what) : std::runtime_error(what) {}
};

// The data is of a kind, or uses a feature, that no loader reads.
class unsupported_image_format : public std::runtime_error {
public:
  explicit unsupported_image_format(const std::string &what) : std::runtime_error(what) {}
};

// A decoded picture in memory. Rows are stored bottom-up (row 0 is the lowest
// line of the picture) whatever the file's order, `stride` bytes apart.
class Image {
public:
  // The largest pixel array a loader allocates. Sizes come from file headers
  // and are checked before anything is allocated, so that a header claiming a
  // huge picture fails at once instead of exhausting memory.
  static const std::uint64_t MAX_PIXEL_BYTES = std::uint64_t(1) << 30;

  // A picture's layout and pixels; copies are deep.
  struct Data {
    PixelFormat fmt = RGB;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    // height × stride bytes, or null.
    char *pixels = nullptr;

    Data() = default;
    Data(const Data &other);
    Data(Data &&other) noexcept;
    Data &operator=(const Data &other);
    Data &operator=(Data &&other) noexcept;
    ~Data();

    // Throws unsupported_image_format when a picture of this size would need
    // more than MAX_PIXEL_BYTES, or a dimension or the stride leaves 32 bits.
    // Sizes are taken in 64 bits so that nothing wraps before the check.
    static void check_size(std::uint64_t width, std::uint64_t height, std::uint64_t stride);

    // Releases the pixels held so far, then sets the layout and allocates
    // height × stride bytes (not cleared), after check_size.
    void allocate(PixelFormat f, std::uint64_t w, std::uint64_t h, std::uint64_t s);
    // Releases the pixels and returns to the state of a new image.
    void clear();

    char *row(std::uint32_t y) { return pixels + std::size_t(y) * stride; }
    const char *row(std::uint32_t y) const { return pixels + std::size_t(y) * stride; }
  };

  // RGB, 0 × 0, no pixels.
  Image() = default;

  // Decodes the named file with the loader its first bytes call for.
  void load_file(const std::string &filename);
  // Decodes a stream from its start; the stream stays the caller's.
  void load_io(IO::Seekable &io);
  // Decodes through a loader made by the caller.
  void load(ImageLoader &loader);

  PixelFormat get_format() const { return data.fmt; }
  std::uint32_t get_width() const { return data.width; }
  std::uint32_t get_height() const { return data.height; }
  std::uint32_t get_stride() const { return data.stride; }
  const char *get_pixels() const { return data.pixels; }
  const Data &get_data() const { return data; }

private:
  Data data;
};

} // namespace Graphics
} // namespace Kvt

#endif
