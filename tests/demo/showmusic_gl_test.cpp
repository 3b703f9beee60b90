// The show from the build's generated data tree, recorded offline as
// showcapture records it: its first beats of music are mpg123's decoding of
// the show's MP3 from that file's first sample, so that every beat sounds
// with its picture.

#include <gtest/gtest.h>

#include "tests/demo/capture_checks.h"

#include "demo/tavunkiruroz2.h"
#include "show_helpers.h"
#include "tests/al/soundfiles.h"
#include "tools/showcapture/capture.h"

#include <cstdlib>
#include <memory>

namespace {

#ifndef KVT_SHOW_DIR
TEST(ShowMusicGL, NeedsTheGeneratedTree) { GTEST_SKIP() << "this build makes no show data"; }
#else

TEST(ShowMusicGL, RecordingIsTheMusicFromItsFirstSample) {
  setenv("LP_NUM_THREADS", "0", 0);
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GL tests need a display (run under xvfb-run)";
  const std::string mp3 = KVT_SHOW_DIR "/data/invi23.mp3";
  KvtTest::ShowCollection tree(KVT_SHOW_DIR);

  // Eight beats: the opening kicks, 3.75 s.
  ShowCapture::Settings settings;
  settings.wav = SoundFiles::path("show.wav");
  settings.checkpoints = {};
  settings.until = 8;
  settings.make_show = [&tree](Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &c) {
    return new TavunkiRuroz2(w, c, *tree.res);
  };
  ShowCapture::Report report = ShowCapture::run(settings);

  unsigned rate = 0, channels = 0;
  const std::vector<std::int16_t> recorded = CaptureCheck::read_wav(settings.wav, rate, channels);
  ASSERT_EQ(rate, 44100u);
  ASSERT_EQ(channels, 2u);
  ASSERT_EQ(recorded.size(), report.music_frames * 2);
  ASSERT_GE(recorded.size(), 44100u * 2 * 3);

  const std::vector<std::int16_t> reference = SoundFiles::samples(SoundFiles::mpg123_raw(mp3));
  ASSERT_GT(reference.size(), recorded.size());
  // Rounding differs between the decoders by a unit at most.
  const std::vector<std::int16_t> start(reference.begin(), reference.begin() + recorded.size());
  EXPECT_LE(CaptureCheck::largest_difference(recorded, start), 1);
  // Not silence compared with silence: the first kick is there.
  EXPECT_LT(CaptureCheck::first_sound(start, 2), 44100u / 100);
}

#endif

} // namespace
