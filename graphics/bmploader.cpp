#include "graphics/bmploader.h"

#include "io/base.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Kvt {
namespace Graphics {

template class RegisteredImageLoader<BmpLoader>;

namespace {

const char premature_end[] = "premature end of file";

const unsigned FILE_HEADER_SIZE = 14;
// Later header versions only add fields this reader ignores.
const unsigned MAX_INFO_HEADER_SIZE = 124;
const unsigned MIN_INFO_HEADER_SIZE = 40;

std::uint32_t get_u32(const unsigned char *p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

std::int32_t get_i32(const unsigned char *p) { return std::int32_t(get_u32(p)); }

unsigned get_u16(const unsigned char *p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

// Reads exactly size bytes, or throws at the end of the data. Streams may
// deliver fewer bytes than asked before their end, so short reads are retried.
void read_exact(IO::Base &io, void *buffer, std::size_t size) {
  char *p = static_cast<char *>(buffer);
  while (size > 0) {
    unsigned ask = unsigned(std::min<std::size_t>(size, 1u << 30));
    unsigned n = io.read(p, ask);
    if (n == 0)
      throw bad_image_data(premature_end);
    p += n;
    size -= n;
  }
}

} // namespace

BmpLoader::BmpLoader(IO::Base &io_, unsigned sig_bytes_) : io(io_), sig_bytes(sig_bytes_) {
  if (sig_bytes > 10)
    throw std::invalid_argument("BmpLoader::BmpLoader");
}

bool BmpLoader::detect(const std::string &signature) {
  return signature.size() >= 2 && signature[0] == 'B' && signature[1] == 'M';
}

void BmpLoader::load(Image::Data &data) {
  data.clear();

  unsigned char file_header[FILE_HEADER_SIZE] = {};
  read_exact(io, file_header + sig_bytes, FILE_HEADER_SIZE - sig_bytes);
  if (sig_bytes == 0 && (file_header[0] != 'B' || file_header[1] != 'M'))
    throw bad_image_data("bitmap header mismatch");
  std::uint32_t pixel_offset = get_u32(file_header + 10);

  unsigned char info[MAX_INFO_HEADER_SIZE] = {};
  read_exact(io, info, 12);
  std::uint32_t file_header_size = get_u32(info);
  std::uint32_t header_size = std::min(file_header_size, MAX_INFO_HEADER_SIZE);
  if (header_size < MIN_INFO_HEADER_SIZE)
    throw bad_image_data("DIB header too short (very old bmp file?)");
  read_exact(io, info + 12, header_size - 12);

  std::int32_t width_field = get_i32(info + 4);
  std::int32_t height_field = get_i32(info + 8);
  unsigned planes = get_u16(info + 12);
  unsigned bits = get_u16(info + 14);
  std::uint32_t compression = get_u32(info + 16);
  std::uint32_t colors_used = get_u32(info + 32);

  if (width_field < 0)
    throw bad_image_data("negative bitmap width");
  // In 64 bits, so that the most negative height has an absolute value too.
  std::uint64_t width = std::uint64_t(width_field);
  std::uint64_t height = height_field < 0 ? std::uint64_t(-std::int64_t(height_field))
                                          : std::uint64_t(height_field);
  bool top_down = height_field < 0;

  if (planes != 1)
    throw bad_image_data("color_planes!=1");
  if (compression != 0)
    throw unsupported_image_format("compression not supported");
  if (bits != 8 && bits != 24 && bits != 32)
    throw unsupported_image_format("bits per pixel value not supported");

  std::uint64_t file_stride = (width * bits + 31) / 32 * 4;
  PixelFormat fmt = bits == 24 ? BGR : bits == 32 ? BGRX : RGB;
  std::uint64_t stride = bits == 8 ? width * 3 : file_stride;
  Image::Data::check_size(width, height, stride);

  // The colour table of an 8-bit picture lies in the gap between the header
  // and the pixels, right after the whole header, however long the header
  // claims to be. Entries the file lacks stay black.
  unsigned char palette[256][4] = {};
  std::uint64_t palette_start = file_header_size - header_size;
  std::uint64_t palette_size = bits == 8 ? 4 * std::uint64_t(colors_used == 0 || colors_used > 256
                                                                  ? 256
                                                                  : colors_used)
                                         : 0;

  // Unsigned arithmetic: an offset inside the header makes the gap huge, and
  // the skipping then fails at the end of the stream.
  std::uint32_t gap = pixel_offset - FILE_HEADER_SIZE - header_size;
  unsigned char scratch[1024];
  for (std::uint64_t pos = 0; pos < gap;) {
    std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(sizeof scratch, gap - pos));
    read_exact(io, scratch, n);
    std::uint64_t from = std::max(pos, palette_start);
    std::uint64_t to = std::min(pos + n, palette_start + palette_size);
    if (from < to)
      std::memcpy(&palette[0][0] + (from - palette_start), scratch + (from - pos), to - from);
    pos += n;
  }

  data.allocate(fmt, width, height, stride);
  std::uint32_t h = data.height;
  // A picture without columns has rows of no bytes: there is nothing to
  // read, however many rows the header claims.
  if (width == 0)
    return;
  if (bits == 8) {
    unsigned char rgb[256][3];
    for (unsigned i = 0; i < 256; ++i) {
      rgb[i][0] = palette[i][2];
      rgb[i][1] = palette[i][1];
      rgb[i][2] = palette[i][0];
    }
    std::vector<unsigned char> row(file_stride);
    for (std::uint32_t i = 0; i < h; ++i) {
      read_exact(io, row.data(), row.size());
      unsigned char *out =
          reinterpret_cast<unsigned char *>(data.row(top_down ? h - 1 - i : i));
      for (std::uint32_t x = 0; x < data.width; ++x, out += 3)
        std::memcpy(out, rgb[row[x]], 3);
    }
  } else if (!top_down) {
    // Bottom-up rows are already in memory order, and file and memory rows
    // are the same size: one transfer serves them all.
    read_exact(io, data.pixels, std::size_t(h) * data.stride);
  } else {
    for (std::uint32_t i = 0; i < h; ++i)
      read_exact(io, data.row(h - 1 - i), data.stride);
  }
}

} // namespace Graphics
} // namespace Kvt
