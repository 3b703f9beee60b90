// showcapture's run of a show, with a probe show whose picture says which
// beat it was drawn at and whose music is a made MP3: the frames counted as
// the sequencer steps, the pictures of the checkpoints read from the screen,
// the music mixed offline sample for sample whatever the frames cost, and a
// real-time run through openal-soft's wave writer that falls behind.

// Before the X headers, whose macros (None) its names would meet.
#include <gtest/gtest.h>

#include "tests/demo/capture_checks.h"

#include "datafile/directorysource.h"
#include "demo/demo.h"
#include "gl/render/renderable.h"
#include "gl/resources/resources.h"
#include "tests/al/soundfiles.h"
#include "tests/graphics/x11_helpers.h"
#include "tools/showcapture/capture.h"

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// The window is read from the screen: no other test's window may cover it.
::testing::Environment *const server = ::testing::AddGlobalTestEnvironment(new KvtTest::PrivateServerEnvironment);

// Fills the picture with red = 40 per whole beat, green 0, blue 255.
class BeatColour : public Kvt::GL::Renderable {
public:
  explicit BeatColour(const Sequencer &s) : sequencer(s) {}
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override {
    glClearColor(std::floor(sequencer.get_beat()) * 40 / 255.0f, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

private:
  const Sequencer &sequencer;
};

// Six beats (or as many as asked for) at 128 a minute; every `slow_every`th
// frame takes `slow_ms` milliseconds longer.
class ProbeShow : public Demo {
public:
  ProbeShow(Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &c, Kvt::DataFile::Collection &r, float beats = 6,
            unsigned slow_every = 0, unsigned slow_ms = 0)
      : Demo(w, c, r), colour(sequencer), slow_every(slow_every), slow_ms(slow_ms) {
    sequencer.set_tempo(128);
    sequencer.add_action(span, 0, beats);
    view.set_content(&colour);
  }
  void tick() override {
    if (!music_started) {
      music_started = true;
      play_music("probe.mp3");
    }
    if (slow_every && ++frames % slow_every == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms));
    Demo::tick();
  }

private:
  BeatColour colour;
  Sequencer::Action span;
  bool music_started = false;
  unsigned slow_every, slow_ms;
  unsigned frames = 0;
};

struct ProbeData {
  SoundFiles::Mp3 mp3 = SoundFiles::make_mp3("probe", 44100, 2, 4.0);
  Kvt::GL::Resources resources;
  Kvt::DataFile::DirectorySource files;
  ProbeData() {
    files.add_directory(SoundFiles::dir());
    resources.add_source(files);
  }
};

// A real-time run whose frames can't keep up says so, naming the file whose
// music has run ahead of them. First of the runs: openal-soft reads its
// configuration, which chooses the wave writer, when the process opens its
// first device, loopback or not.
TEST(ShowCapture, RealTimeRunThatFallsBehind) {
  ProbeData data;
  ShowCapture::Settings settings;
  settings.wav = SoundFiles::path("behind.wav");
  settings.checkpoints = {};
  settings.real_time = true;
  // 30 frames of at least 100 ms for a second of show.
  settings.make_show = [&](Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &gl) {
    return new ProbeShow(w, gl, data.resources, 2, 1, 100);
  };
  ShowCapture::Report report = ShowCapture::run(settings);
  EXPECT_GT(report.behind_seconds, 1.0);
  std::string warning = ShowCapture::lateness_warning(settings, report);
  EXPECT_NE(warning.find("fell behind real time"), std::string::npos) << warning;
  EXPECT_NE(warning.find(settings.wav), std::string::npos) << warning;
  // The wave writer recorded the music as it played.
  unsigned rate = 0, channels = 0;
  EXPECT_GT(CaptureCheck::read_wav(settings.wav, rate, channels).size(), 44100u * 2);

  ShowCapture::Report in_time;
  in_time.behind_seconds = 0.02;
  EXPECT_EQ(ShowCapture::lateness_warning(settings, in_time), "") << "within a frame";
  settings.real_time = false;
  EXPECT_EQ(ShowCapture::lateness_warning(settings, report), "") << "offline";
}

TEST(ShowCapture, FramesPicturesAndMusic) {
  ProbeData data;
  Kvt::GL::Resources &resources = data.resources;

  ShowCapture::Settings settings;
  settings.frames_dir = SoundFiles::dir();
  settings.wav = SoundFiles::path("music.wav");
  settings.checkpoints = {0, 1.5f, 3, 6};
  settings.make_show = [&resources](Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &c) {
    return new ProbeShow(w, c, resources);
  };
  ShowCapture::Report report = ShowCapture::run(settings);

  EXPECT_EQ(report.ticks, CaptureCheck::predicted_ticks(32, 128, 6));
  EXPECT_EQ(report.frames.size(), report.ticks);
  EXPECT_EQ(report.frames.front().beat, 0.0f);
  EXPECT_GE(report.frames.back().beat, 6.0f);
  EXPECT_EQ(report.behind_seconds, 0.0) << "not held to real time";

  ASSERT_EQ(report.files.size(), 4u);
  const int reds[] = {0, 40, 120, 240};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(report.files[i], SoundFiles::dir() + "/" + ShowCapture::frame_file_name(settings.checkpoints[i]));
    CaptureCheck::Picture p = CaptureCheck::load_png(report.files[i]);
    ASSERT_TRUE(p.ok()) << report.files[i];
    EXPECT_EQ(p.width, 320u);
    EXPECT_EQ(p.height, 180u);
    int worst = 0;
    for (std::size_t px = 0; px < p.rgb.size(); px += 3) {
      worst = std::max(worst, std::abs(int(p.rgb[px]) - reds[i]));
      worst = std::max(worst, int(p.rgb[px + 1]));
      worst = std::max(worst, 255 - int(p.rgb[px + 2]));
    }
    EXPECT_LE(worst, 1) << report.files[i] << ": the first pixel is " << int(p.rgb[0]) << " " << int(p.rgb[1]) << " "
                        << int(p.rgb[2]);
  }
  EXPECT_EQ(ShowCapture::frame_file_name(151.9f), "beat_151.9.png");
  EXPECT_EQ(ShowCapture::frame_file_name(0), "beat_000.0.png");

  // Six beats of music, sample for sample.
  unsigned rate = 0, channels = 0, mrate = 0, mchannels = 0;
  std::vector<std::int16_t> pcm = CaptureCheck::read_wav(settings.wav, rate, channels);
  ASSERT_EQ(channels, 2u);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(report.music_frames, 124032u);
  ASSERT_EQ(pcm.size(), 124032u * 2);
  std::vector<std::int16_t> decoded = CaptureCheck::decode_frames(data.mp3.file, 124032, mrate, mchannels);
  ASSERT_EQ(decoded.size(), pcm.size());
  EXPECT_EQ(CaptureCheck::largest_difference(pcm, decoded), 0);
}

// Whoever follows the run learns of each frame, with the beat the run ends at,
// and of each picture as soon as its file is complete, in the order of the
// checkpoints: after the last frame short of it, before the next frame.
TEST(ShowCapture, FramesAndPicturesAreToldAsTheyCome) {
  ProbeData data;
  struct Case {
    float until, end;
    std::vector<float> pictures;
  } cases[] = {
      {0, 6, {0, 1.5f, 3, 6}},
      {4, 4, {0, 1.5f, 3}},
      {10, 6, {0, 1.5f, 3, 6}}, // the show ends first
  };
  for (const Case &c : cases) {
    ShowCapture::Settings settings;
    settings.frames_dir = SoundFiles::dir();
    settings.checkpoints = {0, 1.5f, 3, 6};
    settings.until = c.until;
    settings.make_show = [&](Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &gl) {
      return new ProbeShow(w, gl, data.resources);
    };
    std::vector<float> beats, ends;
    struct Told {
      float checkpoint;
      std::string path;
      std::size_t frames_before;
      bool complete;
    };
    std::vector<Told> told;
    settings.frame_drawn = [&](float beat, float end) {
      beats.push_back(beat);
      ends.push_back(end);
    };
    settings.picture_written = [&](float checkpoint, const std::string &path) {
      CaptureCheck::Picture p = CaptureCheck::load_png(path);
      told.push_back({checkpoint, path, beats.size(), p.ok() && p.width == 320 && p.height == 180});
    };
    ShowCapture::Report report = ShowCapture::run(settings);

    ASSERT_EQ(beats.size(), report.ticks) << c.until;
    EXPECT_EQ(ends, std::vector<float>(report.ticks, c.end)) << c.until;
    EXPECT_GE(beats.back(), c.end) << c.until;
    for (std::size_t i = 0; i < report.frames.size(); ++i)
      EXPECT_EQ(beats[i], report.frames[i].beat) << c.until << ": frame " << i;
    ASSERT_EQ(told.size(), c.pictures.size()) << c.until;
    for (std::size_t i = 0; i < told.size(); ++i) {
      const Told &t = told[i];
      EXPECT_EQ(t.checkpoint, c.pictures[i]) << c.until;
      EXPECT_EQ(t.path, report.files[i]) << c.until;
      EXPECT_TRUE(t.complete) << c.until << ": " << t.path;
      // The frame that reached the checkpoint is told after its picture.
      ASSERT_LT(t.frames_before, beats.size()) << c.until << ": " << t.checkpoint;
      EXPECT_GE(beats[t.frames_before], t.checkpoint) << c.until;
      if (t.frames_before > 0) {
        EXPECT_LT(beats[t.frames_before - 1], t.checkpoint) << c.until;
      }
    }
  }
}

// However the frames come, the file holds the show's length of music,
// sample for sample; frame n stands at sample frame ceil(n * 44100 / fps).
TEST(ShowCapture, OfflineMusicWhateverTheFramesCost) {
  ProbeData data;
  struct Case {
    float fps, beats;
    unsigned slow_every, slow_ms;
    std::uint64_t frames;
  } cases[] = {
      {32, 6, 0, 0, 124032},    // 2.8125 s: 124031.25 frames
      {25, 6, 3, 40, 124032},   // a frame beyond the end, and a slow one in three
      {7.5f, 4.5f, 1, 30, 93024}, // every frame slow; 2.109375 s
  };
  for (const Case &c : cases) {
    ShowCapture::Settings settings;
    settings.wav = SoundFiles::path("offline.wav");
    settings.fps = c.fps;
    settings.checkpoints = {};
    settings.make_show = [&](Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &gl) {
      return new ProbeShow(w, gl, data.resources, c.beats, c.slow_every, c.slow_ms);
    };
    ShowCapture::Report report = ShowCapture::run(settings);
    EXPECT_EQ(report.ticks, CaptureCheck::predicted_ticks(c.fps, 128, c.beats)) << c.fps;
    EXPECT_EQ(report.music_frames, c.frames) << c.fps;
    unsigned rate = 0, channels = 0, mrate = 0, mchannels = 0;
    std::vector<std::int16_t> pcm = CaptureCheck::read_wav(settings.wav, rate, channels);
    std::vector<std::int16_t> decoded = CaptureCheck::decode_frames(data.mp3.file, c.frames, mrate, mchannels);
    EXPECT_EQ(rate, 44100u) << c.fps;
    ASSERT_EQ(pcm.size(), c.frames * 2) << c.fps;
    ASSERT_EQ(decoded.size(), pcm.size()) << c.fps;
    EXPECT_EQ(CaptureCheck::largest_difference(pcm, decoded), 0) << c.fps;
  }
}

TEST(ShowCapture, MusicFramesAt) {
  struct Case {
    std::int64_t usec;
    unsigned rate;
    std::uint64_t frames;
  } cases[] = {
      {0, 44100, 0},          {-5, 44100, 0},           {31250, 44100, 1379}, // 1378.125
      {208125000, 44100, 9178313}, {1000000, 44100, 44100}, {1000000, 48000, 48000},
      {1, 44100, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ShowCapture::music_frames_at(Kvt::Time::TimeDelta(c.usec), c.rate), c.frames) << c.usec;
}

TEST(ShowCapture, SectionSummary) {
  std::vector<ShowCapture::FrameTime> frames;
  // Plasma: 1..20 ms, the slowest in the middle at beat 10.5; twister: two
  // frames of 5 ms, the first of them named; nothing else.
  for (int i = 1; i <= 20; ++i)
    frames.push_back({i == 10 ? 10.5f : float(i), (i == 10 ? 20 : i == 20 ? 10 : i) / 1000.0});
  frames.push_back({100, 0.005});
  frames.push_back({101.5f, 0.005});
  std::string text = ShowCapture::summarize(frames);
  EXPECT_NE(text.find("plasma                       20     10.50     19.00     20.00        10.50\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("twister                       2      5.00      5.00      5.00       100.00\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("end                           0         -         -         -            -\n"), std::string::npos)
      << text;
}

} // namespace
