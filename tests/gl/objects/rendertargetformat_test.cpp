// Render target formats as comma chains: sizes, kinds and the limits, without a GL context.

#include "gl/objects/rendertarget.h"
#include "gl/platform/except.h"

#include "core/lexicalconverter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Kvt::GL;

// Widens each RenderOutput of the format, in iteration order, to unsigned, so a whole chain
// compares with EXPECT_EQ against a vector literal and prints as numbers when a check fails.
std::vector<unsigned> bytes(const RenderTargetFormat &f) {
  std::vector<unsigned> out;
  for (RenderOutput o : f)
    out.push_back(o);
  return out;
}

// A pixel format placed after an output rewrites that output's byte. RENDER_COLOR followed by
// RGB16F reads back as 0x0A, and RENDER_DEPTH followed by DEPTH_COMPONENT16 reads back as 0xC4.
// Outputs built from raw bytes such as 0x53 and 0xF3 are sized as well.
TEST(RenderTargetFormat, PixelFormatsSizeTheLastOutput) {
  struct Case {
    RenderOutput output;
    PixelFormat format;
    unsigned want;
  } cases[] = {{RENDER_COLOR, RGB16F, 0x0A}, {RENDER_COLOR, RGBA, 0x03},   {RENDER_COLOR, RGB, 0x02},
               {RENDER_COLOR, RGBA8, 0x07},  {RENDER_COLOR, RG32F, 0x0D},  {RENDER_COLOR, RED, 0x00},
               {RenderOutput(0x53), R16F, 0x58}, {RENDER_DEPTH, DEPTH_COMPONENT16, 0xC4},
               {RENDER_DEPTH, DEPTH_COMPONENT24, 0xC8}, {RENDER_DEPTH, DEPTH_COMPONENT32F, 0xCC},
               {RENDER_DEPTH, DEPTH_COMPONENT, 0xC0}, {RenderOutput(0xF3), DEPTH_COMPONENT32, 0xFC}};
  for (const Case &c : cases) {
    // The parentheses make the comma the overloaded operator; without them it would separate
    // declarators and declare a second variable.
    RenderTargetFormat f = (RenderTargetFormat(c.output), c.format);
    EXPECT_EQ(bytes(f), std::vector<unsigned>({c.want})) << std::hex << unsigned(c.output) << " " << c.format;
  }
  // Only the last output changes, in a copy.
  RenderTargetFormat two = (RenderTargetFormat(RENDER_COLOR), RENDER_DEPTH);
  RenderTargetFormat sized = (two, DEPTH_COMPONENT16);
  EXPECT_EQ(bytes(two), std::vector<unsigned>({0x03, 0xCC}));
  EXPECT_EQ(bytes(sized), std::vector<unsigned>({0x03, 0xC4}));
}

// Refused pairs of output and format throw std::invalid_argument. A format applied to an empty
// chain throws invalid_operation. A chain takes seven outputs but not an eighth.
TEST(RenderTargetFormat, UnsuitableFormatsAndLimits) {
  struct Case {
    RenderOutput output;
    PixelFormat format;
  } refused[] = {{RENDER_DEPTH, RGBA8}, {RENDER_COLOR, SRGB8_ALPHA8}, {RENDER_COLOR, DEPTH_COMPONENT24},
                 {RENDER_COLOR, LUMINANCE}, {RENDER_COLOR, BGRA}, {RENDER_DEPTH, RED}};
  for (const Case &c : refused) {
    try {
      RenderTargetFormat f = (RenderTargetFormat(c.output), c.format);
      // Reached only when no exception was thrown; printing f.size() also keeps f in use.
      ADD_FAILURE() << f.size() << std::hex << c.format << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()), "RenderTargetformat::operator,");
    }
  }
  try {
    RenderTargetFormat f = (RenderTargetFormat(), RGBA);
    ADD_FAILURE() << f.size() << "a format sized nothing";
  } catch (const invalid_operation &e) {
    EXPECT_EQ(std::string(e.what()), "RenderTargetFormat::operator,");
  }
  RenderTargetFormat seven;
  for (unsigned i = 0; i < 7; ++i)
    seven = (seven, RenderOutput(i << 4 | 3));
  EXPECT_EQ(seven.size(), 7u);
  try {
    // The eighth append is refused even though it is a depth output.
    RenderTargetFormat f = (seven, RENDER_DEPTH);
    ADD_FAILURE() << f.size() << "an eighth output";
  } catch (const invalid_operation &e) {
    EXPECT_EQ(std::string(e.what()), "RenderTargetFormat::operator,");
  }
}

TEST(RenderTargetFormat, IndexComparesKinds) {
  // Outputs and formats can alternate in one chain: RGB16F sizes the colour output before
  // RENDER_DEPTH is appended.
  RenderTargetFormat f = (RenderTargetFormat(RENDER_COLOR), RGB16F, RENDER_DEPTH);
  EXPECT_EQ(bytes(f), std::vector<unsigned>({0x0A, 0xCC}));
  EXPECT_EQ(f.index(RENDER_COLOR), 0);
  // Lookup matches outputs by kind, not by exact byte: 0x00 finds the stored 0x0A and 0xC0 finds
  // 0xCC. 0x13 finds nothing, and neither does any query on an empty chain.
  EXPECT_EQ(f.index(RenderOutput(0x00)), 0);
  EXPECT_EQ(f.index(RENDER_DEPTH), 1);
  EXPECT_EQ(f.index(RenderOutput(0xC0)), 1);
  EXPECT_EQ(f.index(RenderOutput(0x13)), -1);
  EXPECT_EQ(RenderTargetFormat().index(RENDER_COLOR), -1);
  EXPECT_TRUE(RenderTargetFormat().empty());
  // Printed as a hex byte with two lowercase digits.
  EXPECT_EQ(Kvt::lexical_cast<std::string>(RenderOutput(0x0A)), "RenderOutput(0x0a)");
}

// This reverses the sizing in the first test: 0x0A maps back to RGB16F and 0xC4 to
// DEPTH_COMPONENT16, while the bare 0x03, 0x00 and 0xC0 give RGBA, RED and DEPTH_COMPONENT.
TEST(RenderTargetFormat, OutputPixelFormats) {
  struct Case {
    unsigned output;
    PixelFormat want;
  } cases[] = {{0x03, RGBA}, {0x07, RGBA8}, {0x0A, RGB16F}, {0x0F, RGBA32F}, {0x00, RED}, {0x05, RG8},
               {0x1B, RGBA16F}, {0xC0, DEPTH_COMPONENT}, {0xC4, DEPTH_COMPONENT16}, {0xC8, DEPTH_COMPONENT24}};
  for (const Case &c : cases)
    EXPECT_EQ(get_output_pixelformat(RenderOutput(c.output)), c.want) << std::hex << c.output;
}

} // namespace
