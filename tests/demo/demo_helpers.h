#ifndef KVT_TESTS_DEMO_DEMO_HELPERS_H
#define KVT_TESTS_DEMO_DEMO_HELPERS_H

// A show base driven by the test: the window and context it draws in, the
// clock the test sets, music made at test time and mixed by openal-soft's
// loopback device only as far as the test's time passes, and drawings that
// take the test's time.

#include "datafile/collection.h"
#include "datafile/directorysource.h"
#include "demo/demo.h"
#include "gl/render/renderable.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/window.h"
#include "io/seekable.h"
#include "tests/common/scratchfiles.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdint>
#include <string>
#include <vector>

namespace DemoTest {

// The window and context every show of this program draws in.
struct GL {
  Kvt::Graphics::Display display;
  Kvt::Graphics::Window window{display, 64, 64, false};
  Kvt::Graphics::GLContext context{window, Kvt::Graphics::GLOptions()};
};

inline GL &gl() {
  static GL *g = new GL;
  return *g;
}

// The time the test says it is.
inline std::int64_t fake_now = 1000000;
inline Kvt::Time::TimeStamp fake_clock() { return Kvt::Time::TimeStamp(fake_now); }

// A directory source that counts what it opens.
class CountingSource : public Kvt::DataFile::DirectorySource {
public:
  mutable unsigned opens = 0;
  Kvt::IO::Seekable *open(const std::string &name) const override {
    ++opens;
    return DirectorySource::open(name);
  }
};

// The music as the loopback device mixes it is what is heard.
inline Kvt::Time::TimeDelta no_latency() { return Kvt::Time::zero; }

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
    KvtTest::run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 12 sine 440");
    KvtTest::run("oggenc -Q -o '" + dir.path + "/long.ogg' '" + wav + "'");
    KvtTest::write_file(dir.path + "/noise.bin", std::string(64, 'x'));
    source.add_directory(dir.path);
    collection.add_source(source);
  }
};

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
  // What the device reports of its output latency (ALC_SOFT_device_clock),
  // microseconds.
  double latency_usec() const {
    auto get_integer64 = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    ALCint64SOFT ns = 0;
    get_integer64(device, ALC_DEVICE_LATENCY_SOFT, 1, &ns);
    return double(ns) / 1000;
  }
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


// The music that plays while the test's time passes, mixed by the loopback
// device as the clock moves: microseconds of it since `playing` was set.
inline Loopback *playing = nullptr;
inline std::int64_t music_usec = 0;
inline std::int64_t music_frames = 0;

inline void pass(std::int64_t usec) {
  fake_now += usec;
  if (!playing)
    return;
  music_usec += usec;
  // Whole sample frames, none lost to rounding however the time is cut.
  const std::int64_t frames = music_usec * 44100 / 1000000;
  playing->mix(unsigned(frames - music_frames));
  music_frames = frames;
}

inline void start_playing(Loopback *l) {
  playing = l;
  music_usec = music_frames = 0;
}

// A frame that waits for the music lets the test's time pass.
inline void fake_sleep(const Kvt::Time::TimeDelta &d) { pass(d.raw()); }

class TestShow : public Demo {
public:
  TestShow(Kvt::DataFile::Collection &c) : Demo(gl().window, gl().context, c) {
    set_clock(&fake_clock);
    set_sleep(&fake_sleep);
    set_output_latency(&no_latency);
    sequencer.set_tempo(128);
    sequencer.add_action(span, 0, 1000);
  }
  Sequencer::Action span;
};

// Show time in microseconds.
inline double show_usec(TestShow &show) { return double(show.get_sequencer().get_beat()) * 468750.0; }

// What the view draws: the time drawing takes, on the test's clock, while
// the loopback device mixes the music that plays meanwhile.
class Drawing : public Kvt::GL::Renderable {
public:
  explicit Drawing(std::int64_t c = 0) : cost(c) {}
  void render(Kvt::GL::Renderer &, Kvt::GL::Tag) const override {
    pass(cost + once);
    once = 0;
    ++draws;
  }
  // How long the next frames take to draw, and how much longer the next
  // one alone.
  std::int64_t cost;
  mutable std::int64_t once = 0;
  mutable unsigned draws = 0;
};

} // namespace DemoTest

#endif
