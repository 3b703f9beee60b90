// The MP3 decoder over streams with bytes lost in the middle: the frames
// they held play as silence, as many as can be told, so that the music
// after the damage keeps its time; seeks across the damage equal the
// continuous decoding.

#include "al/mp3decoder.h"
#include "mp3streams.h"

#include <gtest/gtest.h>

#include <random>

using namespace Kvt;
using namespace Kvt::AL;
using namespace Mp3Streams;

namespace {

std::string zeroed(std::string data, std::size_t from, std::size_t count)
{
  std::fill(data.begin() + from, data.begin() + from + count, '\0');
  return data;
}

// The damaged stream's length against the clean one's, in frames (which
// is where the music after the damage stands against its true time), once
// its last samples are found to be those of the clean decoding.
long long frames_off(const Stream &clean, const std::string &damaged, const std::string &name, bool decode)
{
  Opened o(damaged);
  long long total;
  if (decode) {
    total = decode_all(*o.decoder, 4000).size() / clean.unit;
  } else {
    total = o.decoder->get_size() / clean.unit;
  }
  const long long clean_total = clean.pcm.size() / clean.unit;
  const long long tail = 2000;
  const std::string end = read_from(*o.decoder, clean.unit, total - tail, tail);
  EXPECT_TRUE(end == clean.pcm.substr((clean_total - tail) * clean.unit)) << name << ": the music's end";
  const long long off = total - clean_total;
  EXPECT_EQ(0, off % 1152) << name;
  return off / 1152;
}

struct Sweep {
  unsigned places = 0, within_one = 0, within_two = 0;
  long long worst = 0;
};

// Zeroes the bytes at evenly spread places after the tag frame and the
// first frames, and counts how far from its time the music after it lands.
Sweep sweep(const Stream &clean, std::size_t count, unsigned places, bool decode, const std::string &suffix = "")
{
  const std::size_t first = walk_frames(clean.data).at(2).offset;
  Sweep s;
  for (unsigned k = 0; k < places; ++k) {
    const std::size_t from = first + std::size_t((clean.data.size() - first - count - 3000) * (k + 0.5) / places);
    const std::string name = std::to_string(count) + " bytes at " + std::to_string(from);
    const long long off = frames_off(clean, zeroed(clean.data, from, count) + suffix, name, decode);
    ++s.places;
    s.within_one += std::abs(off) <= 1;
    s.within_two += std::abs(off) <= 2;
    s.worst = std::max(s.worst, std::abs(off));
  }
  return s;
}

} // namespace

// A variable-rate stream whose tag frame counts its frames and bytes, with
// zeros over 3000 and 12000 bytes at 80 places: the frames lost are those
// the tag counts and the headers don't, and the music after the damage
// lands at its time. The music's pieces of silence, tones and noise make
// frames of 104 to 1044 bytes.
TEST(Mp3DecoderDamage, LostFramesOfAVariableRateStreamKeepTheTime)
{
  const Stream &vbr = stream("-V 2", 2, 10.0);
  for (std::size_t count : {3000u, 12000u}) {
    SCOPED_TRACE(count);
    const Sweep s = sweep(vbr, count, 80, false);
    EXPECT_GE(s.within_one, 72u);
    EXPECT_EQ(80u, s.within_two);
    EXPECT_EQ(80u, s.within_one) << "worst " << s.worst;
  }
  // Two stretches of damage: what they lost together is known, and each
  // gets its share.
  const std::vector<FrameAt> frames = walk_frames(vbr.data);
  const std::string twice = zeroed(zeroed(vbr.data, frames.at(100).offset + 7, 5000), frames.at(250).offset + 3, 3000);
  EXPECT_EQ(0, frames_off(vbr, twice, "twice", false));
}

// Without a count the tag frame trusts (the stream no longer has the bytes
// it declares), the frames lost in a variable-rate stream are estimated:
// where the frames on both sides are alike, from their sizes and the bytes
// lost, held within the time the tag frame's table of times allows; where
// they differ, from the table read between its hundredths. Each estimate is
// within a few hundredths of the stream's time (a hundredth is 3.84 frames
// here), most within two frames: a gap in quiet music is not taken for
// tens of quiet frames, nor a variable-rate stream for a constant-rate one
// where the frames on both sides of a gap agree.
TEST(Mp3DecoderDamage, TheTableOfTimesBoundsTheEstimate)
{
  const Stream &vbr = stream("-V 2", 2, 10.0);
  const std::vector<FrameAt> frames = walk_frames(vbr.data);
  const double hundredth = double(frames.size() - 1) / 100;
  for (std::size_t count : {3000u, 12000u}) {
    SCOPED_TRACE(count);
    // One byte more than declared.
    const Sweep s = sweep(vbr, count, 80, false, std::string(1, '\0'));
    EXPECT_LE(double(s.worst), 3 * hundredth + 1);
    EXPECT_GE(s.within_one, 48u) << "within two " << s.within_two << ", worst " << s.worst;
    EXPECT_GE(s.within_two, 60u) << "within one " << s.within_one << ", worst " << s.worst;
  }

  // Silence, a burst of noise, silence: zeros over the whole burst leave
  // frames of silence of one size on both sides, but the bytes lost held
  // few large frames.
  std::vector<int16_t> samples(std::size_t(44100 * 4.3) * 2, 0);
  std::mt19937 random(5);
  for (std::size_t i = 2 * 44100 * 2; i < std::size_t(2.3 * 44100) * 2; ++i)
    samples[i] = int16_t(std::uniform_int_distribution<int>(-20000, 20000)(random));
  Stream burst;
  burst.data = SoundFiles::read_file(SoundFiles::lame("burst", SoundFiles::write_wav("burst", 44100, 2, samples), "-V 2"));
  Opened o(burst.data);
  burst.unit = 4;
  burst.pcm = decode_all(*o.decoder, 4000);
  const std::vector<FrameAt> burst_frames = walk_frames(burst.data);
  std::size_t first = 0, last = 0;
  for (std::size_t i = 1; i < burst_frames.size(); ++i) {
    if (burst_frames[i].size > 300) {
      first = first ? first : i;
      last = i;
    }
  }
  ASSERT_GT(last, first + 5);
  const std::size_t from = burst_frames.at(first - 2).offset + 10, to = burst_frames.at(last + 2).offset + 2;
  const double burst_hundredth = double(burst_frames.size() - 1) / 100;
  for (const std::string &suffix : {std::string(), std::string(1, '\0')}) {
    const long long off = frames_off(burst, zeroed(burst.data, from, to - from) + suffix, "burst", false);
    EXPECT_LE(double(std::abs(off)), suffix.empty() ? 0 : 3 * burst_hundredth + 1) << suffix.size();
  }
}

// A steady variable-rate stream without a tag frame: the sizes of the
// frames around the damage tell what it held.
TEST(Mp3DecoderDamage, NeighbouringFramesTellWhatASteadyStreamLost)
{
  const std::string wav = SoundFiles::path("pink.wav");
  SoundFiles::run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 10 pinknoise vol 0.5");
  const std::string file = SoundFiles::lame("pink", wav, "-t -V 2");
  Stream pink;
  pink.data = SoundFiles::read_file(file);
  Opened o(pink.data);
  pink.unit = 4;
  pink.pcm = decode_all(*o.decoder, 4000);
  for (std::size_t count : {3000u, 12000u}) {
    SCOPED_TRACE(count);
    const Sweep s = sweep(pink, count, 40, true);
    EXPECT_GE(s.within_one, 36u) << "worst " << s.worst;
  }
}

// In a constant-rate stream the bytes lost tell the frames lost: rounded,
// not cut down, whatever the share of frames with a padding byte.
TEST(Mp3DecoderDamage, LostConstantRateFramesAreCountedExactly)
{
  for (const char *options : {"-t --cbr -b 128", "-t --cbr -b 96 --resample 22.05"}) {
    SCOPED_TRACE(options);
    const Stream &cbr = stream(options);
    const Sweep s = sweep(cbr, 3000, 30, true);
    EXPECT_EQ(0, s.worst);
  }
}

// Breaks the continuous decoding must start afresh at, as a seek there
// does: a frame of another sample rate put between two frames (the frames
// on both sides lose nothing of their bit reservoir, but the continuous
// decoding has to lose it as a seek to the frame after it would), and
// zeros over a stream without a reservoir (whose frames a seek starts at
// with no frame before, past the silence of the frames lost). Seeks
// across the break and into the silence equal the continuous decoding.
TEST(Mp3DecoderDamage, SeeksAcrossABreakEqualTheContinuousDecoding)
{
  // A 48 kHz frame of 96 bytes that takes all of the 511 bytes a reservoir
  // holds: libmad keeps as many bytes of the frames before it for the frame
  // after it, which would decode as if nothing stood between them.
  std::string foreign("\xFF\xFB\x14\x44\xFF\x80", 6);
  foreign.resize(96, '\0');
  const struct {
    const char *name;
    const char *options;
    bool insert;
  } cases[] = {
      {"frame of another rate", "-V 2", true},
      {"frame of another rate, constant rate", "--cbr -b 160", true},
      {"zeros, no reservoir", "--nores --cbr -b 128", false},
      {"zeros, no reservoir, variable rate", "--nores -V 3", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Stream &clean = stream(c.options);
    const std::vector<FrameAt> frames = walk_frames(clean.data);
    // A frame from the middle on that takes bytes from the frames before.
    std::size_t index = frames.size() / 2;
    auto reservoir = [&](std::size_t i) {
      const unsigned char *side_info = reinterpret_cast<const unsigned char *>(clean.data.data()) + frames[i].offset + 4;
      return (unsigned(side_info[0]) << 1) | (side_info[1] >> 7);
    };
    while (c.insert && index + 10 < frames.size() && reservoir(index) < 50)
      ++index;
    const std::size_t at = frames.at(index).offset;
    Stream broken;
    broken.unit = clean.unit;
    broken.data = c.insert ? clean.data.substr(0, at) + foreign + clean.data.substr(at) : zeroed(clean.data, at + 10, 3000);
    Opened o(broken.data);
    broken.pcm = decode_all(*o.decoder, 4000);
    const long long total = clean.pcm.size() / clean.unit;
    const long long middle = (index - 1) * 1152LL - 576 - 529;
    if (c.insert) {
      // Nothing is lost: the music keeps its time and its length, and
      // after the frames that lost their reservoir it is as it was.
      ASSERT_EQ(clean.pcm.size(), broken.pcm.size());
      const long long after = middle + 4 * 1152;
      EXPECT_TRUE(broken.pcm.substr(after * clean.unit) == clean.pcm.substr(after * clean.unit));
      EXPECT_TRUE(broken.pcm.substr(0, (middle - 1152) * clean.unit) ==
                  clean.pcm.substr(0, (middle - 1152) * clean.unit));
    }
    std::vector<long long> positions;
    for (long long p = middle - 3 * 1152; p < middle + 12 * 1152 && p < total; p += 1152 / 5)
      positions.push_back(p);
    EXPECT_EQ(0u, check_seeks(broken, positions, 3 * 1152));
  }
}
