// The show from the build's generated data tree as the program plays it,
// following its music, while every frame is held back by 300 ms on top of
// its drawing, its sound played in real time through openal-soft's wave
// writer: the recording holds the music without a gap longer than 20 ms,
// and at every beat the show reaches, the music being played is within that
// frame of the show's time.

#include <gtest/gtest.h>

#include "tests/demo/capture_checks.h"

#include "al/context.h"
#include "al/device.h"
#include "al/private.h"
#include "demo/tavunkiruroz2.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include "../gl/common/glenvironment.h"
#include "show_helpers.h"
#include "tests/common/scratchfiles.h"

#include <AL/alext.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

#ifndef KVT_SHOW_DIR
TEST(MusicSyncGL, NeedsTheGeneratedTree) { GTEST_SKIP() << "this build makes no show data"; }
#else

// The show's first 24 beats (11.25 s): the magazine's opening and the plasma.
const float END_BEAT = 24;
const unsigned RATE = 44100;
const std::chrono::milliseconds HOLD(300);

// A frame as the recording saw it: the sample frames the device had mixed
// when the frame began, and the show's beat after it.
struct Frame {
  std::uint64_t recorded;
  float beat;
};

TEST(MusicSyncGL, SlowFramesSkipPictureNeverMusic) {
  setenv("LP_NUM_THREADS", "0", 0);
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GL tests need a display (run under xvfb-run)";
  KvtTest::TempDir dir("kvt-musicsync");
  const std::string wav = dir.file("music.wav"), conf = dir.file("alsoft.conf");
  // Neither dither nor a limiter: the recording holds the music's samples.
  KvtTest::write_file(conf, "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                            "dither = false\noutput-limiter = false\n[wave]\nfile = " +
                                wav + "\n");
  // Read when OpenAL opens its first device.
  setenv("ALSOFT_DRIVERS", "wave", 1);
  setenv("ALSOFT_CONF", conf.c_str(), 1);

  std::vector<Frame> frames;
  float beat_usec = 0;
  {
    Kvt::Graphics::Display display;
    Kvt::Graphics::Window window(display, 160, 90, false);
    Kvt::Graphics::GLContext context(window, Kvt::Graphics::GLOptions());
    ASSERT_TRUE(KvtTest::catch_gl_errors()) << "the context has no debug output to report errors";
    KvtTest::CheckedGLEnvironment::prime_driver();

    Kvt::AL::Device device;
    Kvt::AL::Context audio(device);
    ALCdevice *handle = device.get_private().device;
    ASSERT_TRUE(alcIsExtensionPresent(handle, "ALC_SOFT_device_clock"));
    auto get_integer64 = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(handle, "alcGetInteger64vSOFT"));
    auto mixed = [&] {
      ALCint64SOFT ns = 0;
      get_integer64(handle, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
      return std::uint64_t(ns) * RATE / 1000000000u;
    };

    KvtTest::ShowCollection tree(KVT_SHOW_DIR);
    std::unique_ptr<TavunkiRuroz2> show(new TavunkiRuroz2(window, context, *tree.res));
    show->enable_music();
    beat_usec = float(show->get_sequencer().get_beat_duration().raw());
    // However slow a frame, the show moves on with the music: a run of
    // 24 beats that took ten times the frames it should would be stuck.
    const unsigned limit = unsigned(END_BEAT * beat_usec / 1e6f / 0.3f) * 10;
    while (show->get_sequencer().get_beat() < END_BEAT) {
      ASSERT_LT(frames.size(), limit) << "the show is stuck at beat " << show->get_sequencer().get_beat();
      std::uint64_t at = mixed();
      show->tick();
      frames.push_back(Frame{at, show->get_sequencer().get_beat()});
      std::this_thread::sleep_for(HOLD);
    }
    show.reset();
  }

  unsigned rate = 0, channels = 0, mrate = 0, mchannels = 0;
  std::vector<std::int16_t> rec = CaptureCheck::read_wav(wav, rate, channels);
  ASSERT_EQ(rate, RATE);
  ASSERT_EQ(channels, 2u);
  // The music as far as the show got, and 200 ms into the 300 ms that its
  // last frame was held.
  const std::size_t reached = std::size_t(double(frames.back().beat) * beat_usec * 1e-6 * RATE);
  std::vector<std::int16_t> music =
      CaptureCheck::decode_frames(KVT_SHOW_DIR "/data/invi23.mp3", reached + RATE / 5, mrate, mchannels);
  ASSERT_EQ(mrate, RATE);
  ASSERT_EQ(mchannels, 2u);

  // The music whole: followed to where the show got, with no dry spell
  // longer than 20 ms and no other fault.
  CaptureCheck::MusicTrack track = CaptureCheck::follow_music(music, rec, channels, music.size(), 2, RATE * 10);
  ASSERT_TRUE(track.found) << "no music in the recording";
  EXPECT_FALSE(track.lost) << "the music was lost at its frame " << track.music_end;
  EXPECT_EQ(track.music_begin, CaptureCheck::first_sound(music, channels));
  EXPECT_GE(track.music_end + 64, music.size() / channels);
  EXPECT_LE(track.longest_gap(), RATE / 50) << track.gaps.size() << " gaps";
  EXPECT_EQ(track.glitches, 0u);
  std::printf("[ music    ] %zu frames, followed from %.3f s to %.3f s of the music, %zu gaps, the longest %zu "
              "sample frames\n",
              frames.size(), double(track.music_begin) / RATE, double(track.music_end) / RATE, track.gaps.size(),
              track.longest_gap());

  // At each beat the show reached, the music then mixed stands within the
  // frame (from the one before it to this one) of the show's time.
  unsigned checked = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (std::floor(frames[i].beat) == std::floor(frames[i - 1].beat) || frames[i].beat < 1)
      continue;
    const double show_frame = double(frames[i].beat) * beat_usec * 1e-6 * RATE;
    const long heard = track.music_at(frames[i].recorded);
    const double frame_length = double(frames[i].recorded - frames[i - 1].recorded);
    ++checked;
    ASSERT_GE(heard, 0) << "no music at beat " << frames[i].beat;
    std::printf("[ beat     ] %5.2f: show at %7.3f s, music at %7.3f s, frame of %.3f s\n", double(frames[i].beat),
                show_frame / RATE, double(heard) / RATE, frame_length / RATE);
    EXPECT_LE(std::abs(double(heard) - show_frame), frame_length)
        << "at beat " << frames[i].beat << " the music was at " << double(heard) / RATE << " s, the show at "
        << show_frame / RATE << " s, the frame lasted " << frame_length / RATE << " s";
  }
  // However slowly the frames came, the show crossed from its first beat on.
  EXPECT_GE(checked, 1u);
}

#endif

} // namespace
