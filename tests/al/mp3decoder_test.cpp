#include "al/except.h"
#include "al/mp3decoder.h"
#include "al/sounddecoder.h"
#include "io/memory.h"
#include "soundfiles.h"

#include <gtest/gtest.h>
#include <mad.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace Kvt;
using namespace Kvt::AL;
using SoundFiles::decode_all;

namespace {

const SoundFiles::Mp3 &stereo()
{
  static SoundFiles::Mp3 mp3 = SoundFiles::make_mp3("stereo", 44100, 2, 1.0);
  return mp3;
}

struct Opened {
  std::string data;
  std::unique_ptr<IO::Memory> memory;
  std::unique_ptr<SoundDecoder> decoder;

  explicit Opened(const std::string &d) : data(d)
  {
    memory.reset(new IO::Memory(data.data(), data.size()));
    decoder.reset(SoundDecoder::open_io(*memory));
  }
};

// The signal-to-noise ratio of ours against a reference decoding, in dB,
// after finding the offset at which they line up best (decoders differ in
// the encoder delay and padding they drop).
double aligned_snr(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref, unsigned channels)
{
  double best = -1e9;
  for (std::size_t shift = 0; shift < 6000 * channels && shift < ours.size(); shift += channels) {
    double signal = 0, noise = 0;
    std::size_t n = std::min(ref.size(), ours.size() - shift);
    for (std::size_t i = 0; i < n; i += 7) {
      double d = double(ours[i + shift]) - ref[i];
      signal += double(ref[i]) * ref[i];
      noise += d * d;
    }
    double snr = 10 * std::log10(signal / (noise + 1e-9));
    best = std::max(best, snr);
  }
  return best;
}

} // namespace

TEST(Mp3Decoder, SampleConversion)
{
  struct Case {
    int in, out;
  } cases[] = {{1 << 28, 32767},         {(1 << 28) - 1, 32767}, {(1 << 28) - 4096, 32767},
               {(1 << 28) - 4097, 32767}, {1 << 27, 16384},      {4096, 1},
               {4095, 0},                {-4096, 0},            {-4097, -1},
               {-((1 << 28) - 1), -32768}, {-(1 << 28), -32768}, {0x7FFFFFFF, 32767},
               {int(0x80000000), -32768}};
  for (const Case &c : cases)
    EXPECT_EQ(c.out, Mp3Decoder::convert_sample(c.in)) << c.in;
}

TEST(Mp3Decoder, ErrorText)
{
  EXPECT_STREQ("mad_frame_decode: 565", mp3_error("mad_frame_decode", 0x0235).what());
  EXPECT_STREQ("mad_frame_decode: -1", mp3_error("mad_frame_decode", -1).what());
}

TEST(Mp3Decoder, FirstFrameAndReadSizes)
{
  Opened o(SoundFiles::read_file(stereo().file));
  SoundDecoder &d = *o.decoder;
  EXPECT_EQ(44100u, d.get_frequency());
  EXPECT_EQ(STEREO16, d.get_format());
  // Its tag frame gives the length.
  EXPECT_EQ(44100u * 4, d.get_size());
  std::vector<char> buffer(8192);
  EXPECT_EQ(0u, d.read(buffer.data(), 3));
  EXPECT_EQ(4608u, d.read(buffer.data(), 4608));
  EXPECT_EQ(4608u, d.read(buffer.data(), 4610));
  EXPECT_FALSE(d.eof());

  Opened whole(o.data);
  std::string all = decode_all(*whole.decoder);
  EXPECT_TRUE(std::string(buffer.data(), 4608) == all.substr(4608, 4608));
}

TEST(Mp3Decoder, DecodesEveryFrameLikeAnotherDecoder)
{
  const SoundFiles::Mp3 &mp3 = stereo();
  Opened o(SoundFiles::read_file(mp3.file));
  std::string pcm = decode_all(*o.decoder, 5000);
  EXPECT_TRUE(o.decoder->eof());
  // The last frame, which libmad decodes only with guard bytes behind it,
  // is there: the music is as long as what was encoded, the tag frame and
  // the encoder's padding cut off.
  ASSERT_GT(SoundFiles::mp3_frame_count(o.data), 30u);
  EXPECT_EQ(44100u * 4, pcm.size());
  EXPECT_EQ(44100u * 4, o.decoder->get_size());
  EXPECT_GE(aligned_snr(SoundFiles::samples(pcm), SoundFiles::samples(mp3.raw), 2), 40.0);

  // Reading on at the end keeps giving nothing.
  char buffer[16];
  EXPECT_EQ(0u, o.decoder->read(buffer, sizeof(buffer)));
  EXPECT_TRUE(o.decoder->eof());
}

// libmad's own decoding of the whole file, converted sample by sample with
// convert_sample, as 16-bit little-endian frames.
std::string libmad_pcm(const std::string &file, unsigned channels)
{
  std::string data = file + std::string(MAD_BUFFER_GUARD, '\0');
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, reinterpret_cast<const unsigned char *>(data.data()), data.size());
  std::string out;
  for (;;) {
    if (mad_frame_decode(&frame, &stream)) {
      if (MAD_RECOVERABLE(stream.error))
        continue;
      break;
    }
    mad_synth_frame(&synth, &frame);
    for (unsigned i = 0; i < synth.pcm.length; ++i) {
      for (unsigned c = 0; c < channels; ++c) {
        int v = Mp3Decoder::convert_sample(synth.pcm.samples[c < synth.pcm.channels ? c : 0][i]);
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
      }
    }
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return out;
}

TEST(Mp3Decoder, SamplesAreLibmadsConvertedExactly)
{
  // Without a tag frame (-t) every frame is played; with one, the music is
  // one unbroken piece of libmad's decoding of the whole file.
  for (const char *tag : {"-t", ""}) {
    for (unsigned channels : {2u, 1u}) {
      const std::string name = std::string(channels == 2 ? "stereo" : "mono") + (*tag ? "_untagged" : "_tagged");
      SoundFiles::Mp3 mp3 = SoundFiles::make_mp3(name, channels == 2 ? 44100 : 22050, channels, 0.5,
                                                 std::string(tag) + (channels == 2 ? "" : " -m m"));
      Opened o(SoundFiles::read_file(mp3.file));
      const std::string ours = decode_all(*o.decoder, 4000);
      const std::string theirs = libmad_pcm(o.data, channels);
      if (*tag) {
        EXPECT_EQ(0u, o.decoder->get_size()) << name;
        ASSERT_EQ(ours.size(), theirs.size()) << name;
        EXPECT_TRUE(ours == theirs) << name;
      } else {
        ASSERT_LT(ours.size(), theirs.size()) << name;
        EXPECT_NE(theirs.find(ours), std::string::npos) << name;
      }
    }
  }
}

TEST(Mp3Decoder, MonoAndLowSampleRate)
{
  // MPEG-2 (576 sample frames per frame) at 22050 Hz, one channel.
  SoundFiles::Mp3 mp3 = SoundFiles::make_mp3("mono", 22050, 1, 0.5, "-m m");
  Opened o(SoundFiles::read_file(mp3.file));
  EXPECT_EQ(22050u, o.decoder->get_frequency());
  EXPECT_EQ(MONO16, o.decoder->get_format());
  std::string pcm = decode_all(*o.decoder);
  EXPECT_EQ(11025u * 2, pcm.size());
  EXPECT_GE(aligned_snr(SoundFiles::samples(pcm), SoundFiles::samples(mp3.raw), 1), 40.0);

  // A seek inside the fourth frame.
  std::vector<int16_t> all = SoundFiles::samples(pcm);
  o.decoder->seek(2 * (3 * 576 + 17));
  std::vector<int16_t> after = SoundFiles::samples(decode_all(*o.decoder));
  ASSERT_EQ(all.size() - (3 * 576 + 17), after.size());
  EXPECT_TRUE(std::equal(after.begin(), after.end(), all.begin() + 3 * 576 + 17));
}

TEST(Mp3Decoder, SeeksLandOnTheirSampleFrame)
{
  Opened whole(SoundFiles::read_file(stereo().file));
  std::string all = decode_all(*whole.decoder);

  Opened o(whole.data);
  std::vector<char> buffer(4608);
  o.decoder->read(buffer.data(), buffer.size());
  // Into the second frame (skipping the first by its header), far into the
  // stream where frames borrow from the ones before, back to the start, and
  // within a sample frame.
  for (unsigned frame : {1252u, 100u, 30000u, 20736u, 0u, 43001u}) {
    for (unsigned extra : {0u, 3u}) {
      o.decoder->seek(4 * frame + extra);
      EXPECT_FALSE(o.decoder->eof());
      std::string pcm = decode_all(*o.decoder, 4000);
      EXPECT_TRUE(pcm == all.substr(4 * frame)) << "sample frame " << frame << " + " << extra;
    }
  }
}

TEST(Mp3Decoder, SeekBeforeTheFirstReadAndPastTheEnd)
{
  Opened whole(SoundFiles::read_file(stereo().file));
  std::string all = decode_all(*whole.decoder);

  Opened first(whole.data);
  first.decoder->seek(0);
  EXPECT_TRUE(decode_all(*first.decoder) == all);

  Opened later(whole.data);
  later.decoder->rewind();
  later.decoder->seek(4 * 5000);
  EXPECT_TRUE(decode_all(*later.decoder) == all.substr(4 * 5000));

  Opened past(whole.data);
  std::vector<char> buffer(4608);
  past.decoder->read(buffer.data(), buffer.size());
  past.decoder->seek(all.size() + 4 * 1152 * 3);
  EXPECT_EQ(0u, past.decoder->read(buffer.data(), buffer.size()));
  EXPECT_TRUE(past.decoder->eof());
  // And back into the data again.
  past.decoder->seek(4 * 7);
  EXPECT_FALSE(past.decoder->eof());
  EXPECT_TRUE(decode_all(*past.decoder) == all.substr(4 * 7));
}

TEST(Mp3Decoder, TagInFrontIsPassedOver)
{
  const SoundFiles::Mp3 &mp3 = stereo();
  std::string plain = SoundFiles::read_file(mp3.file);
  Opened untagged(plain);
  std::string all = decode_all(*untagged.decoder);

  // An ID3v2 tag of 300 bytes (syncsafe size 0x02 0x2C) whose contents hold
  // frame-sync patterns.
  std::string tag("ID3\x03\x00\x00\x00\x00\x02\x2C", 10);
  for (int i = 0; i < 75; ++i)
    tag += std::string("\xFF\xFB\x90\x64", 4);
  Opened tagged(tag + plain);
  EXPECT_EQ(STEREO16, tagged.decoder->get_format());
  EXPECT_TRUE(decode_all(*tagged.decoder) == all);
  tagged.decoder->seek(4 * 3000);
  EXPECT_TRUE(decode_all(*tagged.decoder) == all.substr(4 * 3000));
}

TEST(Mp3Decoder, Garbage)
{
  // Noise after a frame sync: nothing decodable, never a crash.
  std::string noise("\xFF\xFB", 2);
  uint32_t x = 12345;
  for (int i = 0; i < 50000; ++i) {
    x = x * 1103515245 + 12345;
    noise += char(x >> 16);
  }
  try {
    Opened o(noise);
    decode_all(*o.decoder);
  } catch (const std::runtime_error &e) {
    SUCCEED() << e.what();
  }
  std::string mp3 = SoundFiles::read_file(stereo().file);
  // A stream cut off in the middle of a frame ends after the last whole
  // frame, and says how much of it is missing.
  Opened whole(mp3);
  const std::string all = decode_all(*whole.decoder);
  Opened cut(mp3.substr(0, mp3.size() / 2 + 100));
  std::string pcm = decode_all(*cut.decoder);
  EXPECT_TRUE(cut.decoder->eof());
  EXPECT_TRUE(pcm == all.substr(0, pcm.size()));
  EXPECT_NEAR(double(pcm.size()), double(all.size()) / 2, 1152 * 4 * 2);
  const Mp3Decoder &whole_mp3 = dynamic_cast<const Mp3Decoder &>(*whole.decoder);
  const Mp3Decoder &cut_mp3 = dynamic_cast<const Mp3Decoder &>(*cut.decoder);
  EXPECT_EQ(IO::SeekOffset(mp3.size()), whole_mp3.get_declared_bytes());
  EXPECT_EQ(IO::SeekOffset(mp3.size()), whole_mp3.get_stream_bytes());
  EXPECT_EQ(IO::SeekOffset(mp3.size()), cut_mp3.get_declared_bytes());
  EXPECT_EQ(IO::SeekOffset(mp3.size() / 2 + 100), cut_mp3.get_stream_bytes());
}

namespace {

// The sample frame of the loudest sample of the first channel.
std::size_t loudest(const std::vector<int16_t> &pcm, unsigned channels)
{
  std::size_t best = 0;
  for (std::size_t i = 0; i < pcm.size(); i += channels)
    if (std::abs(pcm[i]) > std::abs(pcm[best]))
      best = i;
  return best / channels;
}

} // namespace

// A click encoded at a known sample is decoded at that sample: the tag
// frame, the encoder's delay and padding and the synthesis delay are cut,
// as mpg123 cuts them, in every kind of stream lame writes a tag frame to.
TEST(Mp3Decoder, MusicStartsAtItsFirstEncodedSample)
{
  const struct {
    const char *name;
    unsigned rate, channels;
    const char *options;
    unsigned frames, click;
  } cases[] = {
      {"cbr", 44100, 2, "--cbr -b 128", 88200, 30000},
      {"vbr", 44100, 2, "-V 2", 70001, 12345},
      {"mpeg2_mono", 22050, 1, "-m m -b 64", 22050, 4321},
      {"mpeg2_stereo", 24000, 2, "--cbr -b 96", 30000, 20000},
      {"id3v2", 48000, 2, "--cbr -b 192 --add-id3v2 --tt click", 50000, 777},
      {"click_first", 44100, 2, "--cbr -b 128", 10000, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string wav = SoundFiles::make_click_wav(std::string("click_") + c.name, c.rate, c.channels, c.frames, c.click);
    std::string file = SoundFiles::path(std::string("click_") + c.name + ".mp3");
    SoundFiles::run(std::string("lame --quiet ") + c.options + " '" + wav + "' '" + file + "'");
    Opened o(SoundFiles::read_file(file));
    const unsigned unit = 2 * c.channels;
    EXPECT_EQ(c.frames * unit, o.decoder->get_size());
    const std::string pcm = decode_all(*o.decoder, 3000);
    ASSERT_EQ(c.frames * unit, pcm.size());
    const std::vector<int16_t> ours = SoundFiles::samples(pcm);
    EXPECT_NEAR(double(c.click), double(loudest(ours, c.channels)), 1.0);

    const std::vector<int16_t> theirs = SoundFiles::samples(SoundFiles::mpg123_raw(file));
    ASSERT_EQ(theirs.size(), ours.size());
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
      worst = std::max(worst, std::abs(int(ours[i]) - theirs[i]));
    EXPECT_LE(worst, 1);

    // A seek counts from the same first sample.
    const unsigned before = c.click > 100 ? 100 : c.click;
    o.decoder->seek((c.click - before) * unit);
    const std::string after = decode_all(*o.decoder);
    EXPECT_TRUE(after == pcm.substr((c.click - before) * unit));
    o.decoder->seek(c.frames * unit);
    EXPECT_EQ(0u, decode_all(*o.decoder).size());
    EXPECT_TRUE(o.decoder->eof());
  }
}

// A tag frame is never played, whatever it holds. The music's length is
// taken from the stream's own frames, not from the tag's count; a delay and
// padding that leave no music (all the frames' samples or more, the
// synthesis delay counted in when the padding is shorter) are not trusted
// and cut nothing, one sample short of that they are.
TEST(Mp3Decoder, TagFrameWithCountsThatCantBeRight)
{
  const auto big_endian = SoundFiles::big_endian32;
  auto with = [](const std::string &file, const std::string &count, unsigned delay, unsigned padding) {
    const SoundFiles::TagFrame t = SoundFiles::find_tag_frame(file);
    std::string d = file;
    d.replace(t.tag + 8, 4, count);
    d.replace(t.extension + 21, 3,
              std::string{char(delay >> 4), char(((delay & 0x0F) << 4) | (padding >> 8)), char(padding & 0xFF)});
    return d;
  };
  struct Case {
    std::string name;
    std::string data;
    std::size_t samples;
    unsigned size;
  };
  // A second long, and one so short that the 12-bit gaps can cover it.
  for (double seconds : {1.0, 0.05}) {
    const std::string file = SoundFiles::read_file(
        SoundFiles::make_mp3(seconds > 0.5 ? "stereo_counted" : "stereo_short", 44100, 2, seconds).file);
    const SoundFiles::TagFrame t = SoundFiles::find_tag_frame(file);
    ASSERT_NE(std::string::npos, t.extension);
    ASSERT_TRUE(file[t.tag + 7] & 1) << "no frame count in the tag frame";
    const unsigned frames = SoundFiles::mp3_frame_count(file);
    const std::string everything = libmad_pcm(file, 2);
    ASSERT_EQ(frames * 1152u * 4, everything.size());
    const unsigned total = (frames - 1) * 1152;
    std::vector<Case> cases;
    if (seconds > 0.5) {
      cases = {
          // No gaps: the synthesis delay still goes in front, and the
          // music's last samples, which it pushes past the last frame, are
          // not there.
          {"no gaps", with(file, big_endian(frames - 1), 0, 0), total - 529, (total - 529) * 4},
          // Counts of far fewer or far more frames than there are: the
          // stream's own frames tell where its end is cut.
          {"one frame, longest gaps", with(file, big_endian(1), 4095, 4095), total - 8190, (total - 8190) * 4},
          {"frames beyond 32 bits of bytes", with(file, big_endian(0xFFFFFFFF), 0, 0), total - 529,
           (total - 529) * 4},
      };
    } else {
      ASSERT_LT(total, 4096u);
      cases = {
          {"gaps of all the samples", with(file, big_endian(frames - 1), total / 2, total - total / 2), total, 0},
          {"gaps of one sample less", with(file, big_endian(frames - 1), total / 2, total - total / 2 - 1), 1, 4},
          {"delay of all but the synthesis delay", with(file, big_endian(frames - 1), total - 529, 0), total, 0},
          {"delay of one sample less", with(file, big_endian(frames - 1), total - 530, 0), 1, 4},
          {"gaps beyond the samples", with(file, big_endian(frames - 1), 4095, 4095), total, 0},
      };
    }
    for (const Case &c : cases) {
      Opened o(c.data);
      const std::string pcm = decode_all(*o.decoder);
      EXPECT_EQ(c.samples * 4, pcm.size()) << c.name;
      EXPECT_EQ(c.size, o.decoder->get_size()) << c.name;
      EXPECT_TRUE(o.decoder->eof()) << c.name;
      // Whatever is played is libmad's decoding of those frames.
      EXPECT_NE(std::string::npos, everything.find(pcm)) << c.name;
    }
  }
}
