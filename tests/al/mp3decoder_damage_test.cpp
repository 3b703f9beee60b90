// The MP3 decoder over streams with bytes lost in the middle: the frames
// they held play as silence, as many as can be told, so that the music
// after the damage keeps its time; seeks across the damage equal the
// continuous decoding.

#include "al/mp3decoder.h"
#include "mp3streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Kvt;
using namespace Kvt::AL;
using namespace Mp3Streams;

namespace {

// A stretch of bytes lost in place: zeros over them.
struct Stretch {
  std::size_t from, count;
};

// A copy of the data with zeros over each stretch, made in one string: g++
// 12 at -O2 takes a string moved out of a call and zeroed again for one of
// the 32 bytes of its own object, and warns of bounds it cannot see.
std::string zeroed(const std::string &data, const std::vector<Stretch> &stretches)
{
  std::string damaged(data);
  for (const Stretch &s : stretches)
    damaged.replace(s.from, s.count, s.count, '\0');
  EXPECT_EQ(data.size(), damaged.size()) << "a stretch past the end";
  return damaged;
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
    const long long off = frames_off(clean, zeroed(clean.data, {{from, count}}) + suffix, name, decode);
    ++s.places;
    s.within_one += std::abs(off) <= 1;
    s.within_two += std::abs(off) <= 2;
    s.worst = std::max(s.worst, std::abs(off));
  }
  return s;
}

// Where the music after each stretch of damage stands against its time,
// in frames early (negative) or late, found by comparing what the damaged
// stream decodes to after the stretch (once the frames that took bytes
// from it are past) and up to the next with the clean decoding; NOT_FOUND
// where it is nowhere within eight frames.
const int NOT_FOUND = 99;

std::vector<int> frames_off_after(const Stream &clean, const std::string &pcm, const std::vector<Stretch> &stretches)
{
  const std::vector<FrameAt> frames = walk_frames(clean.data);
  const long long clean_total = clean.pcm.size() / clean.unit;
  // The first sample of a frame's music: the frame after the tag frame
  // starts the decoding, whose first 576 + 529 samples (the encoder's and
  // the decoder's delays) are cut.
  auto sample_of = [](std::size_t frame) { return (long long)(frame - 1) * 1152 - 576 - 529; };
  auto frame_at = [&](std::size_t offset) {
    std::size_t i = 0;
    while (i + 1 < frames.size() && frames[i + 1].offset <= offset)
      ++i;
    return i;
  };
  std::vector<int> offs;
  for (std::size_t b = 0; b < stretches.size(); ++b) {
    // A frame takes up to 511 bytes from before it, and its music overlaps
    // that of the frame before.
    const long long from = sample_of(frame_at(stretches[b].from + stretches[b].count + 511) + 3);
    const long long to = b + 1 < stretches.size() ? sample_of(frame_at(stretches[b + 1].from)) : clean_total;
    EXPECT_GT(to - from, 4 * 1152) << "too little music after stretch " << b;
    const std::string want = clean.pcm.substr(from * clean.unit, (to - from) * clean.unit);
    int off = NOT_FOUND;
    for (int f = 0; f <= 16 && off == NOT_FOUND; ++f) {
      const int o = f % 2 ? (f + 1) / 2 : -f / 2;
      const long long at = from + o * 1152;
      if (at >= 0 && std::size_t(at) * clean.unit + want.size() <= pcm.size() &&
          pcm.compare(at * clean.unit, want.size(), want) == 0)
        off = o;
    }
    offs.push_back(off);
  }
  return offs;
}

// Ten seconds of a steady chord (with a little noise, which makes its
// frames of two sizes) and a click of loud noise at 5 s, at a variable
// rate with a tag frame that counts frames and bytes.
const Stream &chord_with_click()
{
  static Stream chord;
  if (chord.data.empty()) {
    std::vector<int16_t> samples(std::size_t(44100 * 10) * 2, 0);
    std::mt19937 random(5);
    for (std::size_t i = 0; i < samples.size(); i += 2) {
      const double t = double(i / 2) / 44100, noise = std::uniform_real_distribution<double>(-1, 1)(random);
      const bool click = t >= 5.0 && t < 5.01;
      samples[i] = samples[i + 1] =
          int16_t(click ? 6000 * noise
                        : 3000 * std::sin(2 * M_PI * 440 * t) + 2000 * std::sin(2 * M_PI * 660 * t) + 400 * noise);
    }
    const std::string wav = SoundFiles::write_wav("chord_click", 44100, 2, samples);
    chord.data = SoundFiles::read_file(SoundFiles::lame("chord_click", wav, "-V 2"));
    Opened o(chord.data);
    chord.unit = 4;
    chord.pcm = decode_all(*o.decoder, 4000);
  }
  return chord;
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
  const std::string twice = zeroed(vbr.data, {{frames.at(100).offset + 7, 5000}, {frames.at(250).offset + 3, 3000}});
  EXPECT_EQ(0, frames_off(vbr, twice, "twice", false));
}

// Three and four stretches of damage in a stream that holds the bytes its
// tag frame declares: what they lost together is known and is shared out
// by the breaks' estimates, so that the music after each break keeps its
// time to the sample, not only after the last. The music is a steady chord
// with a click of noise at 5 s, whose frames are larger than those around
// them: the estimate of the break over the click alone is about a frame
// too many, those of the breaks in the steady chord are close. Shared out,
// the other breaks take back part of the click's extra frame; rounded each
// on its own, most of these shares would add up to a frame more than was
// lost, and put the music after the click, and after every later break, a
// frame late.
//
// A stream cut short or grown since its tag frame was written holds other
// bytes than the tag declares, and its count then misses the frames cut off
// the end or counts the frames added as lost too: shared out, that would put
// the music after each break early or late by its share of them, and by all
// of them after the last. There each break keeps its own estimate, which in
// the steady chord (breaks away from the click) is exact.
TEST(Mp3DecoderDamage, EveryBreakGetsItsShareOfWhatTheyLostTogether)
{
  const Stream &chord = chord_with_click();
  const std::vector<FrameAt> frames = walk_frames(chord.data);
  // The frame whose music holds the click.
  const std::size_t click = std::size_t((5.0 * 44100 + 576 + 529) / 1152) + 1;
  const struct {
    const char *name;
    // Each break: its first lost frame after the click (or before), and how
    // many frames it loses.
    std::vector<std::pair<int, unsigned>> breaks;
    // Frames added at the stream's end since its tag frame was written (its
    // last frames once more), or cut off it where fewer than none.
    int grown = 0;
  } cases[] = {
      {"three breaks of 8 frames", {{-70, 8}, {-4, 8}, {90, 8}}},
      {"three breaks of 6 frames", {{-120, 6}, {-3, 6}, {60, 6}}},
      {"three breaks of 10 frames", {{-40, 10}, {-5, 10}, {130, 10}}},
      {"three breaks of 4, 8 and 12 frames", {{-100, 4}, {-4, 8}, {40, 12}}},
      {"four breaks", {{-150, 4}, {-4, 8}, {50, 4}, {120, 4}}},
      {"four breaks, two before the click", {{-150, 2}, {-90, 2}, {-4, 8}, {100, 4}}},
      {"four breaks of 3, 3, 8 and 6 frames", {{-150, 3}, {-90, 3}, {-4, 8}, {100, 6}}},
      {"three breaks in the chord, the stream cut short by 6 frames", {{-150, 4}, {50, 4}, {120, 4}}, -6},
      {"three breaks in the chord, the stream grown by 6 frames", {{-150, 4}, {50, 4}, {120, 4}}, 6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The stream as it was before the damage, and its undamaged decoding:
    // the music of the frames it shares with the tagged stream is the same.
    Stream base = chord;
    if (c.grown) {
      const std::size_t last = frames.at(frames.size() - std::size_t(std::abs(c.grown))).offset;
      base.data = c.grown < 0 ? chord.data.substr(0, last) : chord.data + chord.data.substr(last);
      Opened o(base.data);
      base.pcm = decode_all(*o.decoder, 4000);
      const std::size_t shared = std::min(base.pcm.size(), chord.pcm.size());
      ASSERT_TRUE(base.pcm.compare(0, shared, chord.pcm, 0, shared) == 0) << "the undamaged stream's music";
    }
    std::vector<Stretch> stretches;
    for (const auto &b : c.breaks) {
      // From within the frame before the first lost one (whose header
      // stays) into the header of the last.
      const std::size_t first = std::size_t(long(click) + b.first);
      const std::size_t from = frames.at(first - 1).offset + 7, to = frames.at(first + b.second - 1).offset + 3;
      stretches.push_back({from, to - from});
    }
    Opened o(zeroed(base.data, stretches));
    const std::string pcm = decode_all(*o.decoder, 4000);
    EXPECT_EQ(base.pcm.size(), pcm.size());
    const std::vector<int> offs = frames_off_after(base, pcm, stretches);
    for (std::size_t b = 0; b < offs.size(); ++b)
      EXPECT_EQ(0, offs[b]) << "frames off after break " << b + 1;
  }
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
    const long long off = frames_off(burst, zeroed(burst.data, {{from, to - from}}) + suffix, "burst", false);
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
    broken.data = c.insert ? clean.data.substr(0, at) + foreign + clean.data.substr(at) : zeroed(clean.data, {{at + 10, 3000}});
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
