// Pictures made at test time: PNG and BMP files written byte by byte here,
// JPEG files by cjpeg, decoded for reference by djpeg of the same library.
#ifndef KVT_TESTS_GRAPHICS_IMAGEFIXTURES_H
#define KVT_TESTS_GRAPHICS_IMAGEFIXTURES_H

#include "graphics/image.h"
#include "io/memory.h"
#include "io/seekable.h"
#include "tests/common/messageof.h"
#include "tests/common/scratchfiles.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace ImageFixtures {

typedef std::vector<unsigned char> Bytes;

// A deterministic picture: every row and every component differ, so that a
// flipped, shifted or swapped result can't match.
inline Bytes pattern(unsigned width, unsigned height, unsigned channels, unsigned seed = 0) {
  Bytes b(std::size_t(width) * height * channels);
  std::size_t i = 0;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      for (unsigned c = 0; c < channels; ++c)
        b[i++] = (unsigned char)(x * 37 + y * 101 + c * 59 + seed + (x * y) % 7);
  return b;
}

inline void put_u32be(std::string &s, std::uint32_t v) {
  s += char(v >> 24);
  s += char(v >> 16);
  s += char(v >> 8);
  s += char(v);
}

inline void put_u16le(std::string &s, unsigned v) {
  s += char(v & 255);
  s += char((v >> 8) & 255);
}

inline void put_u32le(std::string &s, std::uint32_t v) {
  put_u16le(s, v & 0xFFFF);
  put_u16le(s, v >> 16);
}

inline std::string png_chunk(const std::string &type, const std::string &body) {
  std::string s;
  put_u32be(s, std::uint32_t(body.size()));
  std::string typed = type + body;
  s += typed;
  put_u32be(s, std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(typed.data()),
                                   uInt(typed.size()))));
  return s;
}

inline std::string deflate_bytes(const std::string &raw) {
  uLongf size = compressBound(uLong(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(&out[0]), &size,
                reinterpret_cast<const Bytef *>(raw.data()), uLong(raw.size()), 6) != Z_OK)
    throw std::runtime_error("compress2");
  out.resize(size);
  return out;
}

struct PngSpec {
  unsigned width = 0, height = 0;
  int bit_depth = 8;
  int color_type = 2;
  bool interlaced = false;
  // Rows of packed samples, top row first, without filter bytes; none for a
  // file whose pixel data is left out.
  Bytes pixels;
  // Palette entries (RGB triples) and transparency bytes, when non-empty.
  Bytes palette;
  Bytes trns;
};

inline unsigned png_channels(int color_type) {
  switch (color_type) {
  case 0: case 3: return 1;
  case 4: return 2;
  case 2: return 3;
  case 6: return 4;
  }
  return 1;
}

// The IHDR, PLTE, tRNS, IDAT and IEND chunks of the picture. Interlaced
// pictures are split into the seven Adam7 passes (whole bytes per pixel only).
inline std::string png_file(const PngSpec &p) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_u32be(ihdr, p.width);
  put_u32be(ihdr, p.height);
  ihdr += char(p.bit_depth);
  ihdr += char(p.color_type);
  ihdr += '\0';
  ihdr += '\0';
  ihdr += char(p.interlaced ? 1 : 0);
  s += png_chunk("IHDR", ihdr);
  if (!p.palette.empty())
    s += png_chunk("PLTE", std::string(p.palette.begin(), p.palette.end()));
  if (!p.trns.empty())
    s += png_chunk("tRNS", std::string(p.trns.begin(), p.trns.end()));
  std::size_t row_bytes = (std::size_t(p.width) * png_channels(p.color_type) * p.bit_depth + 7) / 8;
  std::string raw;
  if (p.pixels.empty()) {
    // A header only: the pixel data is left out.
  } else if (!p.interlaced) {
    for (unsigned y = 0; y < p.height; ++y) {
      raw += '\0';
      raw.append(reinterpret_cast<const char *>(&p.pixels[y * row_bytes]), row_bytes);
    }
  } else {
    std::size_t bpp = png_channels(p.color_type) * p.bit_depth / 8;
    static const unsigned x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static const unsigned y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass) {
      if (x0[pass] >= p.width || y0[pass] >= p.height)
        continue;
      for (unsigned y = y0[pass]; y < p.height; y += dy[pass]) {
        raw += '\0';
        for (unsigned x = x0[pass]; x < p.width; x += dx[pass])
          raw.append(reinterpret_cast<const char *>(&p.pixels[y * row_bytes + x * bpp]), bpp);
      }
    }
  }
  s += png_chunk("IDAT", deflate_bytes(raw));
  s += png_chunk("IEND", "");
  return s;
}

struct BmpSpec {
  int width = 0, height = 0; // negative height: rows stored top-down
  unsigned bits = 24;
  std::uint32_t header_size = 40;
  unsigned planes = 1;
  std::uint32_t compression = 0;
  std::uint32_t colors_used = 0;
  // Colour table entries as B, G, R, 0.
  Bytes palette;
  // Extra bytes between the colour table and the pixels.
  unsigned gap = 0;
  // Rows of the picture, top row first, width × bytes per pixel each,
  // without padding; none for a file whose pixels are left out.
  Bytes pixels;
};

inline std::string bmp_file(const BmpSpec &b) {
  unsigned abs_height = unsigned(b.height < 0 ? -b.height : b.height);
  std::size_t width = std::size_t(b.width < 0 ? 0 : b.width);
  std::size_t row = width * b.bits / 8;
  std::size_t stride = (width * b.bits + 31) / 32 * 4;
  std::string info;
  put_u32le(info, b.header_size);
  put_u32le(info, std::uint32_t(b.width));
  put_u32le(info, std::uint32_t(b.height));
  put_u16le(info, b.planes);
  put_u16le(info, b.bits);
  put_u32le(info, b.compression);
  put_u32le(info, std::uint32_t(stride * abs_height));
  put_u32le(info, 2835);
  put_u32le(info, 2835);
  put_u32le(info, b.colors_used);
  put_u32le(info, 0);
  while (info.size() < b.header_size)
    info += char(info.size() * 7);
  info.resize(b.header_size);
  std::string body = info + std::string(b.palette.begin(), b.palette.end()) +
                     std::string(b.gap, '\x5A');
  std::uint32_t offset = std::uint32_t(14 + body.size());
  for (unsigned i = 0; i < abs_height && !b.pixels.empty(); ++i) {
    // Bottom-up files store the picture's last row first.
    unsigned y = b.height < 0 ? i : abs_height - 1 - i;
    std::string r(reinterpret_cast<const char *>(&b.pixels[y * row]), row);
    r.resize(stride, '\0');
    body += r;
  }
  std::string s("BM");
  put_u32le(s, std::uint32_t(14 + body.size()));
  put_u32le(s, 0);
  put_u32le(s, offset);
  return s + body;
}

using KvtTest::read_file;
using KvtTest::run;
using KvtTest::TempDir;
using KvtTest::write_file;

// Decodes bytes with one loader.
template <class Loader>
Kvt::Graphics::Image load_with(const std::string &bytes) {
  Kvt::IO::Memory io(bytes.data(), unsigned(bytes.size()));
  Loader loader(io);
  Kvt::Graphics::Image image;
  image.load(loader);
  return image;
}

// The message of the Error that decoding bytes with one loader throws.
template <class Loader, typename Error>
std::string load_error_with(const std::string &bytes) {
  return KvtTest::message_of<Error>([&] { load_with<Loader>(bytes); });
}

// A binary PPM (channels 3) or PGM (channels 1) of the picture.
inline std::string pnm_file(unsigned width, unsigned height, unsigned channels, const Bytes &pixels) {
  std::string s = (channels == 3 ? "P6\n" : "P5\n") + std::to_string(width) + " " +
                  std::to_string(height) + "\n255\n";
  return s + std::string(pixels.begin(), pixels.end());
}

// The pixels of a binary PPM written by djpeg: width, height and rows top
// first.
struct Pnm {
  unsigned width = 0, height = 0;
  Bytes pixels;
};

inline Pnm parse_ppm(const std::string &s) {
  Pnm p;
  unsigned maxval = 0;
  std::istringstream in(s);
  std::string magic;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255)
    throw std::runtime_error("not an 8-bit PPM");
  std::size_t offset = std::size_t(in.tellg());
  p.pixels.assign(s.begin() + std::ptrdiff_t(offset), s.end());
  return p;
}

// The image's rows, top first, each width × pixel size bytes: the order in
// which files and the fixtures list them.
inline Bytes top_down_rows(const Kvt::Graphics::Image &image) {
  Bytes out;
  std::size_t row = std::size_t(image.get_width()) * Kvt::Graphics::get_pixel_size(image.get_format());
  for (unsigned i = 0; i < image.get_height(); ++i) {
    const char *r = image.get_pixels() + std::size_t(image.get_height() - 1 - i) * image.get_stride();
    out.insert(out.end(), r, r + row);
  }
  return out;
}

// A seekable stream over bytes that fails with the given exception once a
// read reaches the byte at fail_at.
template <typename Error>
class FailingStream : public Kvt::IO::Seekable {
public:
  FailingStream(std::string data, std::size_t fail_at, Error error)
      : data_(std::move(data)), fail_at_(fail_at), error_(std::move(error)) {}

  void set_block(bool) override {}
  void set_inherit(bool) override {}
  unsigned write(const char *, unsigned) override { throw std::logic_error("write"); }
  unsigned read(char *buffer, unsigned size) override {
    if (pos_ + size > fail_at_)
      throw error_;
    std::size_t n = std::min<std::size_t>(size, data_.size() - pos_);
    std::copy(data_.data() + pos_, data_.data() + pos_ + n, buffer);
    pos_ += n;
    return unsigned(n);
  }
  const Kvt::IO::Handle &get_handle(Kvt::IO::Mode) override { throw std::logic_error("get_handle"); }
  Kvt::IO::SeekOffset seek(Kvt::IO::SeekOffset offset, Kvt::IO::SeekType type) override {
    Kvt::IO::SeekOffset origin = type == Kvt::IO::FROM_START ? 0
                                 : type == Kvt::IO::FROM_CURRENT ? Kvt::IO::SeekOffset(pos_)
                                                                 : Kvt::IO::SeekOffset(data_.size());
    Kvt::IO::SeekOffset target = origin + offset;
    if (target < 0 || target > Kvt::IO::SeekOffset(data_.size()))
      throw std::out_of_range("seek");
    pos_ = std::size_t(target);
    return target;
  }
  Kvt::IO::SeekOffset tell() const override { return Kvt::IO::SeekOffset(pos_); }

private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t fail_at_;
  Error error_;
};

} // namespace ImageFixtures

#endif
