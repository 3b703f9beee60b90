// The MP3 decoder over free-format streams that lame makes at test time,
// against mpg123's gapless decoding: every rate, bit rate, channel mode and
// kind of signal decodes as mpg123 decodes it from the first frame on. In
// free format only the distance to the next frame tells a frame's size, and
// a sync pattern in a frame's data (which depends on the music) must not be
// taken for that next frame.

#include "al/mp3decoder.h"
#include "al/sounddecoder.h"
#include "mp3streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::AL;
using namespace Mp3Streams;

namespace {

// Short signals of a few kinds in stereo, made once for each rate: as sox
// makes them (its noise with a fixed seed; a tone may begin after a lead of
// silence), or the music of the other streams' tests.
std::string signal_wav(const std::string &kind, unsigned rate, double seconds)
{
  const std::string name = kind + "_" + std::to_string(rate);
  const std::string wav = SoundFiles::path(name + ".wav");
  if (KvtTest::file_exists(wav))
    return wav;
  if (kind == "music")
    return SoundFiles::make_music_wav(name, rate, 2, seconds, rate % 97);
  static const struct {
    const char *kind;
    const char *synth;
    double lead;
  } synths[] = {
      {"chord", "sine 440 sine 660 vol 0.7", 0},
      {"chirp", "sine 100-7000 sine 200-5000 vol 0.6", 0},
      {"noise", "whitenoise vol 0.5", 0},
      {"pink", "pinknoise vol 0.7", 0},
      {"late_tone", "sine 1000 sine 1500 vol 0.7", 0.1},
  };
  for (const auto &s : synths) {
    if (kind == s.kind) {
      SoundFiles::run("sox -R -n -r " + std::to_string(rate) + " -c 2 -b 16 '" + wav + "' synth " +
                      std::to_string(seconds - s.lead) + " " + s.synth + " pad " + std::to_string(s.lead) + " 0");
      return wav;
    }
  }
  ADD_FAILURE() << "no signal " << kind;
  return wav;
}

// The offsets of the frames of a Layer III stream that lame wrote in free
// format at the rate, walked by the size the rate gives them.
std::vector<std::size_t> free_format_frames(const std::string &data, unsigned rate, unsigned kbits)
{
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(data.data());
  const std::size_t base = (rate < 32000 ? 72 : 144) * 1000 * std::size_t(kbits) / rate;
  std::vector<std::size_t> frames;
  for (std::size_t at = 0; at + 4 <= data.size() && bytes[at] == 0xFF; at += base + ((bytes[at + 2] >> 1) & 1))
    frames.push_back(at);
  return frames;
}

// Whether a frame header of the stream's version, layer and sample rate
// stands in the data of frame k (before the next frame).
bool header_in_frame(const std::string &data, const std::vector<std::size_t> &frames, std::size_t k)
{
  if (k >= frames.size())
    return false;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(data.data());
  const std::size_t first = frames[k], end = k + 1 < frames.size() ? frames[k + 1] : data.size() - 3;
  for (std::size_t at = first + 4; at < end; ++at) {
    if (bytes[at] == 0xFF && (bytes[at + 1] & 0xFE) == (bytes[first + 1] & 0xFE) &&
        (bytes[at + 2] & 0x0C) == (bytes[first + 2] & 0x0C) && (bytes[at + 2] >> 4) != 15)
      return true;
  }
  return false;
}

} // namespace

// A sweep over what lame writes in free format: the sample rates of MPEG-1
// and MPEG-2, bit rates from the lowest to the highest at each, stereo,
// joint stereo and mono, with check words (-p) and without, with the tag
// frame and without it (-t), over tones, sweeps, noise and music, and
// streams cut (as an editor cuts or joins them) to begin on a frame with a
// padding byte, whose distance to the next frame is a byte more than the
// size of the frames without one: the size fixed for the stream leaves it
// out, or every frame would be taken a byte long and its music lost. In some
// streams a header pattern of the stream's own layer and rate lies in the
// data of the first frame of music (where depends on the music: lame writes
// one in about one stream in twenty-five); a decoder that measured the
// frame by the distance to it would end the frame there and play the first
// frames wrong, and the sweep holds several such streams. Each stream
// decodes as mpg123 decodes it (within one unit, of the same length: the
// tag's delay and padding cut), its size known exactly when it has a tag
// frame, and a seek to the first frames lands on the same samples.
//
// Not swept: free format above about 575 kbit/s at 32 kHz, whose frames
// hold more data than libmad's Layer III decoder keeps (511 bytes of
// reservoir and 2048 of a frame's own), so that it decodes none of them.
TEST(Mp3DecoderFreeFormat, StreamsDecodeAsMpg123DoesFromTheirFirstFrame)
{
  const struct {
    const char *kind;
    unsigned rate, kbits;
    const char *options;
    // Cut to begin on the first padded frame of the music.
    bool from_padded = false;
  } cases[] = {
      {"chord", 32000, 160, "-m j"},       {"noise", 32000, 160, "-m m -p"},   {"late_tone", 32000, 256, "-m s -t"},
      {"music", 32000, 256, "-m s"},       {"chirp", 32000, 400, "-m j -p"},   {"pink", 32000, 400, "-m m"},
      {"noise", 32000, 560, "-m s -p"},    {"music", 32000, 560, "-m j -t"},   {"chord", 44100, 160, "-m s -p"},
      {"chirp", 44100, 160, "-m m"},       {"pink", 44100, 256, "-m j"},       {"late_tone", 44100, 256, "-m j -p -t"},
      {"chord", 44100, 256, "-m m"},       {"chord", 44100, 256, "-m m -p"},   {"music", 44100, 320, "-m j -p"},
      {"noise", 44100, 400, "-m j"},       {"chirp", 44100, 400, "-m s -p"},   {"chord", 44100, 450, "-m s -p"},
      {"chord", 44100, 450, "-m j"},       {"pink", 44100, 450, "-m m -p -t"}, {"music", 44100, 640, "-m s"},
      {"late_tone", 44100, 640, "-m m -p"}, {"chirp", 48000, 160, "-m m"},     {"noise", 48000, 160, "-m s -p"},
      {"music", 48000, 200, "-m s"},       {"pink", 48000, 200, "-m j -p"},    {"chord", 48000, 256, "-m j -t"},
      {"late_tone", 48000, 320, "-m s"},   {"chirp", 48000, 450, "-m j -p"},   {"music", 48000, 450, "-m m"},
      {"chord", 48000, 640, "-m s -p"},    {"noise", 48000, 640, "-m m -t"},   {"pink", 22050, 64, "-m s"},
      {"chord", 22050, 64, "-m m -p"},     {"chirp", 22050, 160, "-m j"},      {"music", 22050, 160, "-m s -p -t"},
      {"noise", 22050, 320, "-m j -p"},    {"late_tone", 22050, 320, "-m m"},  {"chord", 24000, 96, "-m j -p"},
      {"music", 24000, 96, "-m m"},        {"pink", 24000, 128, "-m s -t"},    {"chirp", 24000, 256, "-m m -p"},
      {"noise", 24000, 256, "-m s"},       {"late_tone", 16000, 32, "-m j"},   {"chord", 16000, 32, "-m s -p"},
      {"noise", 16000, 96, "-m m -t"},     {"music", 16000, 96, "-m j -p"},    {"pink", 16000, 160, "-m j"},
      {"music", 44100, 320, "-m j", true}, {"chord", 44100, 450, "-m m -p", true}, {"chirp", 22050, 96, "-m s", true},
  };
  const double seconds = 0.4;
  unsigned with_header = 0;
  for (const auto &c : cases) {
    const std::string options = std::string("--freeformat -b ") + std::to_string(c.kbits) + " " + c.options;
    std::string name = std::string(c.kind) + "_" + std::to_string(c.rate) + "_" + std::to_string(c.kbits);
    for (const char *o = c.options; *o; ++o)
      if (*o != ' ' && *o != '-')
        name += *o;
    if (c.from_padded)
      name += "_from_padded";
    SCOPED_TRACE(name);
    const std::string file = SoundFiles::lame(name, signal_wav(c.kind, c.rate, seconds), options);
    const bool mono = std::string(c.options).find("-m m") != std::string::npos,
               tagged = std::string(c.options).find("-t") == std::string::npos;
    Stream s;
    s.data = SoundFiles::read_file(file);
    if (c.from_padded) {
      // The first padded frame of music: the cut stream has no tag frame,
      // so nothing is cut from its music, and the bit reservoir of its
      // first frame may lie before the cut (mpg123 plays that frame as
      // silence too).
      const std::vector<std::size_t> frames = free_format_frames(s.data, c.rate, c.kbits);
      std::size_t k = 1;
      while (k < frames.size() && !((s.data[frames[k] + 2] >> 1) & 1))
        ++k;
      ASSERT_LT(k + 8, frames.size()) << "no padded frame";
      s.data = s.data.substr(frames[k]);
      SoundFiles::write_file(file, s.data);
    }
    const bool has_tag = SoundFiles::find_tag_frame(s.data).tag != std::string::npos;
    if (header_in_frame(s.data, free_format_frames(s.data, c.rate, c.kbits), has_tag ? 1 : 0))
      ++with_header;
    Opened o(s.data);
    EXPECT_EQ(c.rate, o.decoder->get_frequency());
    s.unit = get_unit_size(o.decoder->get_format());
    EXPECT_EQ(mono ? 2u : 4u, s.unit);
    s.pcm = decode_all(*o.decoder, 4000);
    const std::string theirs = SoundFiles::mpg123_raw(file);
    ASSERT_GT(theirs.size(), 0u);
    EXPECT_EQ(theirs.size(), s.pcm.size());
    EXPECT_GE(1, worst_difference(s.pcm, theirs));
    // lame writes no tag frame where a frame is too short for it (at
    // 32 kbit/s and 16 kHz); without one nothing is cut, and the size is
    // not known.
    if (tagged && SoundFiles::find_tag_frame(s.data).extension != std::string::npos) {
      EXPECT_EQ(std::size_t(seconds * c.rate) * s.unit, s.pcm.size());
      EXPECT_EQ(s.pcm.size(), o.decoder->get_size());
    } else {
      EXPECT_EQ(0u, o.decoder->get_size());
    }
    const long long frame = c.rate < 32000 ? 576 : 1152;
    EXPECT_EQ(0u, check_seeks(s, {1, 100, frame - 1, frame, 2 * frame + 1}, unsigned(frame)));
  }
  // The streams that test the first frames: with another lame the same
  // signals may hold fewer, and the sweep would need other ones.
  EXPECT_LE(4u, with_header);
}

// The tag frame is never played, and the bytes after its tag are zeros: a
// free-format header there, a sync pattern where the frame would end by the
// distance to it, changes nothing. The frame is still the tag frame, its
// delay and padding are cut, and the music is the untouched stream's.
// (mpg123 takes the pattern for the next frame and plays 384 samples.)
TEST(Mp3DecoderFreeFormat, AHeaderInTheTagFramesZerosChangesNothing)
{
  const Stream &clean = stream("--freeformat -b 320", 2, 1.0);
  ASSERT_GE(1, worst_difference(clean.pcm, SoundFiles::mpg123_raw(clean.file)));
  const SoundFiles::TagFrame t = SoundFiles::find_tag_frame(clean.data);
  ASSERT_NE(std::string::npos, t.extension);
  // The first frame's own header, as lame wrote it, where the tag frame
  // holds nothing but zeros.
  const std::string header = clean.data.substr(0, 4);
  const std::size_t zeros = t.extension + 36;
  for (std::size_t at : {zeros + 20, zeros + 300}) {
    SCOPED_TRACE(at);
    std::string data = clean.data;
    ASSERT_EQ(std::string(at + 4 - zeros, '\0'), data.substr(zeros, at + 4 - zeros));
    data.replace(at, 4, header);
    const Changed planted = decode_changed("planted_" + std::to_string(at), data);
    EXPECT_EQ(clean.pcm.size(), planted.size);
    EXPECT_TRUE(planted.pcm == clean.pcm);
  }
}

// Bytes lost in the middle of a free-format stream, up to a frame whose
// data holds a header pattern of the stream's kind. The decoder finds its
// way back to the frames by sync patterns, and every frame it finds after
// the damage has the stream's size, the pattern's frame too. As in a stream
// of fixed rate, the bytes lost tell how many frames were lost, the music
// after them keeps its time and plays as before, and a seek there gives the
// continuous decoding.
TEST(Mp3DecoderFreeFormat, DamageKeepsTheTimeThatFollows)
{
  const struct {
    const char *options;
    unsigned rate, kbits;
    bool zeros;
  } cases[] = {
      {"--freeformat -b 320", 44100, 320, false},
      {"--freeformat -b 450 -p", 44100, 450, true},
      {"--freeformat -b 128 --resample 24", 24000, 128, false},
      {"--freeformat -b 96 --resample 22.05", 22050, 96, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    const Stream &clean = stream(c.options, 2, 1.5);
    const std::vector<std::size_t> frames = free_format_frames(clean.data, c.rate, c.kbits);
    std::size_t k = frames.size() / 4;
    while (k < frames.size() && !header_in_frame(clean.data, frames, k))
      ++k;
    ASSERT_LT(k, frames.size() - 8) << "no frame with a header in its data";
    const std::size_t count = 3000, from = frames[k] - count;
    unsigned size = 0;
    const Stream damaged = with_damage(clean, from, count, c.zeros, 7, size);
    EXPECT_EQ(clean.pcm.size(), damaged.pcm.size());
    EXPECT_EQ(clean.pcm.size(), size);
    // Frames whose data lies after the damage, with one more for the
    // overlap, play as they did; those before it too.
    const long long samples = c.rate < 32000 ? 576 : 1152;
    const long long total = clean.pcm.size() / clean.unit, bytes = static_cast<long long>(damaged.data.size());
    const long long after = static_cast<long long>(from + count + 600) * total / bytes + 2 * samples;
    EXPECT_TRUE(damaged.pcm.substr(after * clean.unit) == clean.pcm.substr(after * clean.unit));
    const long long middle = static_cast<long long>(from) * total / bytes, before = middle - 3 * samples;
    EXPECT_TRUE(damaged.pcm.substr(0, before * clean.unit) == clean.pcm.substr(0, before * clean.unit));
    std::vector<long long> positions;
    for (long long p = middle - 2 * samples; p < middle + 12 * samples; p += samples / 2)
      positions.push_back(p);
    EXPECT_EQ(0u, check_seeks(damaged, positions, unsigned(2 * samples)));
  }
}
