/*
 * Checks the Format helpers against a table: each of the four layouts built from a sample size and
 * channel count maps back to the same sample size, channel count and unit size, and has a fixed
 * numeric value. Sizes or channel counts outside 1 to 2, and values outside the four, raise
 * std::invalid_argument whose message names the function that refused them.
 */
#include "al/format.h"
#include "tests/common/messageof.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Kvt::AL;

namespace {

using KvtTest::message_of;

} // namespace

TEST(Format, TableOfTheFourLayouts)
{
  struct Case {
    unsigned sample_size, channels;
    Format format;
    // The bytes of one sample frame, sample size times channels: STEREO16 is 2 × 2 = 4.
    unsigned unit;
  } cases[] = {
      {1, 1, MONO8, 1}, {2, 1, MONO16, 2}, {1, 2, STEREO8, 2}, {2, 2, STEREO16, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(c.format, create_format(c.sample_size, c.channels));
    EXPECT_EQ(c.sample_size, get_sample_size(c.format));
    EXPECT_EQ(c.channels, get_n_channels(c.format));
    EXPECT_EQ(c.unit, get_unit_size(c.format));
  }
  // The four run consecutively from 0x1100, mono before stereo, 8-bit before 16-bit.
  EXPECT_EQ(0x1100, MONO8);
  EXPECT_EQ(0x1101, MONO16);
  EXPECT_EQ(0x1102, STEREO8);
  EXPECT_EQ(0x1103, STEREO16);
}

TEST(Format, RefusedPairsAndValues)
{
  // Each pair has at least one member outside 1 to 2.
  struct Case {
    unsigned sample_size, channels;
  } pairs[] = {{16, 2}, {2, 3}, {0, 1}, {1, 0}, {3, 1}, {2, 16}};
  for (const Case &c : pairs)
    EXPECT_EQ("create_format", message_of<std::invalid_argument>([&] { create_format(c.sample_size, c.channels); }))
        << c.sample_size << ", " << c.channels;

  // Values just below and just above the four, zero, and a negative one.
  for (int value : {0x10FF, 0x1104, 0, -1}) {
    Format f = static_cast<Format>(value);
    SCOPED_TRACE(value);
    EXPECT_EQ("get_sample_size", message_of<std::invalid_argument>([&] { get_sample_size(f); }));
    EXPECT_EQ("get_n_channels", message_of<std::invalid_argument>([&] { get_n_channels(f); }));
    // The unit size asks for the sample size first.
    EXPECT_EQ("get_sample_size", message_of<std::invalid_argument>([&] { get_unit_size(f); }));
  }
}
