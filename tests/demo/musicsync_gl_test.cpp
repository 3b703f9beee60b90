// The show from the build's generated data tree as the program plays it,
// following its music, while every frame is held back by 300 ms, its sound
// played in real time through openal-soft's wave writer: the recording holds
// the music without a gap longer than 20 ms, and the picture keeps with the
// music, whether the frames stay up long or take long to draw. The
// recording holds the music as it was mixed; it is heard the output latency
// that the device reports later (the wave writer reports one as any device
// does), and the picture keeps with the music heard.

#include <gtest/gtest.h>

#include "tests/demo/capture_checks.h"

#include "al/context.h"
#include "al/device.h"
#include "al/private.h"
#include "demo/colorfadeaction.h"
#include "demo/frameclock.h"
#include "demo/tavunkiruroz2.h"

#include "show_environment.h"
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
#include <vector>

namespace {

using DemoTest::ShowEnvironment;

#ifndef KVT_SHOW_DIR
TEST(MusicSyncGL, NeedsTheGeneratedTree) { GTEST_SKIP() << "this build makes no show data"; }
#else

// The show's first 24 beats (11.25 s): the magazine's opening and the plasma.
const float END_BEAT = 24;
const unsigned RATE = 44100;
const std::chrono::milliseconds HOLD(300);

ShowEnvironment *const gl_env =
    static_cast<ShowEnvironment *>(::testing::AddGlobalTestEnvironment(new ShowEnvironment));

// The recording of the music that a device opened in this process plays:
// openal-soft reads its settings when it opens its first device, and the
// wave writer starts the file over whenever a device is opened.
const std::string &wave_file() {
  static KvtTest::TempDir dir("kvt-musicsync");
  static const std::string wav = dir.file("music.wav");
  static bool set = false;
  if (!set) {
    const std::string conf = dir.file("alsoft.conf");
    // Neither dither nor a limiter: the recording holds the music's samples.
    KvtTest::write_file(conf, "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                              "dither = false\noutput-limiter = false\n[wave]\nfile = " +
                                  wav + "\n");
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    set = true;
  }
  return wav;
}

// A frame as the recording saw it: the sample frames the device had mixed
// when the frame began and when its swap had returned, and the show's beat
// that it drew; how far ahead of the music the show aimed it, and how long
// it took from start to swap (microseconds).
struct Frame {
  std::uint64_t started;
  std::uint64_t swapped;
  float beat;
  std::int64_t lead;
  std::int64_t cost;
};

// Holds the frame it is ticked in back by HOLD, once, after show time is set
// and before the picture is drawn and swapped: a frame that takes that long
// to draw, whatever the machine.
class HoldFrame : public Sequencer::Action {
public:
  bool armed = false;
  void tick(float, float) override {
    if (armed) {
      armed = false;
      std::this_thread::sleep_for(HOLD);
    }
  }
};

// A show that draws nothing and takes HOLD to draw each frame, to its
// music: what its frames cost is the test's, not the machine's.
class HeldShow : public Demo {
public:
  explicit HeldShow(Kvt::DataFile::Collection &c) : Demo(*gl_env->window, *gl_env->context, c) {
    sequencer.set_tempo(128);
    sequencer.add_static_action(hold);
    sequencer.add_action(span, 0, 444);
  }
  void tick() override {
    if (!has_music_decoder())
      play_music(TavunkiRuroz2::MUSIC);
    Demo::tick();
  }
  HoldFrame hold;

private:
  Sequencer::Action span;
};

// The show played as the program plays it, every frame staying up HOLD
// after its swap, or the held show, each frame taking HOLD to draw; the
// music recorded through the wave writer and followed in the recording.
struct SyncRun {
  std::vector<Frame> frames;
  // The middles of the show's colour fades of a beat or more.
  std::vector<float> fade_middles;
  float beat_usec = 0;
  CaptureCheck::MusicTrack track;
  std::vector<std::int16_t> music;

  // The device's output latency, and how much it mixes at a time (its
  // clock moves by that much at once), in sample frames.
  std::uint64_t latency = 0;
  std::uint64_t mix = 0;

  // The music's time (in sample frames) heard when the device had mixed
  // that much; -1 where the recording holds none of it.
  long heard(std::uint64_t mixed) const { return mixed < latency ? -1 : track.music_at(mixed - latency); }
  double show_frames(float beat) const { return double(beat) * beat_usec * 1e-6 * RATE; }

  void play(bool hold_inside) {
    const std::string &wav = wave_file();
    {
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
      ALCint64SOFT latency_ns = 0;
      get_integer64(handle, ALC_DEVICE_LATENCY_SOFT, 1, &latency_ns);
      ASSERT_GE(latency_ns, 0);
      latency = std::uint64_t(latency_ns) * RATE / 1000000000u;
      ALCint refresh = 0;
      alcGetIntegerv(handle, ALC_REFRESH, 1, &refresh);
      ASSERT_GT(refresh, 0);
      mix = (RATE + unsigned(refresh) - 1) / unsigned(refresh);
      std::printf("[ latency  ] %.1f ms, mixed %.1f ms at a time\n", double(latency_ns) * 1e-6,
                  double(mix) * 1000 / RATE);

      KvtTest::ShowCollection tree(KVT_SHOW_DIR);
      std::unique_ptr<Demo> show;
      HeldShow *held = nullptr;
      if (hold_inside)
        show.reset(held = new HeldShow(*tree.res));
      else
        show.reset(new TavunkiRuroz2(*gl_env->window, *gl_env->context, *tree.res));
      show->enable_music();
      beat_usec = float(show->get_sequencer().get_beat_duration().raw());
      for (const Sequencer::Entry &e : show->get_sequencer().get_entries())
        if (dynamic_cast<const ColorFadeAction *>(e.action) && e.end - e.start >= Demo::FADE_BEATS)
          fade_middles.push_back((e.start + e.end) / 2);
      // However slow a frame, the show moves on with the music: a run of
      // 24 beats that took ten times the frames it should would be stuck.
      const unsigned limit = unsigned(END_BEAT * beat_usec / 1e6f / 0.3f) * 10;
      while (show->get_sequencer().get_beat() < END_BEAT) {
        ASSERT_LT(frames.size(), limit) << "the show is stuck at beat " << show->get_sequencer().get_beat();
        const std::uint64_t at = mixed();
        if (held)
          held->hold.armed = true;
        const auto begun = std::chrono::steady_clock::now();
        show->tick();
        const auto cost = std::chrono::steady_clock::now() - begun;
        frames.push_back(Frame{at, mixed(), show->get_sequencer().get_beat(), show->get_frame_lead().raw(),
                               std::chrono::duration_cast<std::chrono::microseconds>(cost).count()});
        if (!hold_inside)
          std::this_thread::sleep_for(HOLD);
      }
      // The music on past the last frame, for the recording to hold it.
      if (hold_inside)
        std::this_thread::sleep_for(HOLD);
      show.reset();
    }

    unsigned rate = 0, channels = 0, mrate = 0, mchannels = 0;
    std::vector<std::int16_t> rec = CaptureCheck::read_wav(wav, rate, channels);
    ASSERT_EQ(rate, RATE);
    ASSERT_EQ(channels, 2u);
    // The music as far as it had played when the last frame was seen, and
    // 200 ms into the 300 ms the recording went on after that: found first
    // in the recording with seconds more of the music than the show reached
    // (the recording holds silence after its end, where the following stops).
    const std::size_t reached = std::size_t(show_frames(frames.back().beat));
    music = CaptureCheck::decode_frames(KVT_SHOW_DIR "/data/invi23.mp3", reached + 5 * RATE, mrate, mchannels);
    ASSERT_EQ(mrate, RATE);
    ASSERT_EQ(mchannels, 2u);
    const long last_seen =
        CaptureCheck::follow_music(music, rec, channels, music.size(), 2, RATE * 10).music_at(frames.back().swapped);
    ASSERT_GE(last_seen, 0) << "no music in the recording when the last frame was seen";
    music.resize(std::min(music.size(), (std::size_t(last_seen) + RATE / 5) * mchannels));

    // The music whole: followed to where the show got, with no dry spell
    // longer than 20 ms and no other fault.
    track = CaptureCheck::follow_music(music, rec, channels, music.size(), 2, RATE * 10);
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
  }
};

// Every frame stays up 300 ms after its swap, the show's own frames taking
// what they take on this machine: at each beat the show reached, its time
// stands where the music was when the frame read it, plus no more than the
// frame's aim (or the frame before's, where the music read stood behind the
// picture), within 100 ms: the music's position moves as often as the
// mixer mixes, and between two mixes the show goes on by the clock. The
// frame reads the music when it begins: no earlier than the music the
// device had mixed when the frame began, no
// later than what it had mixed when its swap returned, however long a busy
// machine took in between. A frame that stopped halfway through a colour
// fade of a beat or more, so that the fade is seen on its way, may show a
// beat behind the music.
TEST(MusicSyncGL, FramesThatStayUpSkipPictureNeverMusic) {
  SyncRun run;
  ASSERT_NO_FATAL_FAILURE(run.play(false));
  const std::vector<Frame> &frames = run.frames;
  const double tolerance = 0.1 * RATE;
  const std::vector<float> &stops = run.fade_middles;
  unsigned checked = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (std::floor(frames[i].beat) == std::floor(frames[i - 1].beat) || frames[i].beat < 1)
      continue;
    const double show_frame = run.show_frames(frames[i].beat);
    const long heard = run.heard(frames[i].started), heard_last = run.heard(frames[i].swapped);
    const double aim = double(std::max(frames[i].lead, frames[i - 1].lead)) * 1e-6 * RATE;
    ++checked;
    ASSERT_GE(heard, 0) << "no music at beat " << frames[i].beat;
    ASSERT_GE(heard_last, heard);
    std::printf("[ beat     ] %5.2f: show at %7.3f s, music at %7.3f s to %7.3f s, aimed %.3f s ahead\n",
                double(frames[i].beat), show_frame / RATE, double(heard) / RATE, double(heard_last) / RATE,
                aim / RATE);
    if (std::find(stops.begin(), stops.end(), frames[i].beat) == stops.end()) {
      EXPECT_GE(show_frame, double(heard) - tolerance)
          << "at beat " << frames[i].beat << " the show was behind the music at " << double(heard) / RATE << " s";
    }
    EXPECT_LE(show_frame, double(heard_last) + aim + tolerance)
        << "at beat " << frames[i].beat << " the show was ahead of the music at " << double(heard_last) / RATE
        << " s by more than its aim, " << aim / RATE << " s";
  }
  // However slowly the frames came, the show crossed from its first beat on.
  EXPECT_GE(checked, 1u);
}

// Every frame takes 300 ms to draw and is seen only when its swap returns.
// Once the frame clock has timed five frames, each frame shows the beat the
// music is at when it is seen, but for what the frame took beyond its aim
// and what the device mixed beyond the frame's time, both of which the test
// measures. What is left is how far the show's reading of the music ran
// ahead of the device's clock when the frame began: the show goes on by
// its clock between two mixes, and the device's clock moves a mix at a
// time. Half the frames or more must be within one mix of it and 2 ms,
// and every frame within the show's longest run by the clock (50 ms) and
// that: on a busy machine the device's mixer falls behind the clock and
// catches up, and the show has then run by its clock for longer than a mix
// when a frame begins. The first is the show's: most frames must be held
// to their time, within one mix and 2 ms (the show takes the music to be
// where the device's clock stood when it saw it move, so that a hold may
// end up to a mix after its time, never before). A frame that began while
// the device had mixed nothing since the frame before it began is not
// judged. The music is whole as above.
TEST(MusicSyncGL, SlowFramesShowWhereTheMusicIsWhenSeen) {
  SyncRun run;
  ASSERT_NO_FATAL_FAILURE(run.play(true));
  const std::vector<Frame> &frames = run.frames;
  const double tolerance = double(run.mix) + 0.002 * RATE;
  const std::int64_t steady = std::int64_t(tolerance * 1e6 / RATE);
  const double longest = tolerance + double(Demo::MUSIC_EXTRAPOLATION.raw()) * 1e-6 * RATE;
  unsigned checked = 0, unsteady = 0, still = 0;
  double worst = 0, farthest = 0;
  std::vector<double> unaccounted;
  for (std::size_t i = FrameClock::Lead::FRAMES; i < frames.size(); ++i) {
    const Frame &f = frames[i];
    const double show_frame = run.show_frames(f.beat);
    const long heard = run.heard(f.swapped);
    ASSERT_GE(heard, 0) << "no music at beat " << f.beat;
    const double off = show_frame - double(heard);
    // What the frame's aim and the device's mixing account for.
    const double beyond = double(f.lead) * 1e-6 * RATE - double(f.swapped - f.started);
    std::printf("[ frame    ] %5.2f: aimed %.3f s ahead, drawn in %.3f s while %.3f s were mixed, %+.1f ms from the "
                "music when seen, %+.1f ms of it unaccounted for\n",
                double(f.beat), double(f.lead) * 1e-6, double(f.cost) * 1e-6, double(f.swapped - f.started) / RATE,
                off * 1000 / RATE, (off - beyond) * 1000 / RATE);
    if (f.started == frames[i - 1].started) {
      ++still;
      continue;
    }
    ++checked;
    if (std::abs(f.cost - f.lead) > steady)
      ++unsteady;
    farthest = std::max(farthest, std::abs(off));
    worst = std::max(worst, std::abs(off - beyond));
    unaccounted.push_back(std::abs(off - beyond));
    EXPECT_LE(std::abs(off - beyond), longest)
        << "frame " << i << " showed beat " << f.beat << " (" << show_frame / RATE << " s) when the music was at "
        << double(heard) / RATE << " s, aimed " << double(f.lead) * 1e-6 << " s ahead while the device mixed "
        << double(f.swapped - f.started) / RATE << " s";
  }
  ASSERT_GE(checked, 10u);
  std::nth_element(unaccounted.begin(), unaccounted.begin() + unaccounted.size() / 2, unaccounted.end());
  const double median = unaccounted[unaccounted.size() / 2];
  std::printf("[ seen     ] %u frames checked, the farthest %.1f ms from the music, %.1f ms of it unaccounted for "
              "(%.1f ms allowed), the median %.1f ms (%.1f ms allowed); %u not held to their time; %u begun with the "
              "device standing still\n",
              checked, farthest * 1000 / RATE, worst * 1000 / RATE, longest * 1000 / RATE, median * 1000 / RATE,
              tolerance * 1000 / RATE, unsteady, still);
  EXPECT_LE(median, tolerance) << "the show's reading of the music ran ahead of the device's clock";
  EXPECT_GE(checked, 3 * unsteady) << "the frames were not held to their time";
}

#endif

} // namespace
