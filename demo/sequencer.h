#ifndef KVT_DEMO_SEQUENCER_H
#define KVT_DEMO_SEQUENCER_H

#include "core/timedelta.h"

#include <sigc++/signal.h>

#include <cstddef>
#include <vector>

// Turns elapsed time into show time, counted in beats at a tempo, and drives
// the actions scheduled over beat intervals. Every start and end of an entry
// is stepped on exactly, however long the tick that crosses it.
class Sequencer {
public:
  // Something the show schedules. Every notification does nothing unless
  // overridden.
  class Action {
  public:
    virtual ~Action() = default;

    // The action begins at beat and is meant to last length beats.
    virtual void start(float beat, float length);
    // The whole part of show time has changed to beat.
    virtual void beat(int beat);
    // Show time has moved to beat (never past the action's end), delta beats
    // since the action's previous tick.
    virtual void tick(float beat, float delta);
    // The interval is over; beat is its end. May come more than once, and
    // beat() may still follow: overrides take both as no change.
    virtual void end(float beat);
  };

  // An action that sees its interval as a progress from 0 to 1, optionally
  // eased in and out with a smoothstep.
  class InterpolationAction : public Action {
  public:
    explicit InterpolationAction(bool smooth = false);

    void start(float beat, float length) override;
    void tick(float beat, float delta) override;
    void end(float beat) override;
    // value is the progress, delta its change since the previous call.
    virtual void interpolate(float value, float delta);

  protected:
    bool smooth;
    float start_beat;
    float length;
  };

  sigc::signal<void> signal_finished;

  explicit Sequencer(float bpm);

  // Beats per minute; the current beat is not rescaled. A tempo that is not
  // positive, or so fast that a beat lasts no whole microsecond, throws
  // std::invalid_argument.
  void set_tempo(float bpm);

  // Runs from the start of playback for the whole show; it never ends.
  void add_static_action(Action &action);
  // Schedules action from start_beat to end_beat; entries with equal starts
  // keep the order in which they were added. Only before playback starts.
  void add_action(Action &action, float start_beat, float end_beat);

  // Advances show time by delta; the first call starts playback. A negative
  // delta counts as zero: show time never runs backwards.
  void tick(const Kvt::Time::TimeDelta &delta);
  // Moves show time forward to beat, stepping through everything in between.
  void seek(float beat);

  // One scheduled action.
  struct Entry {
    Action *action;
    float start;
    float end;
  };

  float get_beat() const { return current; }
  // In the order they are notified.
  const std::vector<Entry> &get_entries() const { return entries; }
  const std::vector<Action *> &get_static_actions() const { return static_actions; }
  const Kvt::Time::TimeDelta &get_beat_duration() const { return beat_duration; }

private:
  Kvt::Time::TimeDelta beat_duration;
  std::vector<Action *> static_actions;
  std::vector<Entry> entries;
  // Entries before window_begin are retired; those from window_end on have
  // not started.
  std::size_t window_begin;
  std::size_t window_end;
  bool started;
  float current;
  float next_event;

  void advance(float target);
  void step(float target);
};

#endif
