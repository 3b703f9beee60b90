// The magazine's pages, the palettes and the twister's strip as pagegen made
// them for the build.

#include "graphics/image.h"
#include "tests/tools/helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace ToolTest;
using Kvt::DataFile::Statement;

namespace {

const std::string SHOW = KVT_SHOW_DATA_DIR;

// Concatenates each argument's one-letter signature in order, so a statement with a symbol then an
// integer gives "ei"; comparing the whole string pins both the count and the kinds of arguments.
std::string signature(const Statement &st) {
  std::string s;
  for (const auto &a : st.args)
    s += a.signature;
  return s;
}

// Copies stride times height bytes, so any padding at the end of each row is part of what gets
// hashed.
std::string pixels(const Kvt::Graphics::Image &img) {
  return std::string(img.get_pixels(), std::size_t(img.get_stride()) * img.get_height());
}

// All 88 pages decode with the engine's loader at the page's proportions,
// no two alike, each with ink on paper: dark text over a light ground.
TEST(PagegenPages, DecodeAtPageSizeAllDifferent) {
  // Two pages with identical bytes hash alike and collapse into one entry, so 88 entries after the
  // loop means all 88 differ.
  std::set<std::size_t> hashes;
  for (int n = 1; n <= 88; ++n) {
    SCOPED_TRACE("page_" + std::to_string(n) + ".jpg");
    Kvt::Graphics::Image img;
    img.load_file(SHOW + "/page_" + std::to_string(n) + ".jpg");
    ASSERT_EQ(512u, img.get_width());
    ASSERT_EQ(724u, img.get_height());
    ASSERT_EQ(Kvt::Graphics::RGB, img.get_format());
    hashes.insert(std::hash<std::string>()(pixels(img)));
    // The bottom text line of the body lies above the folio rule; count
    // dark and light pixels in the body's lower half.
    unsigned dark = 0, light = 0;
    // A pixel counts as ink when its three channels sum below 200 and as paper above 660; anything
    // between is neither.
    for (unsigned y = 80; y < 300; ++y)
      for (unsigned x = 32; x < 480; ++x) {
        // Row y starts at y times the stride, and each RGB pixel takes 3 bytes.
        const unsigned char *p = reinterpret_cast<const unsigned char *>(img.get_pixels()) + y * img.get_stride() + x * 3;
        unsigned v = p[0] + p[1] + p[2];
        if (v < 200)
          ++dark;
        else if (v > 660)
          ++light;
      }
    EXPECT_GT(dark, 2000u) << "no text";
    EXPECT_GT(light, 20000u) << "no paper";
  }
  EXPECT_EQ(88u, hashes.size());
  // Pages are numbered from 1 through 88 exactly, with nothing on either side of that range.
  EXPECT_FALSE(exists(SHOW + "/page_89.jpg"));
  EXPECT_FALSE(exists(SHOW + "/page_0.jpg"));
}

// RGB storage of 256 texels and exactly their 768 bytes; black to white
// through warm or cold colours.
TEST(PagegenPalettes, RgbStorageWithRawData) {
  for (const char *name : {"hot_palette.tex1d", "cold_palette.tex1d"}) {
    SCOPED_TRACE(name);
    std::string raw;
    bool storage = false;
    // Statements come in file order, which is what lets the raw_data branch check that storage
    // came first.
    for (const Statement &st : parse(SHOW + "/" + name)) {
      std::string sig = signature(st);
      if (st.keyword == "storage") {
        ASSERT_EQ("ei", sig);
        EXPECT_EQ("RGB", st.args[0].value.value<Kvt::DataFile::Symbol>().name);
        EXPECT_EQ(256, st.args[1].value.value<long long>());
        storage = true;
      } else if (st.keyword == "raw_data") {
        ASSERT_EQ("s", sig);
        EXPECT_TRUE(storage) << "raw_data before storage";
        raw = st.args[0].value.value<std::string>();
      } else if (st.keyword == "filter" || st.keyword == "wrap") {
        ASSERT_EQ("e", sig);
        std::string v = st.args[0].value.value<Kvt::DataFile::Symbol>().name;
        EXPECT_TRUE(v == "LINEAR" || v == "CLAMP_TO_EDGE") << v;
      } else {
        ADD_FAILURE() << "unexpected statement " << st.keyword;
      }
    }
    ASSERT_EQ(768u, raw.size());
    // Casting to unsigned char keeps bytes above 127 from turning negative when three channels are
    // summed.
    auto at = [&](int i, int c) { return static_cast<unsigned char>(raw[i * 3 + c]); };
    // Black is a channel sum of 0 and white is 765 (3 × 255); the loop below requires the sum
    // never to fall between neighbouring texels.
    EXPECT_EQ(0, at(0, 0) + at(0, 1) + at(0, 2));
    EXPECT_EQ(765, at(255, 0) + at(255, 1) + at(255, 2));
    for (int i = 1; i < 256; ++i)
      EXPECT_GE(at(i, 0) + at(i, 1) + at(i, 2), at(i - 1, 0) + at(i - 1, 1) + at(i - 1, 2)) << i;
    bool hot = std::string(name) == "hot_palette.tex1d";
    // At the middle texel 128 the hot palette must have more red than blue, and the cold palette
    // more blue than red.
    EXPECT_GT(hot ? at(128, 0) : at(128, 2), hot ? at(128, 2) : at(128, 0));
  }
}

TEST(PagegenScroller, ItemNamesAGreyStrip) {
  std::string image;
  for (const Statement &st : parse(SHOW + "/scroller.tex2d")) {
    if (st.keyword == "external_image") {
      ASSERT_EQ("s", signature(st));
      image = st.args[0].value.value<std::string>();
    } else {
      EXPECT_TRUE(st.keyword == "filter" || st.keyword == "wrap_s" || st.keyword == "wrap_t") << st.keyword;
      EXPECT_EQ("e", signature(st));
    }
  }
  ASSERT_EQ("scroller.png", image);
  Kvt::Graphics::Image img;
  img.load_file(SHOW + "/" + image);
  EXPECT_EQ(Kvt::Graphics::LUMINANCE, img.get_format());
  EXPECT_EQ(2048u, img.get_width());
  EXPECT_EQ(128u, img.get_height());
  // Text in the middle, empty ends so that the strip repeats without a seam.
  unsigned lit = 0;
  for (unsigned y = 0; y < img.get_height(); ++y)
    for (unsigned x = 0; x < img.get_width(); ++x) {
      unsigned char v = static_cast<unsigned char>(img.get_pixels()[y * img.get_stride() + x]);
      if (v > 128)
        ++lit;
      // An 8-pixel band at the left and right and a 4-row band at the top and bottom must be fully
      // black, while lit counts pixels above 128 anywhere.
      if (x < 8 || x >= img.get_width() - 8 || y < 4 || y >= img.get_height() - 4) {
        EXPECT_EQ(0, v) << x << "," << y;
      }
    }
  EXPECT_GT(lit, 20000u);
}

TEST(PagegenErrors, BadInputNamesTheFileAndWritesNothing) {
  ScratchDir dir;
  // A file that cannot be used gives status 2 and a message naming its path, bad arguments give 1,
  // and --help gives 0.
  RunResult fonts = run({KVT_PAGEGEN, "--pages", "2", "--font-dir", "/nonexistent", "-o", dir.path});
  EXPECT_EQ(2, fonts.status);
  EXPECT_NE(std::string::npos, fonts.output.find("/nonexistent/DejaVuSans.ttf")) << fonts.output;
  RunResult out = run({KVT_PAGEGEN, "--pages", "2", "-o", dir.path + "/missing"});
  EXPECT_EQ(2, out.status);
  EXPECT_NE(std::string::npos, out.output.find(dir.path + "/missing/page_1.jpg")) << out.output;
  // Neither failing run may leave any file behind, not even a partly written page.
  EXPECT_TRUE(list_files(dir.path).empty());
  EXPECT_EQ(1, run({KVT_PAGEGEN, "--pages", "0", "-o", dir.path}).status);
  EXPECT_EQ(1, run({KVT_PAGEGEN}).status);
  RunResult help = run({KVT_PAGEGEN, "--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.output.find("Usage: pagegen"));
}

} // namespace
