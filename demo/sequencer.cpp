#include "demo/sequencer.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace {

Kvt::Time::TimeDelta duration_of_beat(float bpm) {
  // A tempo so fast that a beat rounds to no time at all would divide by
  // zero in every tick.
  Kvt::Time::TimeDelta d = bpm > 0 ? Kvt::Time::min / bpm : Kvt::Time::zero;
  if (d <= Kvt::Time::zero)
    throw std::invalid_argument("Sequencer::set_tempo");
  return d;
}

// The whole part of a beat, kept within int even for the far ends of float.
int whole(float beat) {
  float f = std::floor(beat);
  if (f >= 2147483520.0f)
    return INT_MAX;
  if (f <= -2147483648.0f)
    return INT_MIN;
  return static_cast<int>(f);
}

} // namespace

void Sequencer::Action::start(float, float) {}

void Sequencer::Action::beat(int) {}

void Sequencer::Action::tick(float, float) {}

void Sequencer::Action::end(float) {}

Sequencer::InterpolationAction::InterpolationAction(bool smooth_) : smooth(smooth_), start_beat(0), length(0) {}

void Sequencer::InterpolationAction::start(float beat, float len) {
  start_beat = beat;
  length = len;
  interpolate(0, 0);
}

void Sequencer::InterpolationAction::tick(float beat, float delta) {
  if (length == 0) {
    interpolate(1, 1);
    return;
  }
  float t = (beat - start_beat) / length;
  float dt = delta / length;
  if (smooth) {
    auto s = [](float x) { return x * x * (3 - 2 * x); };
    interpolate(s(t), s(t) - s(t - dt));
  } else {
    interpolate(t, dt);
  }
}

void Sequencer::InterpolationAction::end(float) { interpolate(1, 0); }

void Sequencer::InterpolationAction::interpolate(float, float) {}

Sequencer::Sequencer(float bpm)
    : beat_duration(duration_of_beat(bpm)), window_begin(0), window_end(0), started(false), current(0),
      next_event(0) {}

void Sequencer::set_tempo(float bpm) { beat_duration = duration_of_beat(bpm); }

void Sequencer::add_static_action(Action &action) { static_actions.push_back(&action); }

void Sequencer::add_action(Action &action, float start_beat, float end_beat) {
  // Written so that NaN fails too.
  if (!(start_beat >= 0 && start_beat <= end_beat))
    throw std::invalid_argument("Sequencer::add_action");
  // The window holds positions into the entries, which an insertion would
  // move under it.
  if (started)
    throw std::logic_error("Sequencer::add_action");
  auto pos = std::upper_bound(entries.begin(), entries.end(), start_beat,
                              [](float s, const Entry &e) { return s < e.start; });
  entries.insert(pos, Entry{&action, start_beat, end_beat});
}

void Sequencer::tick(const Kvt::Time::TimeDelta &delta) {
  if (!started) {
    started = true;
    window_begin = window_end = 0;
    for (Action *a : static_actions)
      a->start(0, FLT_MAX);
    // Replay from before the beginning, so that entries up to the stored
    // beat (0, or a seek's target) start through ordinary steps.
    float target = current;
    current = -1;
    advance(target);
  }
  if (window_begin == entries.size())
    return;
  double beats = delta.raw() > 0 ? static_cast<double>(delta.raw()) / static_cast<double>(beat_duration.raw()) : 0.0;
  // Show time stays finite: past the largest float nothing could end anyway.
  advance(static_cast<float>(std::min(beats + current, static_cast<double>(FLT_MAX))));
}

void Sequencer::seek(float beat) {
  // Written so that NaN fails too; an infinite target could never be reached.
  if (!(beat >= current) || std::isinf(beat))
    throw std::logic_error("Sequencer::seek");
  if (started)
    advance(beat);
  else
    current = beat;
}

void Sequencer::advance(float target) {
  // No start or end is skipped over: each one becomes the end of a step.
  while (target > next_event)
    step(next_event);
  step(target);
}

void Sequencer::step(float b) {
  float prev = current;
  current = b;

  while (window_end < entries.size() && entries[window_end].start <= b)
    ++window_end;

  int h = whole(b);
  bool new_beat = h != whole(prev);

  for (Action *a : static_actions) {
    if (new_beat)
      a->beat(h);
    a->tick(b, b - prev);
  }

  for (std::size_t i = window_begin; i < window_end; ++i) {
    const Entry &e = entries[i];
    if (e.start > prev)
      e.action->start(e.start, e.end - e.start);
    if (new_beat)
      e.action->beat(h);
    if (e.end >= prev) {
      float t = std::min(b, e.end);
      e.action->tick(t, t - std::max(e.start, prev));
      if (b >= e.end)
        e.action->end(e.end);
    }
  }

  while (window_begin < window_end && entries[window_begin].end <= b)
    ++window_begin;

  if (b >= next_event) {
    next_event = FLT_MAX;
    if (window_end < entries.size())
      next_event = entries[window_end].start;
    for (std::size_t i = window_begin; i < window_end; ++i)
      if (entries[i].end > b)
        next_event = std::min(next_event, entries[i].end);
  }

  if (window_begin == entries.size())
    signal_finished.emit();
}
