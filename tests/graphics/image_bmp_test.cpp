/*
 * Tests BmpLoader by building BMP files in memory from BmpSpec descriptions, loading them with
 * Image::load and comparing the result with the spec's pixels. load wraps the bytes in a Memory
 * stream and can first skip signature bytes that a caller has already consumed. spec and paletted
 * fill in pixel patterns and colour tables, and expand gives the RGB output a paletted file should
 * decode to. The cases cover row order, padding, header sizes, colour tables, each error message
 * and sizes that must be refused before allocation.
 */
#include "graphics/bmploader.h"
#include "graphics/image.h"
#include "io/memory.h"

#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Kvt::Graphics;
using namespace ImageFixtures;
using Kvt::IO::Memory;

namespace {

// Seeks past sig_bytes before building the loader with the same count, as a caller that has
// already read the signature would do.
Image load(const std::string &bytes, unsigned sig_bytes = 0) {
  Memory io(bytes.data(), unsigned(bytes.size()));
  io.seek(sig_bytes, Kvt::IO::FROM_START);
  BmpLoader loader(io, sig_bytes);
  Image image;
  image.load(loader);
  return image;
}

template <typename Error>
std::string load_error(const std::string &bytes) {
  return load_error_with<BmpLoader, Error>(bytes);
}

// Rows are sized from the absolute height, so a negative, top-down height still gets its rows.
// bits / 8 gives 3 bytes per pixel for 24 bits, 4 for 32 and 1 for 8.
BmpSpec spec(int w, int h, unsigned bits, std::uint32_t header_size = 40) {
  BmpSpec b;
  b.width = w;
  b.height = h;
  b.bits = bits;
  b.header_size = header_size;
  b.pixels = pattern(unsigned(w), unsigned(h < 0 ? -h : h), bits / 8);
  return b;
}

// An 8-bit picture with a colour table of n entries (B, G, R, 0).
BmpSpec paletted(int w, int h, unsigned n, std::uint32_t colors_used) {
  BmpSpec b = spec(w, h, 8);
  b.colors_used = colors_used;
  b.palette = pattern(n, 1, 4, 3);
  for (unsigned i = 0; i < n; ++i)
    b.palette[i * 4 + 3] = 0;
  // Reduces each index modulo n so it names an existing entry; with n = 100, index 130 becomes 30.
  for (unsigned char &index : b.pixels)
    index = (unsigned char)(index % n);
  return b;
}

// The table's colours as RGB for each index; black past the table.
Bytes expand(const BmpSpec &b, unsigned entries) {
  Bytes out;
  for (unsigned char index : b.pixels) {
    // Walking c from 2 down to 0 turns each stored B, G, R entry into R, G, B order.
    for (int c = 2; c >= 0; --c)
      out.push_back(index < entries ? b.palette[index * 4 + unsigned(c)] : 0);
  }
  return out;
}

} // namespace

TEST(BmpLoader, DecodesTwentyFourAndThirtyTwoBitsBothWaysUp) {
  struct Case {
    const char *name;
    BmpSpec bmp;
    PixelFormat fmt;
    // Strides are row bytes rounded up to a multiple of 4. Three 24-bit pixels are 9 bytes, padded
    // to 12; five are 15, padded to 16. 32-bit rows never need padding: 7 pixels give 28.
    unsigned stride;
  } cases[] = {
      {"24-bit, 3 wide: 3 bytes of padding", spec(3, 5, 24), BGR, 12},
      {"24-bit top-down", spec(3, -5, 24), BGR, 12},
      {"24-bit, 4 wide: no padding", spec(4, 2, 24), BGR, 12},
      {"24-bit, 5 wide", spec(5, 3, 24), BGR, 16},
      {"32-bit, 3 wide", spec(3, 4, 32), BGRX, 12},
      {"32-bit top-down", spec(7, -6, 32), BGRX, 28},
      {"header of 108 bytes", spec(6, 4, 24, 108), BGR, 20},
      {"header of 124 bytes", spec(6, -4, 24, 124), BGR, 20},
      // Read as 124 bytes; the other 76 are skipped with the gap.
      {"header of 200 bytes", spec(6, 4, 32, 200), BGRX, 24},
      {"one pixel", spec(1, 1, 24), BGR, 4},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image image = load(bmp_file(c.bmp));
    unsigned height = unsigned(c.bmp.height < 0 ? -c.bmp.height : c.bmp.height);
    EXPECT_EQ(c.fmt, image.get_format());
    EXPECT_EQ(unsigned(c.bmp.width), image.get_width());
    EXPECT_EQ(height, image.get_height());
    EXPECT_EQ(c.stride, image.get_stride());
    EXPECT_EQ(c.bmp.pixels, top_down_rows(image));
    // Memory row 0 is the picture's bottom line.
    std::size_t row = std::size_t(c.bmp.width) * c.bmp.bits / 8;
    EXPECT_EQ(0, std::memcmp(image.get_pixels(), &c.bmp.pixels[(height - 1) * row], row));
  }
}

TEST(BmpLoader, TopDownAndBottomUpFilesLoadAlike) {
  for (unsigned bits : {8u, 24u, 32u}) {
    SCOPED_TRACE(bits);
    // An 8-bit file needs a colour table, so it uses a full 256-entry table. The two files differ
    // only in the sign of the height.
    BmpSpec up = bits == 8 ? paletted(5, 7, 256, 0) : spec(5, 7, bits);
    BmpSpec down = up;
    down.height = -7;
    Image a = load(bmp_file(up)), b = load(bmp_file(down));
    ASSERT_EQ(a.get_stride(), b.get_stride());
    // Compares the whole buffer, all 7 strides, so both row orders must end up in one identical
    // bottom-up layout.
    EXPECT_EQ(0, std::memcmp(a.get_pixels(), b.get_pixels(), a.get_stride() * 7));
  }
}

TEST(BmpLoader, EightBitPicturesAreExpandedThroughTheirColourTable) {
  struct Case {
    const char *name;
    BmpSpec bmp;
    unsigned entries; // colours the file defines
  } cases[] = {
      {"full 1024-byte table", paletted(3, 4, 256, 0), 256},
      {"256-byte table, colour count given", paletted(5, 3, 64, 64), 64},
      {"top-down", paletted(9, -2, 16, 16), 16},
      // The count says 200 but the pixels start after 100 entries.
      {"table shorter than its count", paletted(4, 4, 100, 200), 100},
      {"header of 124 bytes", [] { BmpSpec b = paletted(6, 2, 32, 32); b.header_size = 124; return b; }(), 32},
      {"header of 200 bytes", [] { BmpSpec b = paletted(6, 2, 32, 32); b.header_size = 200; return b; }(), 32},
      {"gap after the table", [] { BmpSpec b = paletted(2, 2, 8, 8); b.gap = 1500; return b; }(), 8},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image image = load(bmp_file(c.bmp));
    EXPECT_EQ(RGB, image.get_format());
    // Paletted input becomes 3 bytes per pixel with no row padding; width 5 gives a stride of 15.
    EXPECT_EQ(unsigned(c.bmp.width) * 3, image.get_stride());
    EXPECT_EQ(expand(c.bmp, c.entries), top_down_rows(image));
  }
}

TEST(BmpLoader, EveryFailureHasItsMessage) {
  std::string good = bmp_file(spec(4, 3, 24));
  // Copies a valid spec, applies one change and writes the file, so each failure case differs from
  // a good file in one field.
  auto with = [](BmpSpec b, void (*change)(BmpSpec &)) {
    change(b);
    return bmp_file(b);
  };
  std::string not_bm = good;
  // Byte 1 is the second magic byte of a BMP file ('M'); changing it makes the magic check fail.
  not_bm[1] = 'A';
  std::string offset_inside_header = good;
  // Bytes 10 to 13 hold the pixel-data offset. Setting it to 20 points inside the headers, which
  // must be reported as a premature end.
  offset_inside_header[10] = 20;
  struct Case {
    const char *name;
    std::string bytes;
    std::string message;
    // Selects the expected exception: unsupported_image_format for well-formed files the loader
    // does not handle (compression, other bit depths), bad_image_data for malformed ones.
    bool unsupported;
  } cases[] = {
      {"empty", "", "premature end of file", false},
      {"file header cut", good.substr(0, 13), "premature end of file", false},
      {"header size cut", good.substr(0, 20), "premature end of file", false},
      {"header cut", good.substr(0, 40), "premature end of file", false},
      {"pixels cut", good.substr(0, good.size() - 1), "premature end of file", false},
      {"pixel offset inside the header", offset_inside_header, "premature end of file", false},
      {"magic", not_bm, "bitmap header mismatch", false},
      {"12-byte header", with(spec(2, 2, 24), [](BmpSpec &b) { b.header_size = 12; }),
       "DIB header too short (very old bmp file?)", false},
      {"39-byte header", with(spec(2, 2, 24), [](BmpSpec &b) { b.header_size = 39; }),
       "DIB header too short (very old bmp file?)", false},
      {"two planes", with(spec(2, 2, 24), [](BmpSpec &b) { b.planes = 2; }), "color_planes!=1",
       false},
      {"run-length 8-bit", with(spec(2, 2, 8), [](BmpSpec &b) { b.compression = 1; }),
       "compression not supported", true},
      {"run-length 4-bit", with(spec(2, 2, 8), [](BmpSpec &b) { b.compression = 2; }),
       "compression not supported", true},
      {"bit fields", with(spec(2, 2, 32), [](BmpSpec &b) { b.compression = 3; }),
       "compression not supported", true},
      {"1-bit", with(spec(8, 2, 8), [](BmpSpec &b) { b.bits = 1; }),
       "bits per pixel value not supported", true},
      {"4-bit", with(spec(2, 2, 8), [](BmpSpec &b) { b.bits = 4; }),
       "bits per pixel value not supported", true},
      {"16-bit", with(spec(2, 2, 16), [](BmpSpec &) {}), "bits per pixel value not supported",
       true},
      {"negative width", with(spec(2, 2, 24), [](BmpSpec &b) { b.width = -2; b.pixels.clear(); }),
       "negative bitmap width", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unsupported)
      EXPECT_EQ(c.message, load_error<unsupported_image_format>(c.bytes));
    else
      EXPECT_EQ(c.message, load_error<bad_image_data>(c.bytes));
  }
}

TEST(BmpLoader, HugeSizesAreRefusedBeforeAnyAllocation) {
  struct Case {
    const char *name;
    // Widths and heights are written as signed 32-bit values. The INT32_MIN case must report its
    // magnitude, 2147483648, without overflowing.
    int width, height;
    unsigned bits;
    std::string message;
  } cases[] = {
      {"most negative height", 1, INT32_MIN, 24, "image too large: 1x2147483648"},
      {"largest height", 1000, INT32_MAX, 24, "image too large: 1000x2147483647"},
      {"largest width", INT32_MAX, 1, 32, "image too large: 2147483647x1"},
      // 3 × 65536 × 65536 is 0 in 32 bits.
      {"wrapping size", 65536, 65536, 24, "image too large: 65536x65536"},
      {"8-bit expanded past the limit", 32768, -32768, 8, "image too large: 32768x32768"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec b;
    b.width = c.width;
    b.height = 0; // no rows written
    b.bits = c.bits;
    std::string file = bmp_file(b);
    // Writes the height little-endian into bytes 22 to 25 after the file is built. The header then
    // claims rows the file lacks, so the refusal must come from the header alone.
    for (int i = 0; i < 4; ++i)
      file[22 + i] = char(std::uint32_t(c.height) >> (8 * i));
    EXPECT_EQ(c.message, load_error<unsupported_image_format>(file));
  }
}

TEST(BmpLoader, SignatureBytesAlreadyRead) {
  BmpSpec b = spec(3, 2, 24);
  std::string file = bmp_file(b);
  std::string garbled = file;
  garbled[0] = garbled[1] = 'x'; // never looked at
  // For both counts, reading resumes at that offset, so the garbled bytes before it are never
  // checked.
  for (unsigned sig_bytes : {2u, 10u}) {
    SCOPED_TRACE(sig_bytes);
    EXPECT_EQ(b.pixels, top_down_rows(load(garbled, sig_bytes)));
  }
  const std::string empty;
  Memory io(empty.data(), 0u);
  // A count of 11 is refused in the constructor with invalid_argument, here on an empty stream,
  // and the message is the constructor's name.
  EXPECT_THROW(BmpLoader(io, 11), std::invalid_argument);
  try {
    BmpLoader(io, 11);
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("BmpLoader::BmpLoader", e.what());
  }
}

TEST(BmpLoader, AZeroHeightReadsNoRows) {
  BmpSpec b;
  b.width = 5;
  b.height = 0;
  Image image = load(bmp_file(b));
  EXPECT_EQ(5u, image.get_width());
  EXPECT_EQ(0u, image.get_height());
  // The stride comes from the width even with no rows: 5 × 3 = 15 bytes, padded to 16.
  EXPECT_EQ(16u, image.get_stride());
}

TEST(BmpLoader, AZeroWidthReadsNoRowsHoweverManyAreClaimed) {
  for (unsigned bits : {8u, 24u, 32u}) {
    // With zero width every row is zero bytes long, so INT32_MAX rows need no data. Both signs
    // must load, and each reports the height as INT32_MAX.
    for (int height : {INT32_MAX, -INT32_MAX}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, height " + std::to_string(height));
      BmpSpec b;
      b.width = 0;
      b.height = 0; // no rows written
      b.bits = bits;
      std::string file = bmp_file(b);
      for (int i = 0; i < 4; ++i)
        file[22 + i] = char(std::uint32_t(height) >> (8 * i));
      Image image = load(file);
      EXPECT_EQ(0u, image.get_width());
      EXPECT_EQ(std::uint32_t(INT32_MAX), image.get_height());
    }
  }
}
