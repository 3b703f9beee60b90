// The show base: its frame clock, fixed frame steps, seeking, and the music
// it opens (or doesn't) from its collection.

#include "demo/demo.h"

#include "al/context.h"
#include "al/device.h"
#include "core/except.h"
#include "datafile/directorysource.h"
#include "io/seekable.h"
#include "tests/common/scratchfiles.h"

#include "datafile/collection.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
    KvtTest::write_file(dir.path + "/noise.bin", std::string(64, 'x'));
    source.add_directory(dir.path);
    collection.add_source(source);
  }
};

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

} // namespace
