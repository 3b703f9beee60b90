// The recorded-music check of the whole-show runs, on the show's own music:
// it must find the music in a recording with the silences an underrun leaves
// in it, and must not find it in other sound.

#include <gtest/gtest.h>

#include "tests/demo/capture_checks.h"

#include <random>

namespace {

class MusicCheck : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    unsigned channels = 0;
    std::vector<std::int16_t> pcm = CaptureCheck::decode_start(KVT_SHOW_DIR "/data/invi23.mp3", 40, rate, channels);
    music = CaptureCheck::mono(pcm, channels);
  }

  // The music's first `seconds` after `from` seconds, with a lead-in of
  // silence and a silence of `gap` seconds after every `every` seconds.
  static std::vector<double> recording(double from, double seconds, double lead, double gap, double every) {
    std::vector<double> r(std::size_t(lead * rate), 0.0);
    std::size_t start = std::size_t(from * rate), end = start + std::size_t(seconds * rate);
    for (std::size_t i = start; i < end && i < music.size(); ++i) {
      if (gap > 0 && i > start && (i - start) % std::size_t(every * rate) == 0)
        r.insert(r.end(), std::size_t(gap * rate), 0.0);
      r.push_back(music[i]);
    }
    return r;
  }

  static unsigned rate;
  static std::vector<double> music;
};

unsigned MusicCheck::rate = 0;
std::vector<double> MusicCheck::music;

TEST_F(MusicCheck, FindsTheMusicThroughGaps) {
  ASSERT_GT(music.size(), std::size_t(rate) * 39);
  struct Case {
    double lead, gap, every;
  } cases[] = {
      {0.0, 0, 1},       // as it was played
      {0.4, 0, 1},       // started late
      {0.2, 0.05, 0.7},  // short underruns all through
      {0.0, 0.6, 1.1},   // a long one
      {0.1, 0.02, 0.33}, // many
  };
  for (const Case &c : cases)
    EXPECT_GT(CaptureCheck::music_correlation(music, recording(0, 8, c.lead, c.gap, c.every), rate), 0.9)
        << c.lead << " " << c.gap << " " << c.every;
}

TEST_F(MusicCheck, DoesNotFindItInOtherSound) {
  // A later part of the same music, and noise of the music's loudness.
  EXPECT_LT(CaptureCheck::music_correlation(music, recording(20, 8, 0, 0, 1), rate), 0.9);
  double energy = 0;
  for (std::size_t i = 0; i < std::size_t(rate) * 8; ++i)
    energy += music[i] * music[i];
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, std::sqrt(energy / (rate * 8.0)));
  std::vector<double> hiss(std::size_t(rate) * 8);
  for (double &s : hiss)
    s = noise(random);
  EXPECT_LT(CaptureCheck::music_correlation(music, hiss, rate), 0.9);
  // Too little sound to judge.
  EXPECT_EQ(CaptureCheck::music_correlation(std::vector<double>(music.begin(), music.begin() + rate / 2), hiss, rate), 0);
}

} // namespace
