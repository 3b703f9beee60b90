#include "graphics/pngloader.h"

#include "io/base.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

namespace Kvt {
namespace Graphics {

template class RegisteredImageLoader<PngLoader>;

// libpng reports errors by a long jump back into load. Nothing that a jump
// could skip may own resources, so the jumping region (decode) only touches
// this struct and plain values, and a stream failure inside the read callback
// is parked here as an exception_ptr and rethrown once libpng has returned.
struct PngLoader::Private {
  IO::Base &io;
  png_structp png = nullptr;
  png_infop info = nullptr;
  // libpng's message of the last error; a fixed buffer, so that storing it
  // can't fail inside the error callback.
  char message[256] = {};
  std::exception_ptr stream_error;
  std::vector<png_bytep> rows;

  explicit Private(IO::Base &stream) : io(stream) {}
};

namespace {

const char premature_end[] = "premature end of file";

void png_error_fn(png_structp png, png_const_charp message) {
  auto *priv = static_cast<PngLoader::Private *>(png_get_error_ptr(png));
  std::strncpy(priv->message, message ? message : "", sizeof priv->message - 1);
  png_longjmp(png, 1);
}

// Library chatter has nowhere to go: the libraries write no log.
void png_warning_fn(png_structp, png_const_charp) {}

void png_read_fn(png_structp png, png_bytep data, png_size_t length) {
  auto *priv = static_cast<PngLoader::Private *>(png_get_io_ptr(png));
  const char *failure = nullptr;
  try {
    while (length > 0) {
      unsigned ask = length > (1u << 30) ? 1u << 30 : unsigned(length);
      unsigned n = priv->io.read(reinterpret_cast<char *>(data), ask);
      if (n == 0) {
        failure = premature_end;
        break;
      }
      data += n;
      length -= n;
    }
  } catch (...) {
    priv->stream_error = std::current_exception();
    failure = "read error";
  }
  // Outside the handler: a long jump must not leave a catch block.
  if (failure)
    png_error(png, failure);
}

enum class Outcome { DONE, LIBRARY_ERROR, BAD_DEPTH, BAD_COLOR_TYPE };

// Runs the whole decoding under libpng's jump point. Returns instead of
// throwing for the outcomes reached by the jump; may throw
// unsupported_image_format for an oversized picture and std::bad_alloc,
// neither of which passes through libpng.
Outcome decode(PngLoader::Private &p, Image::Data &data) {
  png_structp png = p.png;
  png_infop info = p.info;
  if (setjmp(png_jmpbuf(png)))
    return Outcome::LIBRARY_ERROR;

  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  int bit_depth = png_get_bit_depth(png, info);
  int color_type = png_get_color_type(png, info);
  int interlace_type = png_get_interlace_type(png, info);

  if (bit_depth != 8)
    return Outcome::BAD_DEPTH;

  PixelFormat fmt;
  switch (color_type) {
  case PNG_COLOR_TYPE_GRAY:
    fmt = LUMINANCE;
    break;
  case PNG_COLOR_TYPE_RGB:
    fmt = png_get_channels(png, info) == 4 ? RGBX : RGB;
    break;
  case PNG_COLOR_TYPE_PALETTE:
    // Indices without their palette would lose the picture's colours.
    png_set_palette_to_rgb(png);
    fmt = RGB;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
      png_set_tRNS_to_alpha(png);
      fmt = RGBA;
    }
    break;
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    fmt = LUMINANCE_ALPHA;
    break;
  case PNG_COLOR_TYPE_RGB_ALPHA:
    fmt = RGBA;
    break;
  default:
    return Outcome::BAD_COLOR_TYPE;
  }

  int passes = 1;
  if (interlace_type == PNG_INTERLACE_ADAM7)
    passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  std::uint64_t stride = std::uint64_t(width) * get_pixel_size(fmt);
  data.allocate(fmt, width, height, stride);
  if (png_get_rowbytes(png, info) != stride)
    png_error(png, "unexpected row size");

  if (passes > 1) {
    p.rows.resize(height);
    for (png_uint_32 i = 0; i < height; ++i)
      p.rows[i] = reinterpret_cast<png_bytep>(data.row(height - 1 - i));
    for (int pass = 0; pass < passes; ++pass)
      png_read_rows(png, p.rows.data(), nullptr, height);
  } else {
    for (png_uint_32 i = 0; i < height; ++i)
      png_read_row(png, reinterpret_cast<png_bytep>(data.row(height - 1 - i)), nullptr);
  }
  png_read_end(png, nullptr);
  return Outcome::DONE;
}

} // namespace

PngLoader::PngLoader(IO::Base &io, unsigned signature_bytes_read) : priv(new Private(io)) {
  // libpng would report a longer signature through its error path, which
  // has no jump point yet here.
  if (signature_bytes_read > 8)
    throw std::invalid_argument("PngLoader::PngLoader");
  priv->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, priv.get(), png_error_fn,
                                     png_warning_fn);
  if (!priv->png)
    throw std::bad_alloc();
  priv->info = png_create_info_struct(priv->png);
  if (!priv->info) {
    png_destroy_read_struct(&priv->png, nullptr, nullptr);
    throw std::bad_alloc();
  }
  png_set_read_fn(priv->png, priv.get(), png_read_fn);
  png_set_sig_bytes(priv->png, int(signature_bytes_read));
}

PngLoader::~PngLoader() { png_destroy_read_struct(&priv->png, &priv->info, nullptr); }

bool PngLoader::detect(const std::string &signature) {
  return png_sig_cmp(reinterpret_cast<png_const_bytep>(signature.data()), 0,
                     signature.size()) == 0;
}

void PngLoader::load(Image::Data &data) {
  data.clear();
  switch (decode(*priv, data)) {
  case Outcome::DONE:
    return;
  case Outcome::BAD_DEPTH:
    throw unsupported_image_format("depth!=8");
  case Outcome::BAD_COLOR_TYPE:
    throw unsupported_image_format("unknown color type");
  case Outcome::LIBRARY_ERROR:
    break;
  }
  if (priv->stream_error)
    std::rethrow_exception(priv->stream_error);
  throw bad_image_data(priv->message);
}

} // namespace Graphics
} // namespace Kvt
