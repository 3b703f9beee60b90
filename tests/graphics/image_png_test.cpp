/*
 * Tests PngLoader with PNG files built in memory from PngSpec descriptions. The cases cover every
 * 8-bit colour type, interlacing, palettes with and without transparency, other bit depths,
 * corrupt or truncated files, oversized headers, stream exceptions and signatures already
 * consumed. Decoded images must lie bottom-up in memory, and top_down_rows compares them against
 * the spec's top-first rows.
 */
#include "graphics/image.h"
#include "graphics/pngloader.h"
#include "io/memory.h"

#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Kvt::Graphics;
using namespace ImageFixtures;
using Kvt::IO::Memory;

namespace {

Image load(const std::string &bytes) { return load_with<PngLoader>(bytes); }

template <typename Error>
std::string load_error(const std::string &bytes) {
  return load_error_with<PngLoader, Error>(bytes);
}

// Colour types follow PNG numbering: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. The
// pattern gets one byte per channel of the type.
PngSpec spec(unsigned w, unsigned h, int color_type, bool interlaced = false) {
  PngSpec p;
  p.width = w;
  p.height = h;
  p.color_type = color_type;
  p.interlaced = interlaced;
  p.pixels = pattern(w, h, png_channels(color_type));
  return p;
}

// A palette of n entries and the picture's indices into it.
PngSpec paletted(unsigned w, unsigned h, unsigned n, Bytes trns, bool interlaced = false) {
  PngSpec p = spec(w, h, 3, interlaced);
  p.palette = pattern(n, 1, 3, 17);
  for (unsigned char &index : p.pixels)
    index = (unsigned char)(index % n);
  p.trns = std::move(trns);
  return p;
}

// The palette's colours (and alpha, 255 past the transparency bytes) for
// each index.
Bytes expand(const PngSpec &p, bool alpha) {
  Bytes out;
  for (unsigned char index : p.pixels) {
    out.insert(out.end(), &p.palette[index * 3], &p.palette[index * 3] + 3);
    if (alpha)
      out.push_back(index < p.trns.size() ? p.trns[index] : 255);
  }
  return out;
}

} // namespace

TEST(PngLoader, DecodesEveryEightBitLayoutBottomUp) {
  struct Case {
    const char *name;
    PngSpec png;
    PixelFormat fmt;
    Bytes expected; // top row first
  } cases[] = {
      {"rgb", spec(5, 4, 2), RGB, {}},
      {"rgba", spec(3, 7, 6), RGBA, {}},
      {"grey", spec(9, 3, 0), LUMINANCE, {}},
      {"grey+alpha", spec(4, 4, 4), LUMINANCE_ALPHA, {}},
      {"rgb interlaced", spec(13, 11, 2, true), RGB, {}},
      {"rgba interlaced, smaller than one block", spec(3, 2, 6, true), RGBA, {}},
      {"grey interlaced", spec(17, 9, 0, true), LUMINANCE, {}},
      {"one pixel", spec(1, 1, 2), RGB, {}},
      {"one row", spec(40, 1, 6), RGBA, {}},
      {"one column", spec(1, 30, 0), LUMINANCE, {}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image image = load(png_file(c.png));
    EXPECT_EQ(c.fmt, image.get_format());
    EXPECT_EQ(c.png.width, image.get_width());
    EXPECT_EQ(c.png.height, image.get_height());
    // Rows have no padding: the stride is the width times the format's pixel size, so 5 RGB pixels
    // give 15.
    EXPECT_EQ(c.png.width * get_pixel_size(c.fmt), image.get_stride());
    EXPECT_EQ(c.png.pixels, top_down_rows(image));
    // Memory row 0 is the picture's bottom line.
    std::size_t row = image.get_stride();
    EXPECT_EQ(0, std::memcmp(image.get_pixels(),
                             &c.png.pixels[(c.png.height - 1) * row], row));
  }
}

TEST(PngLoader, PalettesAreExpandedWithTheirTransparency) {
  struct Case {
    const char *name;
    PngSpec png;
    PixelFormat fmt;
  } cases[] = {
      {"opaque", paletted(7, 5, 16, {}), RGB},
      {"full transparency table", paletted(6, 6, 4, {0, 80, 160, 255}), RGBA},
      // Entries past the table are opaque.
      {"short transparency table", paletted(8, 3, 200, {10, 20}), RGBA},
      {"interlaced", paletted(11, 9, 256, {0}, true), RGBA},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image image = load(png_file(c.png));
    EXPECT_EQ(c.fmt, image.get_format());
    EXPECT_EQ(c.png.width * get_pixel_size(c.fmt), image.get_stride());
    // An empty transparency list must give RGB. Any tRNS bytes must give RGBA for every pixel,
    // even when one entry covers only index 0.
    EXPECT_EQ(expand(c.png, c.fmt == RGBA), top_down_rows(image));
  }
}

TEST(PngLoader, OnlyEightBitsPerSampleAreRead) {
  struct Case {
    const char *name;
    int depth, color_type;
  } cases[] = {
      {"16-bit rgb", 16, 2}, {"16-bit grey", 16, 0}, {"4-bit palette", 4, 3},
      {"1-bit grey", 1, 0},  {"2-bit grey", 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PngSpec p = spec(4, 4, c.color_type);
    p.bit_depth = c.depth;
    // Sizes each row at the given depth, rounded up to whole bytes, for 4 rows. Four 16-bit RGB
    // pixels are 24 bytes; four 1-bit grey pixels are 1 byte.
    p.pixels.assign(4 * ((4 * png_channels(c.color_type) * c.depth + 7) / 8), 0);
    if (c.color_type == 3)
      p.palette = pattern(16, 1, 3);
    // These depths are valid PNG, yet every one must be refused with the same message.
    EXPECT_EQ("depth!=8", load_error<unsupported_image_format>(png_file(p)));
  }
}

TEST(PngLoader, LibraryErrorsBecomeBadImageData) {
  std::string good = png_file(spec(6, 5, 2));
  std::string bad_crc = good;
  // Byte 29 starts the IHDR checksum: 8 signature bytes, then 4 length, 4 type and 13 data bytes.
  bad_crc[29] ^= 1; // the IHDR checksum
  std::string bad_color = png_file(spec(6, 5, 2));
  {
    // Colour type 5 does not exist; libpng refuses it before we see it.
    PngSpec p = spec(6, 5, 2);
    p.color_type = 5;
    bad_color = png_file(p);
  }
  // The first 33 bytes are the signature and the IHDR chunk, so IEND follows with no IDAT chunk.
  std::string no_idat = good.substr(0, 33) + png_chunk("IEND", "");
  struct Case {
    const char *name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"truncated in the header", good.substr(0, 20), "premature end of file"},
      {"truncated in the pixels", good.substr(0, good.size() - 30), "premature end of file"},
      {"truncated before the end chunk", good.substr(0, good.size() - 12),
       "premature end of file"},
      {"checksum", bad_crc, "IHDR: CRC error"},
      {"no pixel data", no_idat, "IEND: out of place"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message, load_error<bad_image_data>(c.bytes));
  }
  // For the invalid colour type only some non-empty message is required.
  EXPECT_NE("", load_error<bad_image_data>(bad_color));
}

TEST(PngLoader, HugeSizesAreRefusedBeforeAnyAllocation) {
  // Headers of a million by a million (three terabytes) and of a picture
  // whose 32-bit size would wrap to a small number; no pixel data follows.
  struct Case {
    unsigned width, height;
    int color_type;
  } cases[] = {{1000000, 1000000, 2}, {65536, 65536, 6}, {40000, 30000, 2}};
  for (const Case &c : cases) {
    PngSpec p;
    p.width = c.width;
    p.height = c.height;
    p.color_type = c.color_type;
    std::string file = png_file(p);
    EXPECT_EQ("image too large: " + std::to_string(c.width) + "x" + std::to_string(c.height),
              load_error<unsupported_image_format>(file));
  }
}

TEST(PngLoader, StreamFailuresComeOutUnchanged) {
  std::string good = png_file(spec(20, 20, 6));
  // Failing in the signature, the header and the pixel data.
  for (std::size_t at : {std::size_t(3), std::size_t(20), good.size() - 40}) {
    SCOPED_TRACE(at);
    // The out_of_range and its message must reach the caller unchanged, whichever stage was
    // reading when the stream failed.
    FailingStream<std::out_of_range> io(good, at, std::out_of_range("disk on fire"));
    PngLoader loader(io);
    Image image;
    try {
      image.load(loader);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range &e) {
      EXPECT_STREQ("disk on fire", e.what());
    }
  }
}

TEST(PngLoader, SignatureBytesAlreadyRead) {
  std::string good = png_file(spec(3, 3, 2));
  Memory io(good.data(), unsigned(good.size()));
  // The stream starts just past the 8-byte signature and the loader is told those 8 bytes are
  // consumed; the pixels must still match.
  io.seek(8, Kvt::IO::FROM_START);
  PngLoader loader(io, 8);
  Image image;
  image.load(loader);
  EXPECT_EQ(spec(3, 3, 2).pixels, top_down_rows(image));

  // A count of 9, one more than the signature's 8 bytes, must be refused with invalid_argument.
  EXPECT_THROW(PngLoader(io, 9), std::invalid_argument);
}
