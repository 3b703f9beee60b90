// Streams a one-second Ogg Vorbis file through OpenAL's wave writer and
// checks what came out.

#include "al/context.h"
#include "al/device.h"
#include "al/sounddecoder.h"
#include "al/source.h"
#include "al/streamer.h"
#include "soundfiles.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

using namespace Kvt::AL;

namespace {

uint32_t le(const std::string &data, std::size_t at, unsigned bytes)
{
  uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i)
    v |= uint32_t(uint8_t(data[at + i])) << (8 * i);
  return v;
}

} // namespace

TEST(WaveWriter_AL, OneSecondOfOggStreamsIntoAWav)
{
  SoundFiles::Ogg ogg = SoundFiles::make_ogg("second", 44100, 2, 1.0);
  std::string wav = SoundFiles::path("out.wav");
  std::string conf = SoundFiles::path("alsoft.conf");
  SoundFiles::write_file(conf, "[general]\nchannels = stereo\nsample-type = int16\n[wave]\nfile = " + wav + "\n");
  // Read when OpenAL opens its first device.
  setenv("ALSOFT_DRIVERS", "wave", 1);
  setenv("ALSOFT_CONF", conf.c_str(), 1);

  {
    Device device;
    Context context(device);
    Source source;
    std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_file(ogg.file));
    Streamer streamer(source);
    streamer.play(*decoder);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (streamer.is_streaming() || source.get_buffers_queued()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "playback did not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      streamer.tick();
    }
  }

  std::string data = SoundFiles::read_file(wav);
  ASSERT_GT(data.size(), 44u);
  ASSERT_EQ(0, data.compare(0, 4, "RIFF"));
  ASSERT_EQ(0, data.compare(8, 4, "WAVE"));
  unsigned channels = 0, rate = 0, bits = 0;
  std::size_t pcm_at = 0, pcm_size = 0;
  for (std::size_t at = 12; at + 8 <= data.size();) {
    std::size_t size = le(data, at + 4, 4);
    if (!data.compare(at, 4, "fmt ")) {
      channels = le(data, at + 10, 2);
      rate = le(data, at + 12, 4);
      bits = le(data, at + 22, 2);
    } else if (!data.compare(at, 4, "data")) {
      pcm_at = at + 8;
      pcm_size = std::min(size, data.size() - pcm_at);
      break;
    }
    at += 8 + size + (size & 1);
  }
  ASSERT_EQ(2u, channels);
  ASSERT_EQ(16u, bits);
  ASSERT_GT(rate, 0u);
  double seconds = double(pcm_size) / (channels * 2) / rate;
  RecordProperty("seconds", std::to_string(seconds));
  EXPECT_GT(seconds, 0.95);

  // The device writes in real time, silence included, until it closes: on
  // a busy machine the file runs on past the sound. The sound itself (from
  // its first to its last sample above the mixer's rounding) is the one
  // second of the stream (its fades at either end dip under the rounding),
  // played once.
  std::vector<int16_t> pcm = SoundFiles::samples(data.substr(pcm_at, pcm_size));
  std::size_t first = pcm.size(), last = 0;
  for (std::size_t i = 0; i < pcm.size(); ++i)
    if (std::abs(pcm[i]) > 16) {
      first = std::min(first, i);
      last = i;
    }
  ASSERT_LT(first, pcm.size()) << "no sound";
  const double audible_seconds = double(last / channels - first / channels + 1) / rate;
  RecordProperty("audible_seconds", std::to_string(audible_seconds));
  EXPECT_GT(audible_seconds, 0.9);
  EXPECT_LT(audible_seconds, 1.1);

  double energy = 0;
  for (std::size_t i = first; i <= last; ++i)
    energy += double(pcm[i]) * pcm[i];
  double rms = std::sqrt(energy / double(last - first + 1));
  RecordProperty("rms", std::to_string(rms));
  EXPECT_GT(rms, 1000.0);
}
