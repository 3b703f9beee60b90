// The image value and the loader registry, through the public entry points
// only: this program names no loader class, so it also shows that the loader
// kinds are linked in from the static library by the registry alone.
#include "graphics/image.h"
#include "graphics/imageloader.h"
#include "io/except.h"
#include "io/memory.h"

#include "imagefixtures.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

using namespace Kvt::Graphics;
using namespace ImageFixtures;
using Kvt::IO::Memory;

namespace {

using KvtTest::message_of;

std::string small_png() {
  PngSpec p;
  p.width = 3;
  p.height = 2;
  p.color_type = 2;
  p.pixels = pattern(3, 2, 3);
  return png_file(p);
}

std::string small_bmp() {
  BmpSpec b;
  b.width = 3;
  b.height = 2;
  b.pixels = pattern(3, 2, 3);
  return bmp_file(b);
}

// A baseline JPEG written by cjpeg.
std::string small_jpeg(const TempDir &dir) {
  write_file(dir.file("in.ppm"), pnm_file(16, 8, 3, pattern(16, 8, 3)));
  run("cjpeg -outfile '" + dir.file("in.jpg") + "' '" + dir.file("in.ppm") + "'");
  return read_file(dir.file("in.jpg"));
}

} // namespace

TEST(ImageData, CopiesAreDeepAndMovesTakeThePixels) {
  Image::Data a;
  a.allocate(RGBA, 2, 3, 8);
  for (unsigned i = 0; i < 24; ++i)
    a.pixels[i] = char(i);
  Image::Data b(a);
  ASSERT_NE(b.pixels, a.pixels);
  EXPECT_EQ(0, std::memcmp(a.pixels, b.pixels, 24));
  EXPECT_EQ(RGBA, b.fmt);
  EXPECT_EQ(2u, b.width);
  EXPECT_EQ(3u, b.height);
  EXPECT_EQ(8u, b.stride);

  Image::Data c;
  c.allocate(LUMINANCE, 1, 1, 1);
  c = a;
  ASSERT_NE(c.pixels, a.pixels);
  EXPECT_EQ(0, std::memcmp(a.pixels, c.pixels, 24));

  Image::Data empty;
  c = empty;
  EXPECT_EQ(nullptr, c.pixels);
  EXPECT_EQ(RGB, c.fmt);
  EXPECT_EQ(0u, c.width);

  char *p = a.pixels;
  Image::Data d(std::move(a));
  EXPECT_EQ(p, d.pixels);
  EXPECT_EQ(nullptr, a.pixels);
  EXPECT_EQ(0u, a.height);
}

// Released pixel arrays serve the next picture of a similar size, from any
// thread, and never one that would leave most of the block unused or one too
// small. Under the address sanitizer a kept block is poisoned, so a use after
// release still fails there.
TEST(ImageData, ReleasedPixelsServeTheNextPictureOfASimilarSize) {
  const char *block;
  {
    Image::Data a;
    a.allocate(RGBA, 64, 64, 256);
    block = a.pixels;
    std::memset(a.pixels, 7, 64 * 256);
  }
  Image::Data b;
  std::thread([&] { b.allocate(RGB, 60, 64, 180 + 60); }).join();
  EXPECT_EQ(block, b.pixels);
  std::memset(b.pixels, 1, 64 * 240);
  std::thread([&] { b.clear(); }).join();

  Image::Data small, large;
  small.allocate(LUMINANCE, 8, 8, 8);
  large.allocate(RGBA, 65, 64, 260);
  EXPECT_NE(block, small.pixels);
  EXPECT_NE(block, large.pixels);
  small.clear();
  large.clear();
  Image::Data again;
  again.allocate(RGBA, 64, 64, 256);
  EXPECT_EQ(block, again.pixels);

  // Copies take blocks too and stay deep.
  std::memset(again.pixels, 3, 64 * 256);
  Image::Data copy(again);
  EXPECT_NE(again.pixels, copy.pixels);
  EXPECT_EQ(0, std::memcmp(again.pixels, copy.pixels, 64 * 256));
}

TEST(ImageData, SizesAreCheckedInSixtyFourBits) {
  struct Case {
    std::uint64_t width, height, stride;
    bool ok;
  } cases[] = {
      {0, 0, 0, true},
      {16384, 16384, 65536, true},           // exactly the limit
      {16384, 16385, 65536, false},          // one row over
      {1000000, 1000000, 3000000, false},    // wraps in 32 bits to a small size
      {65536, 65536, 196608, false},         // 3 × 2^32: wraps to zero
      {0x100000000ull, 1, 0x100000000ull, false},
      {1, 0x100000000ull, 4, false},
      {0x7FFFFFFF, 0, 0x7FFFFFFF * 4ull, false}, // stride beyond 32 bits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    if (c.ok) {
      EXPECT_NO_THROW(Image::Data::check_size(c.width, c.height, c.stride));
    } else {
      EXPECT_EQ("image too large: " + std::to_string(c.width) + "x" + std::to_string(c.height),
                message_of<unsupported_image_format>(
                    [&] { Image::Data::check_size(c.width, c.height, c.stride); }));
    }
  }
}

TEST(ImageRegistry, HoldsTheThreeKindsSortedBySignatureSize) {
  // Sorting happens on the first open; a failed one is enough.
  std::string gif = "GIF89a\x10\x00";
  Memory io(gif.data(), unsigned(gif.size()));
  EXPECT_THROW(ImageLoader::open_io(io), unsupported_image_format);

  const ImageLoader::Registry &registry = ImageLoader::get_registry();
  ASSERT_EQ(3u, registry.size());
  EXPECT_EQ(2u, registry[0]->get_signature_size());
  EXPECT_EQ(3u, registry[1]->get_signature_size());
  EXPECT_EQ(8u, registry[2]->get_signature_size());

  TempDir dir;
  std::string samples[] = {small_bmp(), small_jpeg(dir), small_png()};
  for (unsigned kind = 0; kind < 3; ++kind) {
    for (unsigned sample = 0; sample < 3; ++sample) {
      std::string signature = samples[sample].substr(0, 8);
      EXPECT_EQ(kind == sample, registry[kind]->detect(signature))
          << "kind " << kind << " sample " << sample;
    }
  }
  // Short signatures are padded with zeros, never read past.
  EXPECT_TRUE(registry[0]->detect(std::string("BM\0\0\0\0\0\0", 8)));
  EXPECT_FALSE(registry[1]->detect(std::string("\xFF\xD8", 2)));
}

TEST(ImageRegistry, EveryKindLoadsThroughTheStreamAndTheFile) {
  TempDir dir;
  struct Case {
    const char *name;
    std::string bytes;
    PixelFormat fmt;
  } cases[] = {
      {"picture.bmp", small_bmp(), BGR},
      {"picture.jpg", small_jpeg(dir), RGB},
      {"picture.png", small_png(), RGB},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image from_stream;
    Memory io(c.bytes.data(), unsigned(c.bytes.size()));
    from_stream.load_io(io);
    EXPECT_EQ(c.fmt, from_stream.get_format());
    EXPECT_NE(nullptr, from_stream.get_pixels());

    write_file(dir.file(c.name), c.bytes);
    Image from_file;
    from_file.load_file(dir.file(c.name));
    EXPECT_EQ(from_stream.get_width(), from_file.get_width());
    EXPECT_EQ(from_stream.get_height(), from_file.get_height());
    EXPECT_EQ(top_down_rows(from_stream), top_down_rows(from_file));
  }
}

TEST(ImageRegistry, UnknownDataIsShownInHexadecimal) {
  TempDir dir;
  struct Case {
    const char *name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"gif", std::string("GIF89a\x20\x01rest of the file", 22), "47 49 46 38 39 61 20 01"},
      {"short", "\x01\xAB", "01 AB"},
      {"empty", "", ""},
      {"jpeg-like", std::string("\xFF\xD8\xFE\x00", 4), "FF D8 FE 00"},
      // Padded with zeros, the start of a PNG signature is no PNG signature.
      {"png-start", "\x89PNG", "89 50 4E 47"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Memory io(c.bytes.data(), unsigned(c.bytes.size()));
    EXPECT_EQ(c.message, message_of<unsupported_image_format>([&] { ImageLoader::open_io(io); }));
    EXPECT_EQ(0, io.tell());

    std::string file = dir.file(c.name);
    write_file(file, c.bytes);
    Image image;
    EXPECT_EQ(file + ": " + c.message,
              message_of<unsupported_image_format>([&] { image.load_file(file); }));
  }
}

TEST(ImageRegistry, WithoutKindsNothingLoads) {
  // The registry is emptied for the test and refilled before any assertion
  // can end it.
  auto &registry = const_cast<ImageLoader::Registry &>(ImageLoader::get_registry());
  ImageLoader::Registry saved;
  saved.swap(registry);
  std::string png = small_png();
  Memory io(png.data(), unsigned(png.size()));
  std::string direct = message_of<unsupported_image_format>([&] { ImageLoader::open_io(io); });
  TempDir dir;
  write_file(dir.file("a.png"), png);
  std::string through_file =
      message_of<unsupported_image_format>([&] { ImageLoader::open_file(dir.file("a.png")); });
  saved.swap(registry);

  EXPECT_EQ("no loaders", direct);
  EXPECT_EQ(dir.file("a.png") + ": no loaders", through_file);
}

TEST(ImageRegistry, FileErrorsPassUnchanged) {
  TempDir dir;
  Image image;
  EXPECT_THROW(image.load_file(dir.file("missing.png")), Kvt::IO::file_not_found);
  // Errors of a loader carry no file name.
  write_file(dir.file("bm"), "BM");
  EXPECT_EQ("premature end of file",
            message_of<bad_image_data>([&] { image.load_file(dir.file("bm")); }));
}

TEST(ImageRegistry, TwoBytesBMAreABitmapThatEndsEarly) {
  std::string bm = "BM";
  Memory io(bm.data(), 2);
  std::unique_ptr<ImageLoader> loader(ImageLoader::open_io(io));
  EXPECT_EQ(0, io.tell());
  Image image;
  EXPECT_EQ("premature end of file", message_of<bad_image_data>([&] { image.load(*loader); }));
}

TEST(ImageRegistry, TheStreamIsBackAtItsStartOnEveryPath) {
  std::string png = small_png();
  std::string gif = "GIF89a";
  {
    // Loaders decode from the start of the data, so the kind is chosen by
    // the first bytes too, wherever the stream stood.
    Memory io(png.data(), unsigned(png.size()));
    io.seek(5, Kvt::IO::FROM_START);
    std::unique_ptr<ImageLoader> loader(ImageLoader::open_io(io));
    EXPECT_EQ(0, io.tell());
  }
  {
    Memory io(gif.data(), unsigned(gif.size()));
    EXPECT_THROW(ImageLoader::open_io(io), unsupported_image_format);
    EXPECT_EQ(0, io.tell());
  }
  {
    // The read itself fails: its error is the one reported.
    FailingStream<std::runtime_error> io(png, 4, std::runtime_error("disk on fire"));
    io.seek(3, Kvt::IO::FROM_START);
    EXPECT_EQ("disk on fire", message_of<std::runtime_error>([&] { ImageLoader::open_io(io); }));
    EXPECT_EQ(0, io.tell());
  }
}

TEST(Image, ALoadReplacesThePictureHeldBefore) {
  std::string png = small_png();
  std::string gif = "GIF89a";
  Image image;
  Memory io(png.data(), unsigned(png.size()));
  image.load_io(io);
  ASSERT_EQ(3u, image.get_width());

  std::string bmp = small_bmp().substr(0, 60); // header, then the pixels end early
  Memory broken(bmp.data(), unsigned(bmp.size()));
  EXPECT_THROW(image.load_io(broken), bad_image_data);
  // The failed load's size with its own (unfilled) pixel array, or nothing:
  // never the old pixels under a new size.
  EXPECT_EQ(BGR, image.get_format());
  EXPECT_EQ(12u, image.get_stride());

  Memory unknown(gif.data(), unsigned(gif.size()));
  EXPECT_THROW(image.load_io(unknown), unsupported_image_format);
  EXPECT_EQ(12u, image.get_stride()); // nothing was loaded
}
