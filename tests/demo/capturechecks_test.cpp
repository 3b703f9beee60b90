// The recorded-music check of the show's runs, on the show's own music: it
// must follow the music through a recording sample by sample, find each
// silence an underrun leaves in it with its length, and must not find the
// music in other sound.

#include <gtest/gtest.h>

#include "tests/demo/capture_checks.h"

#include <random>

namespace {

class MusicCheck : public ::testing::Test {
protected:
  static void SetUpTestSuite() { music = CaptureCheck::decode_start(KVT_SHOW_DIR "/data/invi23.mp3", 40, rate, channels); }

  struct Recording {
    std::vector<std::int16_t> pcm;
    // The recording's frame at which each gap begins.
    std::vector<std::size_t> gaps;
  };

  // The music's first `seconds` after `from` seconds, with a lead-in of
  // silence and a silence of `gap` seconds after every `every` seconds, and
  // noise of one level on every sample as a dithering mixer adds it.
  static Recording recording(double from, double seconds, double lead, double gap, double every, bool dither) {
    Recording r;
    r.pcm.assign(std::size_t(lead * rate) * channels, 0);
    std::size_t start = std::size_t(from * rate), end = start + std::size_t(seconds * rate);
    for (std::size_t i = start; i < end && i < music.size() / channels; ++i) {
      if (gap > 0 && i > start && (i - start) % std::size_t(every * rate) == 0) {
        r.gaps.push_back(r.pcm.size() / channels);
        r.pcm.insert(r.pcm.end(), std::size_t(gap * rate) * channels, 0);
      }
      for (unsigned c = 0; c < channels; ++c)
        r.pcm.push_back(music[i * channels + c]);
    }
    if (dither) {
      std::mt19937 random(3);
      std::uniform_int_distribution<int> noise(-1, 1);
      for (std::int16_t &s : r.pcm)
        s = std::int16_t(std::max(-32768, std::min(32767, s + noise(random))));
    }
    return r;
  }

  static unsigned rate, channels;
  static std::vector<std::int16_t> music;
};

unsigned MusicCheck::rate = 0, MusicCheck::channels = 0;
std::vector<std::int16_t> MusicCheck::music;

TEST_F(MusicCheck, FollowsTheMusicThroughGaps) {
  ASSERT_EQ(channels, 2u);
  ASSERT_GT(music.size(), std::size_t(rate) * 39 * channels);
  struct Case {
    const char *name;
    double lead, gap, every;
    bool dither;
  } cases[] = {
      {"as it was played", 0.0, 0, 1, false},
      {"started late, dithered", 0.4, 0, 1, true},
      {"short underruns all through", 0.2, 0.05, 0.7, true},
      {"a long one", 0.0, 0.6, 1.1, false},
      {"many", 0.1, 0.02, 0.33, true},
      {"one of a millisecond", 0.0, 0.001, 5, false},
  };
  const std::size_t seconds = 8;
  for (const Case &c : cases) {
    Recording r = recording(0, seconds, c.lead, c.gap, c.every, c.dither);
    CaptureCheck::MusicTrack t = CaptureCheck::follow_music(music, r.pcm, channels, music.size(), 2, rate * 2);
    ASSERT_TRUE(t.found) << c.name;
    EXPECT_FALSE(t.lost) << c.name;
    EXPECT_EQ(t.glitches, 0u) << c.name;
    const std::size_t lead = std::size_t(c.lead * rate), gap = std::size_t(c.gap * rate);
    EXPECT_EQ(t.stretches.front().delay, long(lead)) << c.name;
    ASSERT_EQ(t.gaps.size(), r.gaps.size()) << c.name;
    for (std::size_t i = 0; i < t.gaps.size(); ++i) {
      EXPECT_EQ(t.gaps[i].frames, gap) << c.name << ", gap " << i;
      // Found where the music and the silence first differ by more than the
      // tolerance: at most where the silence began, a little later when the
      // music is quiet there.
      EXPECT_GE(t.gaps[i].at, r.gaps[i]) << c.name << ", gap " << i;
      EXPECT_LT(t.gaps[i].at, r.gaps[i] + rate / 100) << c.name << ", gap " << i;
    }
    EXPECT_EQ(t.longest_gap(), r.gaps.empty() ? 0 : gap) << c.name;
    // The music followed to the recording's end.
    EXPECT_GE(t.music_end + 64, seconds * rate) << c.name;
    // After all the gaps, the recording's last frame holds the music's.
    std::size_t last = r.pcm.size() / channels - 1;
    EXPECT_EQ(t.music_at(last), long(seconds * rate - 1)) << c.name;
    if (!r.gaps.empty()) {
      EXPECT_EQ(t.music_at(r.gaps.back() + gap / 2), -1) << c.name << ": within the last gap";
    }
  }
}

TEST_F(MusicCheck, AClickIsNoGap) {
  Recording r = recording(0, 4, 0, 0, 1, false);
  r.pcm[2 * rate * channels] += 1000;
  CaptureCheck::MusicTrack t = CaptureCheck::follow_music(music, r.pcm, channels, music.size(), 2, rate);
  EXPECT_TRUE(t.found);
  EXPECT_EQ(t.glitches, 1u);
  EXPECT_TRUE(t.gaps.empty());
  EXPECT_EQ(t.music_at(3 * rate), long(3 * rate));
}

TEST_F(MusicCheck, StopsAtTheLimit) {
  Recording r = recording(0, 6, 0, 0, 1, false);
  CaptureCheck::MusicTrack t = CaptureCheck::follow_music(music, r.pcm, channels, 2 * rate, 2, rate);
  EXPECT_EQ(t.music_end, 2 * rate);
  EXPECT_EQ(t.music_at(3 * rate), -1);
}

TEST_F(MusicCheck, DoesNotFindItInOtherSound) {
  // A later part of the same music, and noise of the music's loudness.
  EXPECT_FALSE(CaptureCheck::follow_music(music, recording(20, 8, 0, 0, 1, false).pcm, channels, music.size(), 2, rate)
                   .found);
  double energy = 0;
  for (std::size_t i = 0; i < std::size_t(rate) * 8 * channels; ++i)
    energy += double(music[i]) * music[i];
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, std::sqrt(energy / (rate * 8.0 * channels)));
  std::vector<std::int16_t> hiss(std::size_t(rate) * 8 * channels);
  for (std::int16_t &s : hiss)
    s = std::int16_t(std::max(-32768.0, std::min(32767.0, noise(random))));
  EXPECT_FALSE(CaptureCheck::follow_music(music, hiss, channels, music.size(), 2, rate).found);
  // Music that a dry spell lost for longer than looked for.
  Recording r = recording(0, 8, 0, 1.5, 3, false);
  CaptureCheck::MusicTrack t = CaptureCheck::follow_music(music, r.pcm, channels, music.size(), 2, rate);
  EXPECT_TRUE(t.found);
  EXPECT_TRUE(t.lost);
  EXPECT_LT(t.music_end, 3 * rate + rate / 100);
}

} // namespace
