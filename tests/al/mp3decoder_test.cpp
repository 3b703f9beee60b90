#include "al/except.h"
#include "al/mp3decoder.h"
#include "al/sounddecoder.h"
#include "io/memory.h"
#include "soundfiles.h"

#include <gtest/gtest.h>
#include <mad.h>

#include <cmath>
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
  EXPECT_EQ(0u, d.get_size());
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
  // is there.
  unsigned frames = SoundFiles::mp3_frame_count(o.data);
  ASSERT_GT(frames, 30u);
  EXPECT_EQ(frames * 1152u * 4, pcm.size());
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
  for (unsigned channels : {2u, 1u}) {
    SoundFiles::Mp3 mp3 = channels == 2 ? stereo() : SoundFiles::make_mp3("mono", 22050, 1, 0.5, "-m m");
    Opened o(SoundFiles::read_file(mp3.file));
    const std::string ours = decode_all(*o.decoder, 4000);
    const std::string theirs = libmad_pcm(o.data, channels);
    ASSERT_EQ(ours.size(), theirs.size()) << channels;
    EXPECT_TRUE(ours == theirs) << channels << " channels";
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
  EXPECT_EQ(0u, pcm.size() % (576 * 2));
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
  // frame.
  Opened cut(mp3.substr(0, mp3.size() / 2 + 100));
  std::string pcm = decode_all(*cut.decoder);
  EXPECT_TRUE(cut.decoder->eof());
  EXPECT_EQ(0u, pcm.size() % (1152 * 4));
  EXPECT_NEAR(double(pcm.size()), double(SoundFiles::mp3_frame_count(mp3) * 1152 * 4) / 2, 1152 * 4 * 2);
}
