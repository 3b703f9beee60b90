/*
 * Tests JpegLoader against files made by cjpeg and compares each decoded Image with djpeg's RGB
 * output for the same file. Those files are then truncated, patched or read through failing
 * streams to reach each error path. encode writes a patterned PNM into a TempDir and runs both
 * tools, so the cjpeg and djpeg commands must be runnable. frame_header finds the SOF marker,
 * whose fields the tests patch at fixed offsets.
 */
#include "graphics/image.h"
#include "graphics/jpegloader.h"
#include "io/memory.h"

#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Kvt::Graphics;
using namespace ImageFixtures;
using Kvt::IO::Memory;

namespace {

Image load(const std::string &bytes) { return load_with<JpegLoader>(bytes); }

template <typename Error>
std::string load_error(const std::string &bytes) {
  return load_error_with<JpegLoader, Error>(bytes);
}

struct Encoded {
  std::string jpeg;
  Pnm reference; // djpeg's RGB output
};

// Encodes a pattern with cjpeg and decodes it with djpeg of the same library.
Encoded encode(const TempDir &dir, unsigned w, unsigned h, unsigned channels,
               const std::string &options) {
  std::string in = dir.file("in.pnm"), jpg = dir.file("out.jpg"), ref = dir.file("ref.ppm");
  write_file(in, pnm_file(w, h, channels, pattern(w, h, channels, w + h)));
  run("cjpeg " + options + " -outfile '" + jpg + "' '" + in + "'");
  // -rgb makes djpeg write RGB even for grey input, which matches the loader's RGB output for the
  // grey case.
  run("djpeg -rgb -pnm -outfile '" + ref + "' '" + jpg + "'");
  return {read_file(jpg), parse_ppm(read_file(ref))};
}

// The position of the first frame header (SOF0 or SOF2) of a file.
std::size_t frame_header(const std::string &jpeg) {
  // Starts after the 2-byte start-of-image marker and returns the offset of the 0xFF byte. Fields
  // then follow at fixed offsets: precision at +4, height at +5, width at +7, component count at
  // +9. Only baseline (C0) and progressive (C2) frames are found; with neither, it throws.
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == '\xFF' && (jpeg[i + 1] == '\xC0' || jpeg[i + 1] == '\xC2'))
      return i;
  throw std::runtime_error("no frame header");
}

} // namespace

TEST(JpegLoader, DecodesLikeTheLibrarysOwnTool) {
  TempDir dir;
  struct Case {
    const char *name;
    unsigned width, height, channels;
    std::string options;
  } cases[] = {
      {"colour, 4:2:0", 64, 48, 3, ""},
      {"odd size", 37, 21, 3, "-quality 90"},
      {"height not a multiple of 8", 16, 13, 3, "-sample 1x1"},
      {"grey", 29, 19, 1, "-grayscale"},
      {"progressive", 50, 35, 3, "-progressive"},
      {"restart markers", 70, 33, 3, "-restart 1"},
      // Many fills of the source buffer.
      {"larger than one buffer", 700, 411, 3, "-quality 100 -sample 1x1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Encoded e = encode(dir, c.width, c.height, c.channels, c.options);
    Image image = load(e.jpeg);
    EXPECT_EQ(RGB, image.get_format());
    ASSERT_EQ(e.reference.width, image.get_width());
    ASSERT_EQ(e.reference.height, image.get_height());
    EXPECT_EQ(image.get_width() * 3, image.get_stride());
    EXPECT_TRUE(e.reference.pixels == top_down_rows(image));
    // Memory row 0 is the picture's bottom line.
    std::size_t row = image.get_stride();
    EXPECT_EQ(0, std::memcmp(image.get_pixels(),
                             &e.reference.pixels[(image.get_height() - 1) * row], row));
  }
}

TEST(JpegLoader, TheEndOfTheDataIsNeverPaddedWithMadeUpRows) {
  TempDir dir;
  Encoded e = encode(dir, 40, 30, 3, "");
  // The file must end with the end-of-image marker, so each cut removes real data. A cut of 2
  // drops only the marker, 3 also drops a byte of scan data, and a third of the file cuts deep
  // into it.
  ASSERT_EQ("\xFF\xD9", e.jpeg.substr(e.jpeg.size() - 2));
  for (std::size_t cut : {std::size_t(2), std::size_t(3), e.jpeg.size() / 3}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ("Premature end of input file",
              load_error<bad_image_data>(e.jpeg.substr(0, e.jpeg.size() - cut)));
  }
}

TEST(JpegLoader, LibraryErrorsBecomeBadImageData) {
  TempDir dir;
  Encoded e = encode(dir, 64, 64, 3, "");
  std::string progressive = encode(dir, 64, 64, 3, "-progressive").jpeg;
  std::size_t sof = frame_header(e.jpeg);
  std::string no_components = e.jpeg;
  // Byte +9 of the frame header is the component count; setting it to 0 must give "Empty JPEG
  // image".
  no_components[sof + 9] = 0;
  std::string bad_precision = e.jpeg;
  // Sets the sample precision to 12 instead of 8. For this file the test only requires some
  // non-empty bad_image_data message.
  bad_precision[sof + 4] = 12;
  struct Case {
    const char *name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"truncated in the header", e.jpeg.substr(0, sof + 4), "Premature end of input file"},
      {"truncated in the pixels", e.jpeg.substr(0, e.jpeg.size() - 100),
       "Premature end of input file"},
      {"truncated progressive", progressive.substr(0, progressive.size() / 2),
       "Premature end of input file"},
      // A segment that claims to reach past the end is skipped by seeking.
      {"segment past the end", std::string("\xFF\xD8\xFF\xE1\xFF\xF0rest", 10),
       "Premature end of input file"},
      {"no components", no_components, "Empty JPEG image"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Only the message prefix is compared, so any text the library appends after it does not
    // matter.
    EXPECT_EQ(c.message, load_error<bad_image_data>(c.bytes).substr(0, c.message.size()));
  }
  EXPECT_NE("", load_error<bad_image_data>(bad_precision));
}

TEST(JpegLoader, ProgressiveFilesHaveAtMostFiveHundredScans) {
  TempDir dir;
  Encoded e = encode(dir, 32, 32, 3, "-progressive");
  std::size_t last_scan = e.jpeg.rfind("\xFF\xDA");
  std::size_t end = e.jpeg.size() - 2;
  // The last scan runs from the final start-of-scan marker up to the end-of-image marker.
  // with_scans appends copies of it and then puts the marker back.
  std::string scan = e.jpeg.substr(last_scan, end - last_scan);
  auto with_scans = [&](int extra) {
    std::string bytes = e.jpeg.substr(0, end);
    for (int i = 0; i < extra; ++i)
      bytes += scan;
    return bytes + "\xFF\xD9";
  };
  int scans = 0;
  // Counts start-of-scan markers so the padded files hold exactly MAX_SCANS scans, which must
  // load, and one more, which must fail with "too many scans".
  for (std::size_t at = 0; (at = e.jpeg.find("\xFF\xDA", at)) != std::string::npos; ++at)
    ++scans;
  // Repeating the last refinement changes nothing the decoder can't take.
  Image image = load(with_scans(JpegLoader::MAX_SCANS - scans));
  EXPECT_EQ(32u, image.get_height());
  EXPECT_EQ("too many scans",
            load_error<bad_image_data>(with_scans(JpegLoader::MAX_SCANS - scans + 1)));
}

TEST(JpegLoader, HugeSizesAreRefusedBeforeDecoding) {
  TempDir dir;
  for (const char *options : {"", "-progressive"}) {
    SCOPED_TRACE(options);
    std::string jpeg = encode(dir, 16, 16, 3, options).jpeg;
    std::size_t sof = frame_header(jpeg);
    for (std::size_t at : {sof + 5, sof + 7}) { // height, width
      // Writes 65500 big-endian into both height and width, in baseline and in progressive files.
      // The header alone must cause the refusal.
      jpeg[at] = char(65500 >> 8);
      jpeg[at + 1] = char(65500 & 255);
    }
    EXPECT_EQ("image too large: 65500x65500", load_error<unsupported_image_format>(jpeg));
  }
  // The loader is left ready for another picture.
  std::string jpeg = encode(dir, 16, 16, 3, "").jpeg;
  std::string huge = jpeg;
  std::size_t sof = frame_header(huge);
  // Setting both high bytes to 0xFF makes each size at least 65280; this file only has to throw.
  huge[sof + 5] = huge[sof + 7] = char(0xFF);
  // A huge file is followed by a good one in one stream. After the refusal, seeking to the good
  // file and loading with the same loader must give its 16-row picture.
  std::string both = huge + jpeg;
  Memory io(both.data(), unsigned(both.size()));
  JpegLoader loader(io);
  Image image;
  EXPECT_THROW(image.load(loader), unsupported_image_format);
  io.seek(Kvt::IO::SeekOffset(huge.size()), Kvt::IO::FROM_START);
  image.load(loader);
  EXPECT_EQ(16u, image.get_height());
}

TEST(JpegLoader, StreamFailuresComeOutUnchanged) {
  TempDir dir;
  std::string jpeg = encode(dir, 700, 411, 3, "-quality 100 -sample 1x1").jpeg;
  ASSERT_GT(jpeg.size(), 3 * 65536u);
  // Failing in the first and in a later fill of the source buffer.
  for (std::size_t at : {std::size_t(10), jpeg.size() - 10}) {
    SCOPED_TRACE(at);
    // The stream's own out_of_range, with its message, must reach the caller unchanged, not
    // converted to bad_image_data. This is checked near the start of the file and near its end.
    FailingStream<std::out_of_range> io(jpeg, at, std::out_of_range("disk on fire"));
    JpegLoader loader(io);
    Image image;
    try {
      image.load(loader);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range &e) {
      EXPECT_STREQ("disk on fire", e.what());
    }
  }
}
