// The show base: its frame clock, fixed frame steps, seeking, the music it
// opens (or doesn't) from its collection, and show time that follows the
// music, mixed here by openal-soft's loopback device only when the test says
// so.

#include "demo/demo.h"

#include "al/context.h"
#include "al/device.h"
#include "core/except.h"
#include "demo/colorfadeaction.h"
#include "gl/render/renderable.h"
#include "datafile/directorysource.h"
#include "datafile/except.h"
#include "io/seekable.h"
#include "tests/common/scratchfiles.h"

#include "datafile/collection.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The window and context every show of this program draws in.
struct GL {
  Kvt::Graphics::Display display;
  Kvt::Graphics::Window window{display, 64, 64, false};
  Kvt::Graphics::GLContext context{window, Kvt::Graphics::GLOptions()};
};

GL &gl() {
  static GL *g = new GL;
  return *g;
}

// The time the test says it is.
std::int64_t fake_now = 1000000;
Kvt::Time::TimeStamp fake_clock() { return Kvt::Time::TimeStamp(fake_now); }

// A directory source that counts what it opens.
class CountingSource : public Kvt::DataFile::DirectorySource {
public:
  mutable unsigned opens = 0;
  Kvt::IO::Seekable *open(const std::string &name) const override {
    ++opens;
    return DirectorySource::open(name);
  }
};

class TestShow : public Demo {
public:
  TestShow(Kvt::DataFile::Collection &c) : Demo(gl().window, gl().context, c) {
    set_clock(&fake_clock);
    sequencer.set_tempo(128);
    sequencer.add_action(span, 0, 1000);
  }
  Sequencer::Action span;
};

TEST(DemoGL, FixedFrameSteps) {
  Kvt::DataFile::Collection c;
  TestShow show(c);
  show.set_fps(25);
  EXPECT_EQ(show.get_frame_interval().raw(), 40000);
  fake_now = 1000000;
  show.tick();
  EXPECT_EQ(show.get_sequencer().get_beat(), 0.0f) << "the first frame advances nothing";
  EXPECT_EQ(show.get_next_frame_time().raw(), 1040000);
  // Whatever the clock did, each later frame is 40 000 µs of show time.
  const std::int64_t clock_steps[] = {40000, 5, 1000000, -300000};
  float beat = 0;
  for (std::int64_t step : clock_steps) {
    fake_now += step;
    show.tick();
    beat = static_cast<float>(40000.0 / 468750.0 + beat);
    EXPECT_EQ(show.get_sequencer().get_beat(), beat) << step;
    EXPECT_EQ(show.get_next_frame_time().raw(), fake_now + 40000) << step;
  }
  EXPECT_NEAR(show.get_sequencer().get_beat(), 4 * 0.0853333f, 1e-5f);
}

TEST(DemoGL, WallClockFrames) {
  Kvt::DataFile::Collection c;
  TestShow show(c);
  fake_now = 5000000;
  show.tick();
  fake_now += 468750;
  show.tick();
  EXPECT_EQ(show.get_sequencer().get_beat(), 1.0f);
  // A clock set back moves show time by nothing, and the next frame counts
  // from the new reading.
  fake_now -= 3000000;
  show.tick();
  EXPECT_EQ(show.get_sequencer().get_beat(), 1.0f);
  fake_now += 234375;
  show.tick();
  EXPECT_EQ(show.get_sequencer().get_beat(), 1.5f);
  EXPECT_FALSE(show.get_next_frame_time()) << "kept only with a frame interval";
}

TEST(DemoGL, SeekByTime) {
  Kvt::DataFile::Collection c;
  TestShow show(c);
  show.seek(Kvt::Time::TimeDelta(3750000));
  EXPECT_EQ(show.get_sequencer().get_beat(), 8.0f);
  EXPECT_THROW(show.seek(Kvt::Time::TimeDelta(1000000)), std::logic_error);
  EXPECT_EQ(show.get_sequencer().get_beat(), 8.0f);
}

TEST(DemoGL, MusicPosition) {
  struct Case {
    float beat;
    std::int64_t beat_usec;
    unsigned rate;
    Kvt::AL::Format format;
    unsigned position;
  };
  const Case cases[] = {
      {8, 468750, 44100, Kvt::AL::STEREO16, 661500},
      {8, 468750, 44100, Kvt::AL::MONO16, 330750},
      {1, 500000, 48000, Kvt::AL::STEREO16, 96000},
      {0, 500000, 48000, Kvt::AL::STEREO16, 0},
      {444, 468750, 44100, Kvt::AL::STEREO16, 36713250},
      // Far past anything 32 bits count.
      {3e9f, 500000, 48000, Kvt::AL::STEREO16, 4294967295u},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Demo::music_position(c.beat, Kvt::Time::TimeDelta(c.beat_usec), c.rate, c.format), c.position)
        << c.beat << " " << c.rate;
}

struct Music {
  KvtTest::TempDir dir{"kvt_demo_music"};
  CountingSource source;
  Kvt::DataFile::Collection collection;
  Music() {
    std::string wav = dir.path + "/tone.wav";
    KvtTest::run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 6 sine 440");
    KvtTest::run("oggenc -Q -o '" + dir.path + "/music.ogg' '" + wav + "'");
    KvtTest::run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 0.3 sine 440");
    KvtTest::run("oggenc -Q -o '" + dir.path + "/short.ogg' '" + wav + "'");
    KvtTest::write_file(dir.path + "/noise.bin", std::string(64, 'x'));
    source.add_directory(dir.path);
    collection.add_source(source);
  }
};

// Music that can't last: refused at once, naming its file, and nothing is
// left opened. The test show lasts 1000 beats (468.75 s).
TEST(DemoGL, MusicCutShortOrShorterThanTheShowIsRefused) {
  KvtTest::TempDir dir("kvt_demo_music_length");
  const std::string wav = dir.path + "/two.wav", short_wav = dir.path + "/short.wav";
  KvtTest::run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 2 sine 440 vol 0.5");
  KvtTest::run("lame --quiet '" + wav + "' '" + dir.path + "/tagged.mp3'");
  KvtTest::run("lame --quiet -t '" + wav + "' '" + dir.path + "/untagged.mp3'");
  KvtTest::run("sox -n -r 44100 -c 2 -b 16 '" + short_wav + "' synth 0.3 sine 440");
  KvtTest::run("oggenc -Q -o '" + dir.path + "/short.ogg' '" + short_wav + "'");
  const std::string tagged = KvtTest::read_file(dir.path + "/tagged.mp3");
  const std::size_t half = tagged.size() / 2;
  KvtTest::write_file(dir.path + "/cut.mp3", tagged.substr(0, half));
  CountingSource source;
  source.add_directory(dir.path);
  Kvt::DataFile::Collection collection;
  collection.add_source(source);
  const std::string cut_text =
      "cut.mp3: cut short: " + std::to_string(half) + " of the " + std::to_string(tagged.size()) + " bytes";

  Kvt::AL::Device device;
  Kvt::AL::Context context(device);
  const struct {
    const char *file;
    Demo::MusicLength length;
    std::string refusal; // empty: it plays
  } cases[] = {
      {"tagged.mp3", Demo::ANY_LENGTH, ""},
      {"tagged.mp3", Demo::WHOLE_SHOW, "tagged.mp3: the music ends at 2.000 s, before the show does at 468.750 s"},
      {"cut.mp3", Demo::ANY_LENGTH, cut_text},
      {"cut.mp3", Demo::WHOLE_SHOW, cut_text},
      // Its length is not known until it has played: it plays as it is.
      {"untagged.mp3", Demo::WHOLE_SHOW, ""},
      {"short.ogg", Demo::ANY_LENGTH, ""},
      {"short.ogg", Demo::WHOLE_SHOW, "short.ogg: the music ends at 0.300 s, before the show does at 468.750 s"},
  };
  for (const auto &c : cases) {
    TestShow show(collection);
    show.enable_music();
    std::string error;
    try {
      show.play_music(c.file, c.length);
    } catch (const Kvt::DataFile::data_error &e) {
      error = e.what();
    }
    if (c.refusal.empty()) {
      EXPECT_EQ(error, "") << c.file;
      EXPECT_TRUE(show.has_music_decoder()) << c.file;
    } else {
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.file << ": " << error;
      EXPECT_FALSE(show.has_music_decoder()) << c.file;
    }
  }
}

TEST(DemoGL, MusicOnlyWhenEnabled) {
  Music m;
  Kvt::AL::Device device;
  Kvt::AL::Context context(device);
  {
    TestShow show(m.collection);
    show.play_music("music.ogg");
    EXPECT_EQ(m.source.opens, 0u) << "nothing opens without enable_music";
    show.play_music("missing.ogg");
  }
  TestShow show(m.collection);
  show.enable_music();
  try {
    show.play_music("missing.ogg");
    ADD_FAILURE() << "missing music played";
  } catch (const Kvt::key_error &e) {
    EXPECT_NE(std::string(e.what()).find("missing.ogg"), std::string::npos) << e.what();
  }
  EXPECT_THROW(show.play_music("noise.bin"), std::exception);
  // From beat 8, then ticked as a show does.
  show.seek(Kvt::Time::TimeDelta(3750000));
  show.play_music("music.ogg");
  fake_now = 1000000;
  for (int i = 0; i < 5; ++i) {
    fake_now += 20000;
    show.tick();
  }
  // Started again from the beginning of another item replaces it.
  show.play_music("music.ogg");
}

// openal-soft's loopback device as the current context: its sources play
// only as far as the test mixes.
class Loopback {
public:
  Loopback() {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    device = open(nullptr);
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, 44100, 0};
    context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
  }
  ~Loopback() {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
  }
  bool ok() const { return device && context; }
  // Mixes that many sample frames.
  void mix(unsigned frames) {
    std::vector<short> out(std::size_t(frames) * 2);
    render(device, out.data(), ALCsizei(frames));
  }

private:
  ALCdevice *device = nullptr;
  ALCcontext *context = nullptr;
  LPALCRENDERSAMPLESSOFT render = nullptr;
};

// Show time in microseconds.
double show_usec(TestShow &show) { return double(show.get_sequencer().get_beat()) * 468750.0; }

TEST(DemoGL, ShowTimeFollowsTheMusic) {
  Music m;
  Loopback loopback;
  ASSERT_TRUE(loopback.ok());
  TestShow show(m.collection);
  show.enable_music();
  show.play_music("music.ogg");
  fake_now = 1000000;
  show.tick();
  EXPECT_EQ(show.get_sequencer().get_beat(), 0.0f);

  struct Step {
    const char *what;
    std::int64_t clock; // the clock's step before the tick
    unsigned mixed;     // sample frames mixed before it
    double usec;        // show time after it
  } steps[] = {
      {"the clock runs far ahead; the music doesn't move", 2000000, 0, 0},
      {"half a second of music", 16000, 22050, 500000},
      {"the clock between two mixes", 30000, 0, 530000},
      {"no further than 50 ms past the last reading", 100000, 0, 550000},
      {"music behind the picture: the picture waits", 10000, 882, 550000},
      {"a late frame skips to the music", 900000, 22050, 1020000},
      {"a frame without a clock step", 0, 441, 1030000},
  };
  for (const Step &s : steps) {
    if (s.mixed)
      loopback.mix(s.mixed);
    fake_now += s.clock;
    show.tick();
    EXPECT_NEAR(show_usec(show), s.usec, 2) << s.what;
  }
  // Music started again elsewhere follows from the show's time there.
  show.play_music("music.ogg");
  const double from = show_usec(show);
  loopback.mix(4410);
  fake_now += 1000000;
  show.tick();
  EXPECT_NEAR(show_usec(show), from + 100000, 2);
  // A seek while music plays moves the show; the music keeps its pace from
  // there.
  show.seek(Kvt::Time::TimeDelta(5000000));
  loopback.mix(4410);
  fake_now += 1000000;
  show.tick();
  EXPECT_NEAR(show_usec(show), 5100000, 2);
}

TEST(DemoGL, MusicThatHasEndedLeavesTheClock) {
  Music m;
  Loopback loopback;
  ASSERT_TRUE(loopback.ok());
  TestShow show(m.collection);
  show.enable_music();
  show.play_music("short.ogg");
  fake_now = 1000000;
  show.tick();
  loopback.mix(4410);
  fake_now += 700000;
  show.tick();
  EXPECT_NEAR(show_usec(show), 100000, 2) << "following the music";
  // Played out: from here the clock moves the show.
  loopback.mix(44100);
  fake_now += 200000;
  show.tick();
  EXPECT_NEAR(show_usec(show), 300000, 2);
  fake_now += 250000;
  show.tick();
  EXPECT_NEAR(show_usec(show), 550000, 2);
}

TEST(DemoGL, FixedStepsWhateverTheMusic) {
  Music m;
  Loopback loopback;
  ASSERT_TRUE(loopback.ok());
  TestShow show(m.collection);
  show.enable_music();
  show.set_fps(25);
  show.play_music("music.ogg");
  fake_now = 1000000;
  show.tick();
  for (unsigned mixed : {4410u, 22050u, 441u}) {
    loopback.mix(mixed);
    fake_now += 40000;
    show.tick();
  }
  EXPECT_NEAR(show_usec(show), 3 * 40000, 2);
}

// What the view draws: the time drawing takes, on the test's clock, while
// the loopback device mixes the music that plays meanwhile.
class Drawing : public Kvt::GL::Renderable {
public:
  explicit Drawing(Loopback *l) : loopback(l) {}
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override {
    fake_now += cost;
    if (loopback)
      loopback->mix(unsigned(cost * 44100 / 1000000));
    mixed += cost;
  }
  // How long the next frames take to draw.
  std::int64_t cost = 0;
  // The music mixed so far, in microseconds.
  mutable std::int64_t mixed = 0;

private:
  Loopback *loopback;
};

// Each frame is aimed where the music will be when its swap returns: the
// music's position at its start plus the median of what the last five
// frames took, those not yet timed counting as none. One slow frame moves
// the aim of none after it; frames that get faster never move the picture
// back, and it is then ahead of the music by no more than the old aim.
TEST(DemoGL, FramesAimAtTheirSwap) {
  Music m;
  Loopback loopback;
  ASSERT_TRUE(loopback.ok());
  TestShow show(m.collection);
  Drawing drawing(&loopback);
  show.get_view().set_content(&drawing);
  show.enable_music();
  show.play_music("music.ogg");
  fake_now = 1000000;

  struct Frame {
    std::int64_t cost; // how long it draws
    std::int64_t lead; // the aim beyond the music once it has been timed
    std::int64_t seen; // show time minus the music when its swap returned
  } frames[] = {
      {200000, 0, -200000},      // the first frame advances nothing
      {200000, 0, -200000},      // two frames timed: not yet half of five
      {200000, 200000, -200000}, // three are
      {200000, 200000, 0},       // on time from here
      {200000, 200000, 0},       //
      {700000, 200000, -500000}, // a slow frame is seen late
      {200000, 200000, 0},       // and moves the aim of none after it
      {100000, 200000, 100000},  // faster frames: ahead by the old aim
      {100000, 200000, 100000},  //
      {100000, 100000, 100000},  // three fast ones move the aim
      {100000, 100000, 0},       // reached: the picture waited for the music
      {100000, 100000, 0},       //
  };
  std::int64_t at = 0;
  for (const Frame &f : frames) {
    SCOPED_TRACE(at);
    drawing.cost = f.cost;
    const double before = show_usec(show);
    show.tick();
    EXPECT_EQ(show.get_frame_lead().raw(), f.lead) << "after a frame of " << f.cost;
    EXPECT_NEAR(show_usec(show) - double(drawing.mixed), double(f.seen), 2);
    EXPECT_GE(show_usec(show), before) << "show time ran backwards";
    ++at;
  }
}

// A frame that would step over the end of a flash (a colour fade of two
// beats or more to a visible colour) stops on it: frames of 2.5 s, over five
// beats each, would otherwise leave the white of beat 184 unseen. Following
// the clock, the next frame makes up the time held back. Fades to nothing
// and shorter fades are stepped over, as is everything with a fixed frame
// rate.
class SharedFade : public ColorFadeAction {
public:
  SharedFade(Kvt::GL::Color &faded, const Kvt::GL::Color &target) : ColorFadeAction(target), faded(faded) {}
  const Kvt::GL::Color &get_color() const override { return faded; }
  void set_color(const Kvt::GL::Color &c) override { faded = c; }

private:
  Kvt::GL::Color &faded;
};

TEST(DemoGL, FramesStopOnFlashes) {
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed frame rate" : "following the clock");
    Kvt::DataFile::Collection c;
    TestShow show(c);
    // The overlay's fades as the show has them at 182, and on another
    // colour fades that are no flash: one beat long, and two beats to
    // nothing.
    Kvt::GL::Color overlay(0, 0, 0, 0), other(0, 0, 0, 1);
    SharedFade white(overlay, Kvt::GL::Color(1, 1, 1, 1)), clear(overlay, Kvt::GL::Color(0, 0, 0, 0));
    SharedFade brief(other, Kvt::GL::Color(1, 0, 0, 1)), out(other, Kvt::GL::Color(0, 0, 0, 0));
    Sequencer &s = show.get_sequencer();
    s.add_action(brief, 100, 101);
    s.add_action(out, 157, 159);
    s.add_action(white, 182, 184);
    s.add_action(clear, 184, 186);
    if (fixed)
      show.set_fps(0.4f);
    fake_now = 1000000;
    show.tick();
    std::vector<float> beats;
    float whitest = 0;
    while (show.get_sequencer().get_beat() < 200) {
      fake_now += 2500000;
      show.tick();
      beats.push_back(show.get_sequencer().get_beat());
      whitest = std::max(whitest, overlay.a);
    }
    // 2.5 s is 5 1/3 beats at 128 beats per minute.
    std::vector<float> expected;
    for (int i = 1; expected.empty() || expected.back() < 200; ++i) {
      const float b = float(i) * 2500000.0f / 468750.0f;
      // The frame that would pass 184 shows it; the next is on time again.
      expected.push_back(!fixed && b > 184 && expected.back() < 184 ? 184 : b);
    }
    ASSERT_EQ(beats.size(), expected.size());
    for (std::size_t i = 0; i < beats.size(); ++i)
      EXPECT_NEAR(beats[i], expected[i], 1e-3f) << "frame " << i + 1;
    // Fixed steps land at 181.3 and 186.7, both clear.
    EXPECT_EQ(whitest, fixed ? 0.0f : 1.0f);
  }
}

} // namespace
