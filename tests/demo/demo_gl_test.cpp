// The show base: its frame clock, fixed frame steps, seeking, the music it
// opens (or doesn't) from its collection, and show time that follows the
// music, mixed here by openal-soft's loopback device only when the test says
// so.

#include "demo/demo.h"

#include "al/context.h"
#include "al/device.h"
#include "core/except.h"
#include "demo/colorfadeaction.h"
#include "demo/frameclock.h"
#include "gl/render/renderable.h"
#include "datafile/directorysource.h"
#include "datafile/except.h"
#include "io/seekable.h"
#include "tests/common/scratchfiles.h"
#include "tests/demo/demo_helpers.h"

#include "datafile/collection.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"

#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace DemoTest;

// What frames did, in order, while a test records them: a drawing's GL
// work finished, a stretch of a hold, a look at the window's events, a
// buffer swap; each at the test's time.
enum class Step { FINISH, HOLD, EVENTS, SWAP };
struct Stepped {
  Step step;
  std::int64_t at;
  std::int64_t length; // a hold's
};
std::vector<Stepped> *recording = nullptr;

void record(Step step, std::int64_t length = 0) {
  if (recording)
    recording->push_back(Stepped{step, fake_now, length});
}

// A hold that lets the test's time pass, recorded.
void recorded_sleep(const Kvt::Time::TimeDelta &d) {
  record(Step::HOLD, d.raw());
  fake_sleep(d);
}

std::size_t count(const std::vector<Stepped> &steps, Step step) {
  return std::size_t(std::count_if(steps.begin(), steps.end(), [step](const Stepped &s) { return s.step == step; }));
}

} // namespace

// The link wraps glFinish and glXSwapBuffers (a Display * and a
// GLXDrawable), so that what every frame asks of the driver is recorded.
extern "C" void __real_glFinish();
extern "C" void __wrap_glFinish() {
  record(Step::FINISH);
  __real_glFinish();
}
extern "C" void __real_glXSwapBuffers(void *display, unsigned long drawable);
extern "C" void __wrap_glXSwapBuffers(void *display, unsigned long drawable) {
  record(Step::SWAP);
  __real_glXSwapBuffers(display, drawable);
}

namespace {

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

// The music heard: where the source plays, less the latency that the
// device reports, which the loopback device has too.
TEST(DemoGL, ShowTimeFollowsTheMusic) {
  Music m;
  Loopback loopback;
  ASSERT_TRUE(loopback.ok());
  TestShow show(m.collection);
  show.set_output_latency(nullptr);
  const double latency = loopback.latency_usec();
  EXPECT_GE(latency, 0);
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
      {"the clock runs far ahead; the music doesn't move: 50 ms past the first reading", 2000000, 0, 50000},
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
    // Never before the start.
    EXPECT_NEAR(show_usec(show), std::max(0.0, s.usec - latency), 2) << s.what;
  }
  // Music started again elsewhere follows from the show's time there.
  show.play_music("music.ogg");
  const double from = show_usec(show);
  loopback.mix(4410);
  fake_now += 1000000;
  show.tick();
  EXPECT_NEAR(show_usec(show), from + 100000 - latency, 2);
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

// Each frame is aimed where the music will be when it is drawn: the music's
// position at its start plus the dearest of what the last three frames of
// its content took; until two are timed, the median of what the last five
// frames took, those not yet timed counting as none. A frame drawn sooner
// than foreseen is held and swapped when the music reaches its beat, never
// before; one drawn later is seen late by as much.
TEST(DemoGL, FramesAreHeldUntilTheirTime) {
  Music m;
  Loopback loopback;
  ASSERT_TRUE(loopback.ok());
  TestShow show(m.collection);
  Drawing drawing;
  show.get_view().set_content(&drawing);
  show.enable_music();
  show.play_music("music.ogg");
  start_playing(&loopback);
  fake_now = 1000000;

  struct Frame {
    std::int64_t cost; // how long it draws
    std::int64_t lead; // how far beyond the music it was aimed
    std::int64_t seen; // show time minus the music when its swap returned
  } frames[] = {
      {200000, 0, -200000},      // the first frame advances nothing
      {200000, 0, -200000},      // one frame timed: not yet known
      {200000, 200000, 0},       // two are: on time from here
      {700000, 200000, -500000}, // a slow frame is seen late
      {200000, 700000, 0},       // and the next three are aimed by it,
      {200000, 700000, 0},       // drawn sooner and held until their
      {200000, 700000, 0},       // time
      {200000, 200000, 0},       //
      {100000, 200000, 0},       // faster frames: held, not seen early
      {100000, 200000, 0},       //
      {100000, 200000, 0},       //
      {100000, 100000, 0},       // aimed by them once three are timed
  };
  std::int64_t at = 0;
  for (const Frame &f : frames) {
    SCOPED_TRACE(at);
    drawing.cost = f.cost;
    const double before = show_usec(show);
    show.tick();
    EXPECT_EQ(show.get_frame_lead().raw(), f.lead) << "a frame of " << f.cost;
    // The music's position moves by whole sample frames of 23 µs.
    EXPECT_NEAR(show_usec(show) - double(music_usec), double(f.seen), 30);
    if (at > 0) {
      EXPECT_GT(show_usec(show), before) << "the picture stood or ran backwards";
    }
    ++at;
  }
  playing = nullptr;
}

// What a show asked of its sleep, in all; the test's time stands still.
std::int64_t asked_to_sleep = 0;
void still_sleep(const Kvt::Time::TimeDelta &d) { asked_to_sleep += d.raw(); }

// A frame is held no longer than it was aimed ahead of the music, and
// LONGEST_HOLD: not when the clock stands still (a test's) and the show was
// moved far ahead by other means than its frames, nor when the music stands.
TEST(DemoGL, NoHoldBeyondTheAim) {
  Kvt::DataFile::Collection c;
  TestShow show(c);
  show.set_sleep(&still_sleep);
  fake_now = 1000000;
  show.tick();
  asked_to_sleep = 0;
  show.get_sequencer().seek(40);
  show.tick();
  EXPECT_LE(asked_to_sleep, Demo::LONGEST_HOLD.raw());
  EXPECT_EQ(show.get_sequencer().get_beat(), 40.0f);
  // Music that stands still, a frame aimed 200 ms ahead of it.
  Music m;
  Loopback loopback;
  ASSERT_TRUE(loopback.ok());
  TestShow music_show(m.collection);
  music_show.set_sleep(&still_sleep);
  Drawing drawing(200000);
  music_show.get_view().set_content(&drawing);
  music_show.enable_music();
  music_show.play_music("music.ogg");
  for (int i = 0; i < 3; ++i)
    music_show.tick();
  asked_to_sleep = 0;
  music_show.tick();
  EXPECT_EQ(music_show.get_frame_lead().raw(), 200000);
  EXPECT_LE(asked_to_sleep, 200000 + Demo::LONGEST_HOLD.raw());
  EXPECT_GT(asked_to_sleep, 0);
}

// A drawing that takes real time.
class RealDrawing : public Kvt::GL::Renderable {
public:
  explicit RealDrawing(std::int64_t usec) : usec(usec) {}
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override {
    std::this_thread::sleep_for(std::chrono::microseconds(usec));
  }
  std::int64_t usec;
};

// Without music the show's clock stands for it: a frame drawn in half its
// foreseen time is swapped at its time, waiting for the clock with the
// sleep it is given, whether the test's or the real one.
TEST(DemoGL, WithoutMusicFramesAreHeldByTheClock) {
  Kvt::DataFile::Collection c;
  TestShow show(c);
  Drawing drawing(400000);
  show.get_view().set_content(&drawing);
  fake_now = 1000000;
  const std::int64_t start = fake_now;
  for (int i = 0; i < 3; ++i)
    show.tick();
  // Foreseen at 400 ms from here; drawn in 200 ms, held 200 ms.
  drawing.cost = 200000;
  for (int i = 0; i < 3; ++i) {
    show.tick();
    EXPECT_NEAR(show_usec(show), double(fake_now - start), 2) << "frame " << i << " seen off its time";
  }
  // Real time: the clock and the sleep of the frame clock.
  TestShow real(c);
  real.set_clock(&FrameClock::now);
  real.set_sleep(&FrameClock::sleep);
  RealDrawing slow(20000), fast(5000);
  real.get_view().set_content(&slow);
  const Kvt::Time::TimeStamp began = FrameClock::now();
  for (int i = 0; i < 4; ++i)
    real.tick();
  real.get_view().set_content(&fast);
  for (int i = 0; i < 3; ++i) {
    real.tick();
    const double clock_usec = double((FrameClock::now() - began).raw());
    EXPECT_LE(double(real.get_sequencer().get_beat()) * 468750.0, clock_usec + 1) << "seen before its time";
  }
}

// A frame's GL work is finished before it is held, not left to the swap
// after the hold, where it would make the picture late by its drawing and
// go uncounted in the frame's cost; and the frame is swapped once, after
// the hold: a swap before it would put the picture up early. By the music
// and by the show's clock, frames drawn in a quarter of their foreseen time
// (the dearest of the last three), with the window's events looked at
// while they are held or not; and at a fixed frame rate, one swap a frame
// and no hold.
TEST(DemoGL, AFrameIsFinishedThenHeldThenSwappedOnce) {
  Music m;
  Loopback loopback;
  ASSERT_TRUE(loopback.ok());
  for (bool music : {true, false})
    for (bool events : {false, true}) {
      SCOPED_TRACE(std::string(music ? "by the music" : "by the clock") + (events ? ", with events" : ""));
      TestShow show(m.collection);
      show.set_sleep(&recorded_sleep);
      if (events)
        show.set_hold_events([] {
          record(Step::EVENTS);
          return false;
        });
      Drawing drawing(200000);
      show.get_view().set_content(&drawing);
      fake_now = 1000000;
      const std::int64_t start = fake_now;
      if (music) {
        show.enable_music();
        show.play_music("music.ogg");
        start_playing(&loopback);
      }
      for (int i = 0; i < 3; ++i)
        show.tick();
      drawing.cost = 50000;
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        std::vector<Stepped> steps;
        recording = &steps;
        show.tick();
        recording = nullptr;
        ASSERT_EQ(count(steps, Step::FINISH), 1u);
        ASSERT_EQ(count(steps, Step::SWAP), 1u);
        EXPECT_GT(count(steps, Step::HOLD), 0u) << "a frame drawn sooner than foreseen is held";
        EXPECT_EQ(steps.front().step, Step::FINISH) << "the drawing is finished before anything else";
        EXPECT_EQ(steps.back().step, Step::SWAP) << "swapped after the hold";
        if (events) {
          EXPECT_GT(count(steps, Step::EVENTS), count(steps, Step::HOLD)) << "looked at after each stretch of the hold";
          for (const Stepped &s : steps)
            if (s.step == Step::HOLD) {
              EXPECT_LE(s.length, Demo::HOLD_SLICE.raw());
            }
        }
        // Swapped at its time: the music heard there, or the clock.
        const double heard = music ? double(music_usec) : double(fake_now - start);
        EXPECT_LE(show_usec(show) - heard, 30) << "swapped early";
        EXPECT_GE(show_usec(show) - heard, -1000) << "swapped late";
        EXPECT_EQ(steps.back().at, fake_now);
      }
      playing = nullptr;
      // What a frame costs is its drawing, the hold left out.
      Kvt::Time::TimeDelta timed;
      ASSERT_TRUE(show.get_costs().get_timed(0, timed));
      EXPECT_EQ(timed.raw(), 50000);
    }
  Kvt::DataFile::Collection c;
  TestShow fixed(c);
  fixed.set_sleep(&recorded_sleep);
  fixed.set_fps(25);
  fake_now = 1000000;
  for (int i = 0; i < 3; ++i) {
    std::vector<Stepped> steps;
    recording = &steps;
    fixed.tick();
    recording = nullptr;
    fake_now += 40000;
    EXPECT_EQ(count(steps, Step::SWAP), 1u) << "fixed frame " << i;
    EXPECT_EQ(count(steps, Step::HOLD), 0u) << "fixed frame " << i;
  }
}

// While a frame is held until its time the window's events are looked at,
// once it is drawn and then at least every HOLD_SLICE: an exit they ask
// for (Escape, a close request) ends the hold there, on the music or on the
// show's clock, and the frame is not swapped; one asked while the frame was
// drawn ends it before any hold. Other events (a resize, focus) leave the
// frame to be swapped at its time. The frame here is drawn in 100 ms and
// foreseen at 600 ms (twice a draw while loading of 300), so it is held
// 500 ms: no more music passes in a frame than the streamer keeps queued,
// so that none runs out while its thread waits for a core.
TEST(DemoGL, AnExitAskedWhileAFrameIsHeldEndsItThere) {
  const struct {
    const char *what;
    bool music;
    std::int64_t event_at; // after the frame is drawn
    bool exit;
  } cases[] = {
      {"exit asked while drawn", true, -50000, true},
      {"exit asked 1 ms into the hold", true, 1000, true},
      {"exit asked 310 ms into the hold", true, 310000, true},
      {"exit asked 490 ms into the hold", true, 490000, true},
      {"exit asked 310 ms into the hold, by the clock", false, 310000, true},
      {"another event", true, 310000, false},
      {"another event, by the clock", false, 310000, false},
  };
  Music m;
  Loopback loopback;
  ASSERT_TRUE(loopback.ok());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TestShow show(m.collection);
    show.set_sleep(&recorded_sleep);
    std::int64_t event = INT64_MAX;
    bool handled = false;
    show.set_hold_events([&] {
      record(Step::EVENTS);
      if (fake_now < event || handled)
        return false;
      handled = true;
      return c.exit;
    });
    Drawing drawing(100000);
    show.get_view().set_content(&drawing);
    fake_now = 1000000;
    const std::int64_t start = fake_now;
    if (c.music) {
      show.enable_music();
      show.play_music("music.ogg");
      start_playing(&loopback);
    }
    show.tick();
    show.set_content_cost(0, Kvt::Time::TimeDelta(300000));
    event = fake_now + 100000 + c.event_at;
    std::vector<Stepped> steps;
    recording = &steps;
    show.tick();
    recording = nullptr;
    playing = nullptr;
    EXPECT_EQ(show.get_frame_lead().raw(), 600000) << "aimed 600 ms ahead";
    EXPECT_TRUE(handled) << "the event was not looked at";
    EXPECT_EQ(count(steps, Step::FINISH), 1u);
    if (c.exit) {
      EXPECT_EQ(count(steps, Step::SWAP), 0u) << "a frame swapped after exit was asked";
      if (c.event_at < 0) {
        EXPECT_EQ(count(steps, Step::HOLD), 0u) << "held after exit was asked";
      } else {
        // Ended at the first look after the event.
        EXPECT_GE(fake_now, event);
        EXPECT_LE(fake_now - event, Demo::HOLD_SLICE.raw());
        EXPECT_EQ(steps.back().step, Step::EVENTS);
      }
    } else {
      ASSERT_EQ(count(steps, Step::SWAP), 1u);
      EXPECT_EQ(steps.back().step, Step::SWAP);
      // At its time, or as much later as the music's position moves at
      // once.
      const double heard = c.music ? double(music_usec) : double(fake_now - start);
      EXPECT_LE(show_usec(show) - heard, 30) << "swapped early";
      EXPECT_GE(show_usec(show) - heard, -1000) << "swapped late";
    }
  }
}

// A colour fade of a colour that the test holds.
class SharedFade : public ColorFadeAction {
public:
  SharedFade(Kvt::GL::Color &faded, const Kvt::GL::Color &target) : ColorFadeAction(target), faded(faded) {}
  const Kvt::GL::Color &get_color() const override { return faded; }
  void set_color(const Kvt::GL::Color &c) override { faded = c; }

private:
  Kvt::GL::Color &faded;
};

// A drawing that takes another time at each draw.
class Varying : public Kvt::GL::Renderable {
public:
  explicit Varying(std::vector<std::int64_t> c) : costs(std::move(c)) {}
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override { pass(costs.at(draws++)); }
  std::vector<std::int64_t> costs;
  mutable std::size_t draws = 0;
};

// Timing what frames will draw while the show loads: a first draw that
// leaves the driver's work done is not timed, and of the two timed the
// lower counts, so that a busy moment during one does not make frames
// foreseen dearer than they are.
TEST(DemoGL, TimingContentWhileLoading) {
  const struct {
    std::vector<std::int64_t> costs;
    std::int64_t timed;
  } cases[] = {
      {{2000000, 300000, 300000}, 300000},
      {{2000000, 400000, 300000}, 300000},
      {{2000000, 300000, 700000}, 300000},
  };
  for (const auto &c : cases) {
    Kvt::DataFile::Collection collection;
    TestShow show(collection);
    Varying drawing(c.costs);
    EXPECT_EQ(show.time_content(drawing, nullptr).raw(), c.timed);
    EXPECT_EQ(drawing.draws, 3u);
  }
}

// Puts a drawing into the view when it starts, as a stage does; its first
// frame there may cost more than the others.
class UseDrawing : public Sequencer::Action {
public:
  UseDrawing(Kvt::GL::View &v, Drawing &d) : view(v), drawing(d) {}
  void start(float, float) override {
    view.set_content(&drawing);
    drawing.once = first_extra;
  }
  std::int64_t first_extra = 0;

private:
  Kvt::GL::View &view;
  Drawing &drawing;
};

// A show of two stages, one taking 300 ms a frame to draw and one 50 ms,
// whose costs it learns from a draw of each while it loads; its timeline
// switches from the slow one to the fast one at beat 6 and back at beat 12.
// No frame is seen before its beat (frames drawn sooner than foreseen are
// held), and every frame after the first (which advances nothing) is seen
// within 60 ms of it, the first after each switch too: before the fast
// stage the slow frame that would pass its start gives way to the fast
// stage's first beat, and the slow stage's first frame is aimed at what it
// costs. No two frames show the same beat, and each stage is drawn at its
// own pace.
struct StageRun {
  struct Frame {
    float beat;
    double seen; // show time minus the music when its swap returned (µs)
  };
  std::vector<Frame> frames;
  unsigned slow_draws = 0, fast_draws = 0;

  // The overlay's colour at each frame, with flashes to white from beat 4
  // to 6 and from 10 to 12, each faded back over the next beat.
  std::vector<Kvt::GL::Color> overlays;
  // The page's colour at each frame: with a page inside the fast stage, as
  // the show's reprise has, from beat 9 on a page of 500 ms a frame,
  // darkened over 8 to 9 and lightened over 9 to 10.
  std::vector<Kvt::GL::Color> pages;

  // The fast stage's frames and the page's, in µs; what the slow stage's
  // first frame after the switch at 12 costs beyond its others; what the
  // draws while loading foresee of each, in parts of their frames' cost.
  std::int64_t fast_cost = 50000, page_cost = 500000;
  std::int64_t slow_again_extra = 0;
  double foreseen = 1;

  void play(Kvt::Time::TimeDelta (*latency)() = &no_latency, bool switching = true, bool flash = false,
            bool page = false) {
    Music m;
    Loopback loopback;
    ASSERT_TRUE(loopback.ok());
    TestShow show(m.collection);
    show.set_sleep(&fake_sleep);
    show.set_output_latency(latency);
    Drawing slow(300000), fast(fast_cost), paged(page_cost);
    UseDrawing use_slow(show.get_view(), slow), use_fast(show.get_view(), fast), use_page(show.get_view(), paged),
        use_slow_again(show.get_view(), slow);
    use_slow_again.first_extra = slow_again_extra;
    // The slow stage after 12 is a content of its own, foreseen from its
    // draw while loading until drawn.
    enum { SLOW = 1, FAST = 2, PAGE = 3, SLOW_AGAIN = 4 };
    Sequencer &s = show.get_sequencer();
    s.add_action(use_slow, 0, 0);
    Kvt::GL::Color overlay(0, 0, 0, 0);
    SharedFade white(overlay, Kvt::GL::Color(1, 1, 1, 1)), clear(overlay, Kvt::GL::Color(0, 0, 0, 0));
    if (flash) {
      s.add_action(white, 4, 6);
      s.add_action(clear, 6, 7);
      s.add_action(white, 10, 12);
      s.add_action(clear, 12, 13);
    }
    Kvt::GL::Color shade(0, 0, 0, 0);
    SharedFade dark(shade, Kvt::GL::Color(0, 0, 0, 1)), light(shade, Kvt::GL::Color(0, 0, 0, 0));
    if (page) {
      s.add_action(dark, 8, 9);
      s.add_action(use_page, 9, 9);
      s.add_action(light, 9, 10);
    }
    if (switching) {
      s.add_action(use_fast, 6, 6);
      s.add_action(use_slow_again, 12, 12);
      std::vector<Demo::ContentChange> changes = {{12, SLOW_AGAIN}, {0, SLOW}, {6, FAST}};
      if (page)
        changes.push_back({9, PAGE});
      show.set_content_changes(changes);
    } else {
      show.set_content_changes({{0, SLOW}});
    }
    fake_now = 1000000;
    auto timed = [&](Drawing &d) {
      return Kvt::Time::TimeDelta(std::int64_t(double(show.time_content(d, nullptr).raw()) * foreseen));
    };
    show.set_content_cost(SLOW, timed(slow));
    show.set_content_cost(FAST, timed(fast));
    show.set_content_cost(PAGE, timed(paged));
    show.set_content_cost(SLOW_AGAIN, timed(slow));
    if (foreseen == 1) {
      // Foreseen with room until drawn.
      EXPECT_EQ(show.get_costs().get_or(SLOW, Kvt::Time::zero).raw(), 600000);
      EXPECT_EQ(show.get_costs().get_or(FAST, Kvt::Time::zero).raw(), fast_cost * 2);
    }
    slow.draws = fast.draws = paged.draws = 0;
    slow.once = 0;
    show.enable_music();
    show.play_music("long.ogg");
    start_playing(&loopback);
    while (show.get_sequencer().get_beat() < 18) {
      ASSERT_LT(frames.size(), 1000u) << "stuck at beat " << show.get_sequencer().get_beat();
      show.tick();
      frames.push_back(Frame{show.get_sequencer().get_beat(), show_usec(show) - double(music_usec)});
      overlays.push_back(overlay);
      pages.push_back(shade);
    }
    playing = nullptr;
    slow_draws = slow.draws;
    fast_draws = fast.draws;
  }
};

// A frame seen no earlier than its beat, but for the 23 µs of a sample
// frame by which the music's position moves.
void expect_not_early(const StageRun::Frame &f) { EXPECT_LE(f.seen, 30.0) << "seen early at beat " << f.beat; }

// And no later than 60 ms after it.
void expect_in_time(const StageRun::Frame &f) {
  expect_not_early(f);
  EXPECT_GE(f.seen, -60000.0) << "seen late at beat " << f.beat;
}

TEST(DemoGL, StagesOfKnownCostsKeepWithTheMusic) {
  StageRun run;
  ASSERT_NO_FATAL_FAILURE(run.play());
  const auto &frames = run.frames;
  ASSERT_GT(frames.size(), 2u);
  std::size_t first_fast = 0, first_slow_again = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i) + " at beat " + std::to_string(frames[i].beat));
    expect_in_time(frames[i]);
    EXPECT_GT(frames[i].beat, frames[i - 1].beat) << "the same beat twice";
    if (!first_fast && frames[i].beat >= 6)
      first_fast = i;
    if (!first_slow_again && frames[i].beat >= 12)
      first_slow_again = i;
  }
  ASSERT_TRUE(first_fast && first_slow_again);
  // The fast stage from its first beat, seen on time but for the music's
  // whole sample frames.
  EXPECT_EQ(frames[first_fast].beat, 6.0f);
  EXPECT_NEAR(frames[first_fast].seen, 0, 30);
  EXPECT_NEAR(frames[first_slow_again].seen, 0, 30);
  // Six beats are 2.8125 s: about 56 frames of 50 ms, 9 of 300 ms.
  EXPECT_GE(run.fast_draws, 54u);
  EXPECT_LE(run.slow_draws, 2 * 10u + 1);
}

// A page inside the fast stage, as the show's reprise has one: its content
// dearer than the stage's frames, its change at beat 9 between a darkening
// of the page and a lightening, each of one beat. Every frame is seen with
// the music, the page's first too, and each fade is seen on its way: a
// frame shows it from a quarter of the way through it on.
TEST(DemoGL, APageChangeInsideAStageKeepsWithTheMusic) {
  StageRun run;
  ASSERT_NO_FATAL_FAILURE(run.play(&no_latency, true, false, true));
  const auto &frames = run.frames;
  std::size_t first_page = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i) + " at beat " + std::to_string(frames[i].beat));
    expect_in_time(frames[i]);
    EXPECT_GT(frames[i].beat, frames[i - 1].beat);
    if (!first_page && frames[i].beat >= 9)
      first_page = i;
  }
  ASSERT_GT(first_page, 0u);
  EXPECT_NEAR(frames[first_page].seen, 0, 30);
  for (float start : {8.0f, 9.0f}) {
    bool seen = false;
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (frames[i].beat >= start + 0.25f && frames[i].beat < start + 1) {
        seen = true;
        // Neither clear nor black, whichever way it goes.
        EXPECT_GT(run.pages[i].a, 0.0f);
        EXPECT_LT(run.pages[i].a, 1.0f);
      }
    EXPECT_TRUE(seen) << "the fade from " << start << " passed over";
  }
}

// The same page as the show's reprise has it: the stage's frames before it
// take 100 to 150 ms (about a quarter of a beat), the page's 450 to 800 ms
// (1 to 1.7 beats; 130 and 640 ms in the show), so the frame that shows
// the darkening must come soon enough for the page's first frame to start
// after it and still be seen on time. Neither is seen before its beat; the
// page's first frame comes right after the darkening's, and neither is
// late by more than 20 ms, but with the dearest page, whose load-time draw
// foresees it too dear to land in the lightening: then 60 ms. Frame by
// frame, the page was seen up to 0.31 s late.
TEST(DemoGL, ADearPageAfterADarkeningIsSeenOnTime) {
  for (std::int64_t fast : {100000, 120000, 130000, 140000, 150000})
    for (std::int64_t page : {450000, 600000, 640000, 800000}) {
      SCOPED_TRACE(testing::Message() << "frames of " << fast << " µs, then " << page << " µs");
      StageRun run;
      run.fast_cost = fast;
      run.page_cost = page;
      ASSERT_NO_FATAL_FAILURE(run.play(&no_latency, true, false, true));
      const auto &frames = run.frames;
      std::size_t first_page = 0, darkening = 0;
      for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].beat, frames[i - 1].beat);
        expect_not_early(frames[i]);
        if (!darkening && frames[i].beat >= 8.25f && frames[i].beat < 9)
          darkening = i;
        if (!first_page && frames[i].beat >= 9)
          first_page = i;
      }
      ASSERT_GT(darkening, 0u) << "the darkening passed over";
      ASSERT_GT(first_page, 0u);
      EXPECT_EQ(first_page, darkening + 1);
      EXPECT_GE(std::min(frames[darkening].seen, frames[first_page].seen), page == 800000 ? -60000.0 : -20000.0);
    }
}

// Where the page that follows a darkening is foreseen to cost no more than
// the stage's frames before it (as the mirror balls' page after the terrain
// page's at 416), the darkening's end is shown black at full strength, on
// time: the show makes that mark from its own timeline. The stage's frames
// take 300 ms (0.64 beats), and would otherwise step over it; the page's
// 150 ms, foreseen at 300 until drawn (as much), or 100 ms (less).
TEST(DemoGL, APageDarkenedBeforeANoDearerOneIsShownBlack) {
  for (std::int64_t page : {150000, 100000}) {
    SCOPED_TRACE(testing::Message() << "frames of 300 ms, then " << page << " µs");
    StageRun run;
    run.fast_cost = 300000;
    run.page_cost = page;
    ASSERT_NO_FATAL_FAILURE(run.play(&no_latency, true, false, true));
    const auto &frames = run.frames;
    std::size_t black = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
      expect_not_early(frames[i]);
      if (frames[i].beat == 9.0f)
        black = i;
    }
    ASSERT_GT(black, 0u) << "no frame at the darkening's end";
    EXPECT_EQ(run.pages[black].a, 1.0f);
    EXPECT_NEAR(frames[black].seen, 0, 30);
  }
}

// The slow stage's first frame after the switch at the flash's end at 12
// (as the terrain's at 152) costs twice its draw while loading (600 ms
// against 300), as much as it was foreseen with: with a quarter of that to
// spare for the frame that lands on the flash's end, it is seen on time,
// never early. The next frames are foreseen as dear as it was: the fade
// back is shown on its way, and the frames after it are on time again.
TEST(DemoGL, AFirstFrameDearerThanItsDrawWhileLoading) {
  StageRun run;
  run.slow_again_extra = 300000;
  ASSERT_NO_FATAL_FAILURE(run.play(&no_latency, true, true));
  const auto &frames = run.frames;
  std::size_t first = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i) + " at beat " + std::to_string(frames[i].beat));
    expect_not_early(frames[i]);
    if (!first && frames[i].beat >= 12)
      first = i;
  }
  ASSERT_GT(first, 0u);
  EXPECT_EQ(frames[first].beat, 12.0f) << "the flash's end";
  // 600 ms, as foreseen, and a quarter of it to spare.
  EXPECT_NEAR(frames[first].seen, 0, 30);
  EXPECT_GT(run.overlays[first + 1].a, 0.0f) << "the fade back passed over";
  for (std::size_t i = first + 2; i < frames.size(); ++i)
    EXPECT_GE(frames[i].seen, -60000.0) << "beat " << frames[i].beat;
}

// Frames that cost three times what their draws while loading foresaw,
// until they are timed, with flashes, fades and the page: none is seen
// before its beat and no fade of a beat or more is passed over.
TEST(DemoGL, FramesDearerThanForeseenPassNoFade) {
  StageRun run;
  run.foreseen = 1.0 / 3;
  run.page_cost = 800000;
  ASSERT_NO_FATAL_FAILURE(run.play(&no_latency, true, true, true));
  const auto &frames = run.frames;
  for (std::size_t i = 1; i < frames.size(); ++i)
    expect_not_early(frames[i]);
  // The flashes on their way and at their ends, the fades back, the page's
  // darkening and lightening.
  const struct {
    float from, to;
  } marks[] = {{4.5f, 6}, {5.9f, 6}, {6.25f, 7}, {8.25f, 9}, {9.25f, 10}, {10.5f, 12}, {11.9f, 12}, {12.25f, 13}};
  for (const auto &m : marks) {
    bool seen = false;
    for (const auto &f : frames)
      seen = seen || (f.beat >= m.from && f.beat <= m.to);
    EXPECT_TRUE(seen) << "nothing shown from " << m.from << " to " << m.to;
  }
}

// Flashes to white ending at beats 6 and 12, in frames of 300 ms (0.64
// beats) throughout, or where the stage switches at the flash's end, to the
// fast one at 6 (as the show does at 236) and back to the slow one at 12
// (as at 152): the frame that shows a flash's end is seen on time, not late
// by what it skipped. The frame before it, which would have left the next
// one to stop there, goes there itself once the music lets it be on time.
// The fade back is seen on its way.
TEST(DemoGL, FlashesAreSeenOnTime) {
  for (bool switching : {false, true}) {
    SCOPED_TRACE(switching ? "switching stages" : "one stage");
    StageRun run;
    ASSERT_NO_FATAL_FAILURE(run.play(&no_latency, switching, true));
    const auto &frames = run.frames;
    for (std::size_t i = 1; i < frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i) + " at beat " + std::to_string(frames[i].beat));
      expect_in_time(frames[i]);
      EXPECT_GT(frames[i].beat, frames[i - 1].beat);
    }
    for (float end : {6.0f, 12.0f}) {
      SCOPED_TRACE(end);
      std::size_t at_end = 0;
      for (std::size_t i = 1; i + 1 < frames.size(); ++i)
        if (frames[i].beat == end)
          at_end = i;
      ASSERT_GT(at_end, 0u) << "no frame at the flash's end";
      EXPECT_NEAR(frames[at_end].seen, 0, 30);
      EXPECT_EQ(run.overlays[at_end].a, 1.0f);
      EXPECT_GT(run.overlays[at_end + 1].a, 0.0f) << "the fade back skipped";
      EXPECT_LT(run.overlays[at_end + 1].a, 1.0f);
    }
  }
}

// Where the sound device plays the mixer's samples 60 ms later, every frame
// is aimed at the sample heard: each shows a beat 60 ms of show time before
// the one it shows without that latency.
Kvt::Time::TimeDelta sixty_ms() { return Kvt::Time::TimeDelta(60000); }

TEST(DemoGL, FramesAimAtTheSampleHeard) {
  StageRun heard, mixed;
  ASSERT_NO_FATAL_FAILURE(mixed.play(&no_latency, false));
  ASSERT_NO_FATAL_FAILURE(heard.play(&sixty_ms, false));
  ASSERT_GT(heard.frames.size(), 20u);
  const std::size_t n = std::min(heard.frames.size(), mixed.frames.size()) - 1;
  for (std::size_t i = 1; i < n; ++i)
    EXPECT_NEAR(heard.frames[i].seen, mixed.frames[i].seen - 60000, 2) << "frame " << i;
  EXPECT_NEAR(heard.frames[5].seen, -60000, 2);
}

// A frame that would step over the end of a flash (a colour fade of two
// beats or more to a visible colour) stops on it: frames of 2.5 s, over five
// beats each, would otherwise leave the white of beat 184 unseen. One that
// would pass from before a quarter of a colour fade of a beat or more, to
// any colour, to its end stops halfway through it, so that the fade is seen
// on its way; a flash a quarter of the way through, where it is seen on
// its way, leaving the most time to its end. Following
// the clock, the next frame makes up the time held back. Shorter fades are
// stepped over, as is everything with a fixed frame rate.

TEST(DemoGL, FramesStopOnFlashesAndFades) {
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed frame rate" : "following the clock");
    Kvt::DataFile::Collection c;
    TestShow show(c);
    // The overlay's fades as the show has them at 182; on another colour a
    // fade of one beat to red, one of two beats to nothing and one of half
    // a beat to black.
    Kvt::GL::Color overlay(0, 0, 0, 0), other(0, 0, 0, 1), page(0, 0, 0, 0);
    SharedFade white(overlay, Kvt::GL::Color(1, 1, 1, 1)), clear(overlay, Kvt::GL::Color(0, 0, 0, 0));
    SharedFade brief(other, Kvt::GL::Color(1, 0, 0, 1)), out(other, Kvt::GL::Color(0, 0, 0, 0));
    SharedFade blink(other, Kvt::GL::Color(0, 0, 0, 1)), dip(page, Kvt::GL::Color(0, 0, 0, 1));
    Sequencer &s = show.get_sequencer();
    s.add_action(dip, 63.9f, 64.9f);
    s.add_action(brief, 100, 101);
    s.add_action(blink, 130, 130.5f);
    s.add_action(out, 157, 159);
    s.add_action(white, 182, 184);
    s.add_action(clear, 184, 186);
    if (fixed)
      show.set_fps(0.4f);
    fake_now = 1000000;
    show.tick();
    struct Seen {
      float beat;
      Kvt::GL::Color overlay, other, page;
    };
    std::vector<Seen> frames;
    while (show.get_sequencer().get_beat() < 200) {
      fake_now += 2500000;
      show.tick();
      frames.push_back(Seen{show.get_sequencer().get_beat(), overlay, other, page});
    }
    // 2.5 s is 5 1/3 beats at 128 beats per minute: frame i at i * 5 1/3.
    // Following the clock, the one from 64, a tenth of a beat into the fade
    // over 63.9 to 64.9, stops at 64.4; the one that would pass 100 to 101
    // stops at 100.5, that over 157 to 159 at 158, that over the whole flash
    // from 182 to 184 a quarter of the way through it, at 182.5, the next at
    // its end, and the next, which would pass 184 to 186, at 185; the next
    // is on time again.
    std::vector<float> expected;
    for (int i = 1; expected.empty() || expected.back() < 200; ++i)
      expected.push_back(float(i) * 2500000.0f / 468750.0f);
    if (!fixed) {
      expected[12] = 64.4f;
      expected[18] = 100.5f;
      expected[29] = 158;
      expected[34] = 182.5f;
      expected[35] = 184;
      expected[36] = 185;
    }
    ASSERT_EQ(frames.size(), expected.size());
    float whitest = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NEAR(frames[i].beat, expected[i], 1e-3f) << "frame " << i + 1;
      whitest = std::max(whitest, frames[i].overlay.a);
    }
    // Fixed steps land at 181.3 and 186.7, both clear.
    EXPECT_EQ(whitest, fixed ? 0.0f : 1.0f);
    if (!fixed) {
      // Each fade seen halfway, its colour eased to the middle; the flash a
      // quarter of the way.
      EXPECT_NEAR(frames[18].other.r, 0.5f, 1e-3f);
      EXPECT_NEAR(frames[29].other.a, 0.5f, 1e-3f);
      EXPECT_NEAR(frames[12].page.a, 0.5f, 1e-3f);
      EXPECT_NEAR(frames[34].overlay.a, 0.15625f, 1e-3f);
      EXPECT_EQ(frames[35].overlay.a, 1.0f);
      EXPECT_NEAR(frames[36].overlay.a, 0.5f, 1e-3f);
    }
  }
}

// A frame a tenth of a beat or less before a flash's end shows the flash
// all but fully: the next goes on past it. Further before, it stops there,
// or a quarter of the way through the flash from before that. A frame a
// quarter or more into a fade of one beat has shown it on its way: the next
// goes on past it; from before, even just past its start, it stops halfway.
TEST(DemoGL, AFlashOrFadeSeenAlreadyIsNoStop) {
  const float second = 1000000.0f / 468750.0f;
  const struct {
    bool flash;   // the white flash over 182 to 184, or a fade over 399 to 400
    float before; // the beat of the frame before
    float next;   // where the next, a second later, lands
  } cases[] = {
      {true, 183.95f, 183.95f + second}, {true, 183.92f, 183.92f + second},
      {true, 183.85f, 184},              {true, 183.0f, 184},
      {true, 182.2f, 182.5f},               {false, 399.3f, 399.3f + second},
      {false, 399.05f, 399.5f},          {false, 398.5f, 399.5f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before);
    Kvt::DataFile::Collection collection;
    TestShow show(collection);
    Kvt::GL::Color overlay(0, 0, 0, 0);
    SharedFade white(overlay, Kvt::GL::Color(1, 1, 1, 1)), dark(overlay, Kvt::GL::Color(0, 0, 0, 1));
    if (c.flash)
      show.get_sequencer().add_action(white, 182, 184);
    else
      show.get_sequencer().add_action(dark, 399, 400);
    fake_now = 1000000;
    show.tick();
    fake_now += std::int64_t(std::llround(double(c.before) * 468750.0));
    show.tick();
    ASSERT_NEAR(show.get_sequencer().get_beat(), c.before, 1e-4f);
    if (c.flash && c.next > 184) {
      EXPECT_GT(overlay.a, 0.99f) << "all but fully white";
    }
    fake_now += 1000000;
    show.tick();
    EXPECT_NEAR(show.get_sequencer().get_beat(), c.next, 1e-4f);
  }
}

} // namespace
