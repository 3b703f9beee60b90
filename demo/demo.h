#ifndef KVT_DEMO_DEMO_H
#define KVT_DEMO_DEMO_H

#include "al/format.h"
#include "core/timedelta.h"
#include "core/timestamp.h"
#include "demo/frameclock.h"
#include "demo/sequencer.h"
#include "gl/render/windowview.h"

#include <sigc++/signal.h>

#include <cstdint>
#include <memory>
#include <string>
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

  // Advances the show (nothing on the first frame), then tops up the music
  // and renders the view. With a frame interval set, by exactly that
  // interval. Otherwise, while music plays, to where the music will be heard
  // when the frame reaches the screen: the music's position plus what
  // frames of the content it will draw take from start to swap (see
  // FrameClock::Costs::aim), so a late frame skips picture, never music.
  // From a dear content to a cheaper one the frame may wait for the music
  // first. Where the aim lies behind the picture (a cost that shrank) show
  // time goes on at half the music's pace until the music has caught up,
  // so that the picture slows down rather than stands. Without music, by
  // the time since the last frame. Either way a frame that would step over
  // the end of a flash stops on it (see FLASH_BEATS), one that would pass
  // over a whole fade stops halfway through it (see FADE_BEATS), and the
  // next goes on from there. Following the music, a frame whose successor
  // would have to stop so, and be seen late, goes there itself, waiting
  // for the music first if it would be early.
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
  // How far ahead of the music the last frame was aimed: what frames of its
  // content took from their start until their swap returned. A frame is
  // seen once it is drawn, so a picture aimed at the music's position at
  // its start would trail the music by that time.
  const Kvt::Time::TimeDelta &get_frame_lead() const { return last_lead; }

  // The clock of frame timing, for tests that step time themselves.
  void set_clock(FrameClock::Function c) { clock = c; }
  // How a frame that waits for the music lets the time pass.
  void set_sleep(FrameClock::SleepFunction s) { sleep = s; }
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
  // flash, whose end shows the colour at full strength: a frame that would
  // step over that end stops on it, so that however slow the frames, one
  // of them shows the flash. A frame this close before the end already shows
  // it all but fully: the next need not stop there.
  static const float FLASH_BEATS;
  static const float FLASH_SEEN;
  // A colour fade of at least this many beats is seen on its way: a frame
  // that would step from before FADE_SEEN of it (a fraction of its length)
  // to its end or past stops halfway through it. A frame that far into the
  // fade shows it on its way already. Flashes are such fades too; a frame
  // that would pass over one whole stops FADE_SEEN of the way through it.
  static const float FADE_BEATS;
  static const float FADE_SEEN;
  // The longest a frame waits for the music before it is drawn.
  static const Kvt::Time::TimeDelta LONGEST_WAIT;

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
  LatencyFunction output_latency = nullptr;
  FrameClock::Lead frame_lead;
  FrameClock::Costs costs;
  Kvt::Time::TimeDelta last_lead;
  // The contents' changes as the show gave them, ascending; and in show
  // time from the start of the show, with their beats.
  std::vector<ContentChange> content_changes;
  std::vector<FrameClock::Change> changes;
  std::vector<float> change_beats;
  // Where the music was at the last frame, if that frame followed it.
  Kvt::Time::TimeDelta last_music;
  bool following = false;
  // The last frame went on at half the music's pace, ahead of its aim.
  bool slowed = false;
  // Where frames stop: a flash's end, or the middle of a fade that a frame
  // would pass over whole; ascending by end. The first whose end show time
  // has not yet reached.
  struct Stop {
    float start;
    float end;
    bool flash;
  };
  std::vector<Stop> stops;
  std::size_t next_stop = 0;
  // Following the clock: show time held back at a stop, made up on the
  // next frame.
  Kvt::Time::TimeDelta owed;

  Kvt::Time::TimeDelta show_time() const;
  // Throws, naming the file, when the music just opened is cut short of its
  // own declared length or ends before `length` asks.
  void check_music_length(const std::string &source, MusicLength length) const;
  // Once playback starts, when the schedule is complete.
  void find_stops();
  void find_changes();
  // Where a step from beat `from` (no earlier than the current beat) to
  // target stops first: at the end of a flash it would step over, or
  // halfway through a fade it would pass over whole; false when it stops
  // nowhere.
  bool stop_within(float from, float target, float &stop);
  // Where a frame started at beat `from` stops for the stop, if it steps far
  // enough: halfway through a fade that it would pass over whole (`whole`),
  // or a flash's end; false when it need not stop for it.
  bool stop_point(const Stop &s, float from, float &at, bool &whole) const;
  // The first flash's end or fade's middle that a frame drawing what is
  // there, started when the music is at `from`, would have to stop on (and
  // so be seen late); false when there is none.
  bool landing_after(float from, float &at);
  // Where a frame that would show beat `target` goes instead when the frame
  // after it would stop at a fade, and the one after that, which lands at
  // the next flash's end or fade's middle, would be late: the fade's first
  // beat that counts as seen, a little early, where that misses by less;
  // false to stay at target.
  bool fade_before_landing(float target, float &at) const;
  // What a frame at beat will cost.
  Kvt::Time::TimeDelta cost_at(float beat) const;
  float beat_after(const Kvt::Time::TimeDelta &delta) const;
  float beats_of(const Kvt::Time::TimeDelta &d) const;
  Kvt::Time::TimeDelta time_of(float beat) const;
  // Lets the clock's time pass before a frame that would be early, then
  // reads the clock and the music again.
  void wait_for_music(const Kvt::Time::TimeDelta &wait, Kvt::Time::TimeStamp &now, Kvt::Time::TimeDelta &music);
  // The show time the music heard at now has reached: the mixer's position
  // less the output latency; false while none plays.
  bool music_time(const Kvt::Time::TimeStamp &now, Kvt::Time::TimeDelta &t);
};

#endif
