// The show from the build's generated data tree, recorded offline to its
// end as showcapture records it: the recording stops where the show does,
// so its music must have fallen silent by then, along with the picture's
// last fade to black, and not end on a click.

#include <gtest/gtest.h>

#include "tests/demo/capture_checks.h"

#include "demo/tavunkiruroz2.h"
#include "show_helpers.h"
#include "tests/al/soundfiles.h"
#include "tools/showcapture/capture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

#ifndef KVT_SHOW_DIR
TEST(ShowEndGL, NeedsTheGeneratedTree) { GTEST_SKIP() << "this build makes no show data"; }
#else

// Root mean square of both channels over sample frames [from, to).
double rms(const std::vector<std::int16_t> &s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = 2 * from; i < 2 * to; ++i)
    sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(2 * (to - from)));
}

TEST(ShowEndGL, RecordingFallsSilentWithTheLastFade) {
  setenv("LP_NUM_THREADS", "0", 0);
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GL tests need a display (run under xvfb-run)";
  const std::string mp3 = KVT_SHOW_DIR "/data/invi23.mp3";
  KvtTest::ShowCollection tree(KVT_SHOW_DIR);

  // The show's timeline as the show itself has it: where it ends, and its
  // last fade to black.
  float show_end = 0, fade_start = -1, fade_end = -1;
  double beat_seconds = 0;
  // The whole show at two frames a second and in a tiny window, to keep it
  // cheap. The music under a frame, half a second, is within what each
  // frame leaves queued: the streamer tops the queue up to four buffers of
  // a quarter of a second before the frame's music is mixed.
  ShowCapture::Settings settings;
  settings.width = 32;
  settings.height = 18;
  settings.fps = 2;
  settings.wav = SoundFiles::path("show.wav");
  settings.checkpoints = {};
  settings.make_show = [&](Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &c) {
    TavunkiRuroz2 *show = new TavunkiRuroz2(w, c, *tree.res);
    for (const Sequencer::Entry &e : show->get_sequencer().get_entries()) {
      show_end = std::max(show_end, e.end);
      if (e.action == &show->fade_black && e.end > fade_end) {
        fade_start = e.start;
        fade_end = e.end;
      }
    }
    beat_seconds = double(show->get_sequencer().get_beat_duration().raw()) / 1e6;
    return show;
  };
  ShowCapture::Report report = ShowCapture::run(settings);
  RecordProperty("startup_seconds", std::to_string(report.startup_seconds));
  RecordProperty("show_seconds", std::to_string(report.show_seconds));

  ASSERT_GT(show_end, 0.0f);
  ASSERT_EQ(fade_end, show_end) << "the show doesn't end on a fade to black";
  ASSERT_GE(fade_end - fade_start, 2.0f);
  unsigned rate = 0, channels = 0;
  const std::vector<std::int16_t> recorded = CaptureCheck::read_wav(settings.wav, rate, channels);
  ASSERT_EQ(rate, 44100u);
  ASSERT_EQ(channels, 2u);
  ASSERT_EQ(recorded.size(), report.music_frames * 2);
  const double frames_per_beat = beat_seconds * rate;
  const std::size_t end = std::size_t(std::ceil(show_end * frames_per_beat));
  ASSERT_EQ(report.music_frames, end) << "the recording isn't the show's length";

  // All of it is the music, with no gap: mpg123's decoding of the MP3 the
  // show plays, within a unit of rounding.
  const std::vector<std::int16_t> music = SoundFiles::samples(SoundFiles::mpg123_raw(mp3));
  ASSERT_GT(music.size(), recorded.size());
  EXPECT_LE(CaptureCheck::largest_difference(recorded, std::vector<std::int16_t>(music.begin(),
                                                                                   music.begin() + recorded.size())),
            1);

  // Over the fade and the beats before it, quieter beat by beat; no beat
  // before the fade's last one is silent already.
  auto frame_at = [&](double beat) { return std::size_t(std::ceil(beat * frames_per_beat)); };
  std::vector<double> level;
  std::string levels;
  for (double b = fade_start - 4; b + 1 <= fade_end; ++b) {
    level.push_back(rms(recorded, frame_at(b), frame_at(b + 1)));
    levels += " " + std::to_string(int(std::lround(level.back())));
  }
  RecordProperty("beat_rms", levels);
  for (std::size_t i = 1; i < level.size(); ++i)
    EXPECT_LT(level[i], level[i - 1]) << "beat " << fade_start - 4 + i << ":" << levels;
  for (std::size_t i = 0; i + 1 < level.size(); ++i)
    EXPECT_GT(level[i], 327.67) << "beat " << fade_start - 4 + i << ":" << levels;

  // The last 50 ms below -40 dBFS, ending near 0 with no step.
  const std::size_t last50 = end - std::size_t(0.05 * rate);
  const double end_rms = rms(recorded, last50, end);
  RecordProperty("last_50ms_rms", std::to_string(end_rms));
  RecordProperty("last_100ms_rms", std::to_string(rms(recorded, end - std::size_t(0.1 * rate), end)));
  EXPECT_LT(end_rms, 327.67);
  for (unsigned c = 0; c < 2; ++c) {
    RecordProperty("last_sample_" + std::to_string(c), recorded[2 * (end - 1) + c]);
    EXPECT_LT(std::abs(recorded[2 * (end - 1) + c]), 33) << "channel " << c;
    int jump = 0;
    for (std::size_t i = last50 + 1; i < end; ++i)
      jump = std::max(jump, std::abs(recorded[2 * i + c] - recorded[2 * (i - 1) + c]));
    EXPECT_LT(jump, 33) << "channel " << c;
  }
}

#endif

} // namespace
