#ifndef KVT_DEMO_DEMO_H
#define KVT_DEMO_DEMO_H

#include "al/format.h"
#include "core/timedelta.h"
#include "core/timestamp.h"
#include "demo/frameclock.h"
#include "demo/frameplan.h"
#include "demo/sequencer.h"
#include "gl/render/windowview.h"

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Kvt {
namespace AL {
class Source;
class Streamer;
class SoundDecoder;
} // namespace AL
namespace DataFile {
class Collection;
}
namespace GL {
class Camera;
class Renderable;
} // namespace GL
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

  // One frame (the first advances nothing). With a frame interval set, the
  // show advances by exactly that interval and the frame is drawn and
  // swapped at once. Otherwise the frame is aimed where the music will be
  // heard once it is drawn (see FramePlan: a change of content, or a flash
  // or fade that some frame must show, may move it), drawn, held until the
  // music is heard there and only then swapped: no picture is seen before
  // its time, whatever the frame cost. Without music the show's clock
  // stands for it, and when music ends the clock goes on from there. The
  // window's events are handled while the frame is held (see
  // set_hold_events); a frame they end is not swapped.
  virtual void tick();

  // Every later frame advances the show by exactly 1/fps seconds.
  void set_fps(float fps);
  // Without it play_music does nothing. The music is refilled from a thread
  // of its own as well as on every frame, so that slow frames leave it no
  // gap.
  void enable_music();
  // How long music must last: any length (music that ends leaves the show
  // to the clock), or, by what its file says of its length, to the end of
  // the show's last entry.
  enum MusicLength { ANY_LENGTH, WHOLE_SHOW };
  // Starts the named item of the collection at the position of the current
  // beat. A name the collection doesn't have throws Kvt::key_error; music
  // that can't be decoded, an MP3 shorter than its tag frame declares, and
  // music too short for `length` throw naming the file.
  void play_music(const std::string &name, MusicLength length = ANY_LENGTH);
  // Moves the show forward to time t since its start; music that plays on
  // keeps its pace from there.
  void seek(const Kvt::Time::TimeDelta &t);

  // When the next frame is due; kept only with a frame interval.
  const Kvt::Time::TimeStamp &get_next_frame_time() const { return next_frame_time; }
  const Kvt::Time::TimeDelta &get_frame_interval() const { return frame_interval; }

  Kvt::GL::WindowView &get_view() { return view; }
  Sequencer &get_sequencer() { return sequencer; }
  Kvt::DataFile::Collection &get_resources() { return resources; }
  // Whether music has been opened to play.
  bool has_music_decoder() const { return music_decoder != nullptr; }
  // How far ahead of the music the last frame was aimed when it began, and
  // why there.
  const Kvt::Time::TimeDelta &get_frame_lead() const { return last_lead; }
  FramePlan::Reason get_frame_reason() const { return last_reason; }

  // The clock of frame timing, for tests that step time themselves.
  void set_clock(FrameClock::Function c) { clock = c; }
  // How a frame held until its time lets the time pass.
  void set_sleep(FrameClock::SleepFunction s) { sleep = s; }
  // What the window received, handled while a drawn frame waits: once the
  // frame is drawn and then at least every HOLD_SLICE of its hold. It
  // returns true once the show is to end (Escape, a close request): the
  // frame is then dropped at once, not swapped. Null: the hold only lets the
  // time pass.
  typedef std::function<bool()> EventsFunction;
  void set_hold_events(EventsFunction e) { hold_events = std::move(e); }
  // The time from the mixer's position to when a person hears it, in place
  // of what the sound device reports, for tests; null: the device's.
  typedef Kvt::Time::TimeDelta (*LatencyFunction)();
  void set_output_latency(LatencyFunction l) { output_latency = l; }

  // What a frame draws, as far as its cost goes: from beat on, frames draw
  // content number `content`, until the next change. Before the first
  // change, and without any, frames draw content 0.
  struct ContentChange {
    float beat;
    unsigned content;
  };
  // Only before playback starts; in any order.
  void set_content_changes(const std::vector<ContentChange> &changes);
  // The content a frame at beat draws.
  unsigned get_content(float beat) const;
  // What frames of the content cost before one of them is drawn: the time
  // of a draw of it made while loading.
  void set_content_cost(unsigned content, const Kvt::Time::TimeDelta &cost);
  // Draws the renderable off screen at the view's size, as prime_content
  // does, three times: the first draw leaves the driver's work for it
  // done, the others, timed on the show's clock, take what drawing it in a
  // frame will take (less the swap). Returns the lower of their times.
  // While the show loads, the window's events are handled before the
  // first draw and after each (see Loading), outside the times taken.
  Kvt::Time::TimeDelta time_content(Kvt::GL::Renderable &renderable, const Kvt::GL::Camera *camera);
  const FrameClock::Costs &get_costs() const { return costs; }

  // The byte of decoded PCM where music of that rate and format is at beat,
  // with beat_duration per beat (truncated to whole bytes).
  static unsigned music_position(float beat, const Kvt::Time::TimeDelta &beat_duration, unsigned frequency,
                                 Kvt::AL::Format format);

  // Between two readings of the music's position the show goes on by the
  // clock for at most this long: the position moves only as often as the
  // mixer mixes, and a picture that waited for it would stutter.
  static const Kvt::Time::TimeDelta MUSIC_EXTRAPOLATION;
  // A colour fade of at least this many beats to a visible colour is a
  // flash, whose end shows the colour at full strength: some frame shows
  // that end, or one no more than FLASH_SEEN before it.
  static const float FLASH_BEATS;
  static const float FLASH_SEEN;
  // A colour fade of at least this many beats is seen on its way: some frame
  // shows it from FADE_SEEN of the way through it (a fraction of its length)
  // until its end. Flashes are such fades too. Where such a fade to a colour
  // ends as another content starts (a page darkened before the next), its
  // end is shown as a flash's is, if the new content costs no more than the
  // one before.
  static const float FADE_BEATS;
  static const float FADE_SEEN;
  // How much longer than it was aimed ahead of the music a frame is held at
  // most, should the music stand still.
  static const Kvt::Time::TimeDelta LONGEST_HOLD;
  // The longest a hold lets pass between looks at the window's events: a
  // small part of the half second in which a person expects Escape to work.
  static const Kvt::Time::TimeDelta HOLD_SLICE;

protected:
  Sequencer sequencer;
  Kvt::DataFile::Collection &resources;
  Kvt::GL::WindowView view;

private:
  std::unique_ptr<Kvt::AL::Source> music_source;
  std::unique_ptr<Kvt::AL::Streamer> music_streamer;
  std::unique_ptr<Kvt::IO::Seekable> music_stream;
  std::unique_ptr<Kvt::AL::SoundDecoder> music_decoder;
  // Show time at the start of the music now playing, its rate, and the
  // last position read from it with the clock reading when it moved there.
  Kvt::Time::TimeDelta music_start;
  unsigned music_frequency = 0;
  std::uint64_t music_frames = 0;
  Kvt::Time::TimeStamp music_moved;
  Kvt::Time::TimeDelta frame_interval;
  Kvt::Time::TimeStamp last_tick;
  Kvt::Time::TimeStamp next_frame_time;
  FrameClock::Function clock;
  FrameClock::SleepFunction sleep;
  EventsFunction hold_events;
  LatencyFunction output_latency = nullptr;
  FrameClock::Lead frame_lead;
  FrameClock::Costs costs;
  Kvt::Time::TimeDelta last_lead;
  FramePlan::Reason last_reason = FramePlan::PLAIN;
  // Where frames are aimed: the contents' changes as the show gives them,
  // the marks from the schedule once playback starts.
  FramePlan plan;
  // The show time heard at a clock reading: the music's when it was last
  // read, or where the show's clock started. Without music, and once it has
  // ended, show time goes on by the clock from there.
  Kvt::Time::TimeStamp heard_stamp;
  Kvt::Time::TimeDelta heard_at;

  Kvt::Time::TimeDelta show_time() const;
  // Throws, naming the file, when the music just opened is cut short of its
  // own declared length or ends before `length` asks.
  void check_music_length(const std::string &source, MusicLength length) const;
  // Once playback starts, when the schedule is complete: which fades frames
  // must show.
  void plan_schedule();
  // The frame's steps.
  Kvt::Time::TimeDelta heard(const Kvt::Time::TimeStamp &now);
  FramePlan::Aim aim_frame(const Kvt::Time::TimeDelta &music) const;
  void go_to(bool first, float beat);
  // Lets the time pass until the music is heard at due; aimed: how far
  // ahead of the music the frame was aimed. False when the window's events
  // asked the show to end meanwhile.
  bool hold_until(const Kvt::Time::TimeDelta &due, const Kvt::Time::TimeDelta &aimed);
  double beats_of(const Kvt::Time::TimeDelta &d) const;
  Kvt::Time::TimeDelta time_of(double beat) const;
  // The show time the music heard at now has reached: the mixer's position
  // less the output latency; false while none plays.
  bool music_time(const Kvt::Time::TimeStamp &now, Kvt::Time::TimeDelta &t);
};

#endif
