#ifndef KVT_DEMO_DEMO_H
#define KVT_DEMO_DEMO_H

#include "al/format.h"
#include "core/timedelta.h"
#include "core/timestamp.h"
#include "demo/frameclock.h"
#include "demo/sequencer.h"
#include "gl/render/windowview.h"

#include <sigc++/signal.h>

#include <memory>
#include <string>

namespace Kvt {
namespace AL {
class Source;
class Streamer;
class SoundDecoder;
} // namespace AL
namespace DataFile {
class Collection;
}
namespace Graphics {
class GLContext;
class Window;
} // namespace Graphics
namespace IO {
class Seekable;
}
} // namespace Kvt

// The base of a show: its sequencer, the window view it renders through and
// its music. One call of tick is one frame.
class Demo {
public:
  // Emitted when the schedule has run out (possibly more than once).
  sigc::signal<void> signal_finished;

  Demo(Kvt::Graphics::Window &window, Kvt::Graphics::GLContext &context, Kvt::DataFile::Collection &resources);
  virtual ~Demo();

  // Advances the show by the time since the last frame (nothing on the
  // first), or by exactly the frame interval once one is set, then tops up
  // the music and renders the view.
  virtual void tick();

  // Every later frame advances the show by exactly 1/fps seconds.
  void set_fps(float fps);
  // Without it play_music does nothing.
  void enable_music();
  // Starts the named item of the collection at the position of the current
  // beat. A name the collection doesn't have throws Kvt::key_error.
  void play_music(const std::string &name);
  // Moves the show forward to time t since its start.
  void seek(const Kvt::Time::TimeDelta &t);

  // When the next frame is due; kept only with a frame interval.
  const Kvt::Time::TimeStamp &get_next_frame_time() const { return next_frame_time; }
  const Kvt::Time::TimeDelta &get_frame_interval() const { return frame_interval; }

  Kvt::GL::WindowView &get_view() { return view; }
  Sequencer &get_sequencer() { return sequencer; }
  Kvt::DataFile::Collection &get_resources() { return resources; }
  // Whether music has been opened to play.
  bool has_music_decoder() const { return music_decoder != nullptr; }

  // The clock of frame timing, for tests that step time themselves.
  void set_clock(FrameClock::Function c) { clock = c; }

  // The byte of decoded PCM where music of that rate and format is at beat,
  // with beat_duration per beat (truncated to whole bytes).
  static unsigned music_position(float beat, const Kvt::Time::TimeDelta &beat_duration, unsigned frequency,
                                 Kvt::AL::Format format);

protected:
  Sequencer sequencer;
  Kvt::DataFile::Collection &resources;
  Kvt::GL::WindowView view;

private:
  std::unique_ptr<Kvt::AL::Source> music_source;
  std::unique_ptr<Kvt::AL::Streamer> music_streamer;
  std::unique_ptr<Kvt::IO::Seekable> music_stream;
  std::unique_ptr<Kvt::AL::SoundDecoder> music_decoder;
  Kvt::Time::TimeDelta frame_interval;
  Kvt::Time::TimeStamp last_tick;
  Kvt::Time::TimeStamp next_frame_time;
  FrameClock::Function clock;
};

#endif
