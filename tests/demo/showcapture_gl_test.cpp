// showcapture's run of a show, with a probe show of six beats whose picture
// says which beat it was drawn at and whose music is a made MP3: the frames
// counted as the sequencer steps, the pictures of the checkpoints read from
// the screen, the music recorded through openal-soft's wave writer.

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

#include <cmath>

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

class ProbeShow : public Demo {
public:
  ProbeShow(Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &c, Kvt::DataFile::Collection &r)
      : Demo(w, c, r), colour(sequencer) {
    sequencer.set_tempo(128);
    sequencer.add_action(span, 0, 6);
    view.set_content(&colour);
  }
  void tick() override {
    if (!music_started) {
      music_started = true;
      play_music("probe.mp3");
    }
    Demo::tick();
  }

private:
  BeatColour colour;
  Sequencer::Action span;
  bool music_started = false;
};

TEST(ShowCapture, FramesPicturesAndMusic) {
  SoundFiles::Mp3 mp3 = SoundFiles::make_mp3("probe", 44100, 2, 4.0);
  Kvt::GL::Resources resources;
  Kvt::DataFile::DirectorySource files;
  files.add_directory(SoundFiles::dir());
  resources.add_source(files);

  ShowCapture::Settings settings;
  settings.frames_dir = SoundFiles::dir();
  settings.wav = SoundFiles::path("music.wav");
  settings.checkpoints = {0, 1.5f, 3, 6};
  settings.make_show = [&resources](Kvt::Graphics::Window &w, Kvt::Graphics::GLContext &c) {
    return new ProbeShow(w, c, resources);
  };
  // Held to real time, so the recording holds the music of the whole run.
  settings.real_time = true;
  ShowCapture::Report report = ShowCapture::run(settings);

  EXPECT_EQ(report.ticks, CaptureCheck::predicted_ticks(32, 128, 6));
  EXPECT_EQ(report.frames.size(), report.ticks);
  EXPECT_EQ(report.frames.front().beat, 0.0f);
  EXPECT_GE(report.frames.back().beat, 6.0f);
  // Six beats at 128 per minute.
  EXPECT_NEAR(report.show_seconds, 2.8125, 0.3);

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

  unsigned rate = 0, channels = 0, mrate = 0, mchannels = 0;
  std::vector<std::int16_t> pcm = CaptureCheck::read_wav(settings.wav, rate, channels);
  std::vector<std::int16_t> decoded = CaptureCheck::decode_start(mp3.file, 4, mrate, mchannels);
  ASSERT_EQ(mchannels, 2u);
  std::vector<double> music = CaptureCheck::mono(decoded, mchannels);
  ASSERT_EQ(channels, 2u);
  EXPECT_EQ(rate, 44100u);
  EXPECT_GT(CaptureCheck::music_correlation(music, CaptureCheck::mono(pcm, 2), rate), 0.9);
}

TEST(ShowCapture, SectionSummary) {
  std::vector<ShowCapture::FrameTime> frames;
  // Plasma: 1..20 ms; twister: one frame of 5 ms; nothing else.
  for (int i = 1; i <= 20; ++i)
    frames.push_back({float(i), i / 1000.0});
  frames.push_back({100, 0.005});
  std::string text = ShowCapture::summarize(frames);
  EXPECT_NE(text.find("plasma                       20     10.50     19.00     20.00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("twister                       1      5.00      5.00      5.00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("end                           0         -         -         -\n"), std::string::npos) << text;
}

} // namespace
