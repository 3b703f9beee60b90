/*
 * Encodes an in-memory picture as PNG bytes in a std::string through libpng, with its output,
 * flush, error and warning hooks replaced by the local callbacks. libpng errors come back as C++
 * exceptions thrown by fail, so encode_png destroys the libpng structures on both the normal and
 * the exceptional path.
 */
#include "tools/fontgen/pngwriter.h"

#include <png.h>

#include <stdexcept>

namespace Kvt {
namespace Tools {

namespace {

// libpng's write hook: appends each block to the std::string passed to png_set_write_fn.
void append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

void no_flush(png_structp) {}

[[noreturn]] void fail(png_structp, png_const_charp message) { throw std::runtime_error(std::string("PNG: ") + message); }

void ignore_warning(png_structp, png_const_charp) {}

} // namespace

std::string encode_png(const std::vector<unsigned char> &pixels, unsigned width, unsigned height,
                       unsigned channels) {
  // The size is multiplied as std::size_t, so a 3 by 2 RGB picture must hold exactly 3 * 2 * 3 =
  // 18 bytes.
  if ((channels != 1 && channels != 3) || pixels.size() != std::size_t(width) * height * channels)
    throw std::invalid_argument("encode_png");
  std::string out;
  // libpng reports errors through the callback, which throws; the C++
  // exception unwinds through libpng's frames, which hold no resources of
  // their own beyond the structures destroyed below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore_warning);
  if (!png)
    throw std::runtime_error("PNG: out of memory");
  png_infop info = png_create_info_struct(png);
  try {
    // Checked inside the try so that the already created write struct is destroyed too.
    if (!info)
      throw std::runtime_error("PNG: out of memory");
    png_set_write_fn(png, &out, append, no_flush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(&pixels[std::size_t(y) * width * channels]));
    png_write_end(png, nullptr);
  } catch (...) {
    png_destroy_write_struct(&png, &info);
    throw;
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

} // namespace Tools
} // namespace Kvt
