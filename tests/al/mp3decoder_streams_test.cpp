// The MP3 decoder over streams that lame makes at test time, against
// mpg123's gapless decoding and against its own continuous decoding: tag
// frames of other encoders and of streams with check words, frame counts
// that the stream doesn't agree with, seeks at every rate lame writes, and
// damage in the middle of a stream.

#include "al/mp3decoder.h"
#include "al/sounddecoder.h"
#include "mp3streams.h"

#include <gtest/gtest.h>

#include <random>

using namespace Kvt;
using namespace Kvt::AL;
using namespace Mp3Streams;

namespace {

// The encoder's name written as ffmpeg writes it, the CRC made right again.
std::string as_ffmpeg_wrote_it(std::string data)
{
  const SoundFiles::TagFrame t = SoundFiles::find_tag_frame(data);
  EXPECT_NE(std::string::npos, t.extension);
  if (t.extension == std::string::npos)
    return data;
  EXPECT_EQ("LAME", data.substr(t.extension, 4));
  data.replace(t.extension, 9, "Lavc60.31");
  SoundFiles::fix_tag_crc(data, t);
  return data;
}

// The frame count of a tag frame, which doesn't count itself.
uint32_t tag_frames(const std::string &data, const SoundFiles::TagFrame &t)
{
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v = (v << 8) | uint8_t(data[t.tag + 8 + i]);
  return v;
}

} // namespace

// ffmpeg writes LAME's extension under its own name; LAME with -p puts the
// tag where it would be without the check word. Either way the tag frame is
// passed over and the encoder's delay and padding are cut, as mpg123 does.
TEST(Mp3DecoderStreams, OtherEncodersAndCheckWordsAreTrimmedAsMpg123Does)
{
  const struct {
    const char *name;
    const char *options;
    unsigned channels;
    bool ffmpeg;
  } cases[] = {
      {"ffmpeg_vbr", "-V 2", 2, true},
      {"ffmpeg_mpeg2_mono", "--cbr -b 64 -m m --resample 22.05", 1, true},
      {"checked_vbr", "-p -V 2", 2, false},
      {"checked_mpeg1_mono", "-p --cbr -b 96 -m m", 1, false},
      {"checked_mpeg2", "-p -V 4 --resample 24", 2, false},
      {"checked_mpeg2_mono", "-p -m m --cbr -b 40 --resample 16", 1, false},
      {"checked_ffmpeg", "-p -V 5", 2, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Stream &lame = stream(c.options, c.channels);
    const std::string data = c.ffmpeg ? as_ffmpeg_wrote_it(lame.data) : lame.data;
    const Changed ours = decode_changed(std::string(c.name) + "_as_given", data);
    const std::string theirs = SoundFiles::mpg123_raw(ours.file);
    ASSERT_GT(theirs.size(), 0u);
    EXPECT_EQ(theirs.size(), ours.pcm.size());
    EXPECT_EQ(theirs.size(), ours.size);
    EXPECT_GE(1, worst_difference(ours.pcm, theirs));
    // Renamed or not, the same music.
    EXPECT_TRUE(ours.pcm == lame.pcm);
    if (std::string(c.options).find("resample") == std::string::npos) {
      EXPECT_EQ(44100u * 3 * lame.unit, ours.pcm.size());
    }
  }

  // A wrong CRC under a name that no encoder of the extension writes: not
  // taken for an extension, so nothing but the tag frame is cut. Under the
  // name of one that does, it is.
  const Stream &vbr = stream("-V 2");
  for (const char *name : {"Xyzzy1.00", "Lavf60.16"}) {
    SCOPED_TRACE(name);
    std::string data = as_ffmpeg_wrote_it(vbr.data);
    const SoundFiles::TagFrame t = SoundFiles::find_tag_frame(data);
    data.replace(t.extension, 9, name);
    SoundFiles::fix_tag_crc(data, t);
    data[t.extension + 35] = char(data[t.extension + 35] ^ 1);
    const Changed garbled = decode_changed(std::string("bad_crc_") + name, data);
    if (name[0] == 'X') {
      EXPECT_EQ(0u, garbled.size);
      EXPECT_EQ(std::size_t(tag_frames(data, t)) * 1152 * 4, garbled.pcm.size());
    } else {
      EXPECT_EQ(vbr.pcm.size(), garbled.size);
      EXPECT_TRUE(garbled.pcm == vbr.pcm);
    }
  }
}

// The stream, not the tag's frame count, tells where the music ends: fewer
// frames declared than there are leave the end playing, more leave no size
// that the stream's bytes can't hold. Either way the padding is cut at the
// stream's real end, and the music is mpg123's decoding of the untouched
// stream. (mpg123 itself, given half the count, plays the same length but
// drops the padding's length where the declared frames end and plays the
// padding at the real end; given more frames than there are, it plays the
// padding.)
TEST(Mp3DecoderStreams, FrameCountsTheStreamDisagreesWith)
{
  const Stream &vbr = stream("-V 2");
  const Opened clean(vbr.data);
  const unsigned clean_size = clean.decoder->get_size();
  ASSERT_EQ(vbr.pcm.size(), clean_size);
  const std::string reference = SoundFiles::mpg123_raw(vbr.file);
  ASSERT_GE(1, worst_difference(vbr.pcm, reference));
  const SoundFiles::TagFrame t = SoundFiles::find_tag_frame(vbr.data);
  ASSERT_NE(std::string::npos, t.extension);
  ASSERT_TRUE(vbr.data[t.tag + 7] & 1) << "no frame count in the tag frame";
  const uint32_t frames = tag_frames(vbr.data, t);

  const struct {
    const char *name;
    uint32_t frames;
    bool as_long_as_mpg123_plays_it;
  } cases[] = {
      {"half", frames / 2, true},
      {"one", 1, false},
      {"hundred_thousand", 100000, false},
      {"beyond_32_bits_of_bytes", 0xFFFFFFFF, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = vbr.data;
    data.replace(t.tag + 8, 4, SoundFiles::big_endian32(c.frames));
    SoundFiles::fix_tag_crc(data, t);
    const Changed ours = decode_changed(std::string("counted_") + c.name, data);
    EXPECT_EQ(clean_size, ours.size);
    EXPECT_TRUE(ours.pcm == vbr.pcm);
    EXPECT_GE(1, worst_difference(ours.pcm, reference));
    if (c.as_long_as_mpg123_plays_it) {
      EXPECT_EQ(SoundFiles::mpg123_raw(ours.file).size(), ours.pcm.size());
    }

    Opened o(data);
    o.decoder->seek(clean_size - 100 * 4);
    EXPECT_TRUE(decode_all(*o.decoder) == vbr.pcm.substr(clean_size - 100 * 4));
  }
}

namespace {

// Where the frames of a stream that lame made begin in its decoded PCM,
// counted from the encoder's delay in the tag frame (none without one).
std::vector<long long> frame_starts(const Stream &s, unsigned samples_per_frame, unsigned count)
{
  long long skip = 0;
  const SoundFiles::TagFrame t = SoundFiles::find_tag_frame(s.data);
  if (t.extension != std::string::npos) {
    const unsigned char *gap = reinterpret_cast<const unsigned char *>(s.data.data()) + t.extension + 21;
    skip = ((static_cast<long long>(gap[0]) << 4) | (gap[1] >> 4)) + Mp3Decoder::SYNTHESIS_DELAY;
  }
  std::vector<long long> starts;
  for (unsigned k = 0; k < count; ++k)
    starts.push_back(static_cast<long long>(k) * samples_per_frame - skip);
  return starts;
}

} // namespace

// A seek gives what the continuous decoding gives from there on, at every
// frame boundary of the first frames and at random places, in variable-rate
// streams at every rate lame writes (where frames of one granule borrow from
// many frames before them) and in free format.
TEST(Mp3DecoderStreams, SeeksGiveTheContinuousDecoding)
{
  const struct {
    const char *name;
    const char *options;
    unsigned channels;
    unsigned samples_per_frame;
  } cases[] = {
      {"seek_mpeg1_vbr", "-V 2", 2, 1152},
      {"seek_mpeg2_16k", "-V 5 --resample 16", 2, 576},
      {"seek_mpeg2_22k", "-V 5 --resample 22.05", 2, 576},
      {"seek_mpeg2_mono_24k", "-V 6 -m m --resample 24", 1, 576},
      {"seek_mpeg25_8k", "-V 5 --resample 8", 2, 576},
      {"seek_mpeg25_11k", "-V 5 --resample 11.025", 2, 576},
      {"seek_free_format", "--freeformat -b 200", 2, 1152},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Stream &s = stream(c.options, c.channels);
    const long long total = s.pcm.size() / s.unit;
    ASSERT_GT(total, 10000);
    std::vector<long long> positions;
    for (long long start : frame_starts(s, c.samples_per_frame, 48))
      for (long long d : {-1, 0, 1})
        positions.push_back(start + d);
    std::mt19937 random(12345);
    for (int i = 0; i < 150; ++i)
      positions.push_back(std::uniform_int_distribution<long long>(0, total - 1)(random));
    positions.push_back(total - 1);
    positions.push_back(total);
    EXPECT_EQ(0u, check_seeks(s, positions, 2 * c.samples_per_frame + 200));
  }
}

// Overwritten bytes in the middle of a stream: the frames there are lost,
// and play as silence, so that what follows stays at its time. In a
// constant-rate stream the bytes lost tell exactly how many frames that
// was; in a variable-rate one the tag frame's table of times tells it
// within a frame or two. A seek anywhere gives what the continuous decoding
// gives, at the damage too.
TEST(Mp3DecoderStreams, DamageKeepsTheTimeThatFollows)
{
  const struct {
    const char *name;
    const char *options;
    double at;
    bool zeros;
    // Frames by which the length may differ from the undamaged stream's;
    // -1 where only the seeks are checked.
    int frames_off;
  } cases[] = {
      {"damaged_cbr_noise", "--cbr -b 128", 0.5, false, 0},
      {"damaged_cbr_zeros", "--cbr -b 128", 0.5, true, 0},
      {"damaged_cbr_untagged", "-t --cbr -b 128", 0.3, false, 0},
      {"damaged_vbr_early", "-V 2", 0.3, false, 2},
      {"damaged_vbr_middle", "-V 2", 0.5, false, 2},
      {"damaged_vbr_late", "-V 2", 0.7, true, 2},
      // No table of times: the mean frame length so far has to do.
      {"damaged_vbr_untagged", "-t -V 2", 0.5, false, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Stream &clean = stream(c.options);
    const std::size_t from = std::size_t(clean.data.size() * c.at), count = 3000;
    unsigned size = 0;
    const Stream damaged = with_damage(clean, from, count, c.zeros, 99, size);
    const long long total = clean.pcm.size() / clean.unit;
    if (c.frames_off >= 0) {
      EXPECT_NEAR(double(clean.pcm.size()), double(damaged.pcm.size()), c.frames_off * 1152.0 * clean.unit);
      if (size) {
        EXPECT_EQ(damaged.pcm.size(), size);
      }
    }
    const long long bytes = static_cast<long long>(damaged.data.size());
    const long long middle = static_cast<long long>(from) * total / bytes;
    if (!c.frames_off) {
      // Frames whose data lies after the damage, with one more for the
      // overlap, are decoded as they were.
      const long long after = static_cast<long long>(from + count + 600) * total / bytes + 2 * 1152;
      EXPECT_TRUE(damaged.pcm.substr(after * clean.unit) == clean.pcm.substr(after * clean.unit));
      const long long before = middle - 3 * 1152;
      EXPECT_TRUE(damaged.pcm.substr(0, before * clean.unit) == clean.pcm.substr(0, before * clean.unit));
    }
    std::vector<long long> positions;
    for (long long p = middle - 3 * 1152; p < middle + 8 * 1152; p += 1152 / 3)
      positions.push_back(p);
    std::mt19937 places(4321);
    for (int i = 0; i < 40; ++i)
      positions.push_back(std::uniform_int_distribution<long long>(0, total - 1)(places));
    positions.push_back(total - 10);
    EXPECT_EQ(0u, check_seeks(damaged, positions, 3 * 1152));
  }
}
