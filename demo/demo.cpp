#include "demo/demo.h"

#include "al/mp3decoder.h"
#include "al/sounddecoder.h"
#include "al/source.h"
#include "al/streamer.h"
#include "core/except.h"
#include "demo/colorfadeaction.h"
#include "datafile/collection.h"
#include "datafile/except.h"
#include "demo/driverprimer.h"
#include "demo/loading.h"
#include "io/seekable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>

const Kvt::Time::TimeDelta Demo::MUSIC_EXTRAPOLATION(50000);
const float Demo::FLASH_BEATS = 2;
const float Demo::FLASH_SEEN = 0.1f;
const float Demo::FADE_BEATS = 1;
const float Demo::FADE_SEEN = 0.25f;
const Kvt::Time::TimeDelta Demo::LONGEST_HOLD(250000);
const Kvt::Time::TimeDelta Demo::HOLD_SLICE(20000);

Demo::Demo(Kvt::Graphics::Window &window, Kvt::Graphics::GLContext &context, Kvt::DataFile::Collection &res)
    : sequencer(120), resources(res), view(window, context), clock(&FrameClock::now), sleep(&FrameClock::sleep) {
  sequencer.signal_finished.connect([this] { signal_finished.emit(); });
}

Demo::~Demo() {
  // The streamer stops the source and drops its buffers before the decoder
  // it reads from goes, and the decoder before the stream under it.
  music_streamer.reset();
  music_decoder.reset();
  music_stream.reset();
  music_source.reset();
}

void Demo::tick() {
  const Kvt::Time::TimeStamp start = clock();
  const bool first = last_tick.raw() <= 0;
  last_tick = start;
  if (first) {
    // The schedule is complete once playback starts.
    plan_schedule();
    heard_stamp = start;
    heard_at = show_time();
  }
  if (frame_interval) {
    // Fixed steps: exactly the interval a frame, drawn and swapped at once.
    sequencer.tick(first ? Kvt::Time::zero : frame_interval);
    next_frame_time = start + frame_interval;
    if (music_streamer)
      music_streamer->tick();
    view.render();
    return;
  }
  // 1. Where the music is heard now. 2. Where this frame aims, and why (the
  // first frame advances nothing). 3. The show there.
  const Kvt::Time::TimeDelta music = heard(start);
  const FramePlan::Aim aim = first ? FramePlan::Aim{sequencer.get_beat(), FramePlan::PLAIN} : aim_frame(music);
  go_to(first, static_cast<float>(aim.beat));
  last_reason = aim.reason;
  last_lead = show_time() - music;
  // 4. Drawn. 5. Held until the music is heard where it shows. 6. Swapped.
  if (music_streamer)
    music_streamer->tick();
  view.draw();
  const Kvt::Time::TimeDelta drawn = clock() - start;
  if (!hold_until(show_time(), time_of(aim.beat) - music))
    return;
  const Kvt::Time::TimeStamp swap = clock();
  view.present();
  // What the frame cost, the time it was held left out.
  const Kvt::Time::TimeDelta cost = drawn + (clock() - swap);
  frame_lead.add(cost);
  costs.add(get_content(sequencer.get_beat()), cost);
}

Kvt::Time::TimeDelta Demo::heard(const Kvt::Time::TimeStamp &now) {
  Kvt::Time::TimeDelta t;
  if (!music_time(now, t)) {
    // By the clock from the last reading; a clock set back moves nothing.
    t = heard_at;
    if (now > heard_stamp)
      t += now - heard_stamp;
  }
  heard_stamp = now;
  heard_at = t;
  return t;
}

FramePlan::Aim Demo::aim_frame(const Kvt::Time::TimeDelta &music) const {
  const FramePlan::CostFunction cost = [this](unsigned content) {
    return beats_of(costs.get_or(content, frame_lead.get()));
  };
  return plan.aim(sequencer.get_beat(), beats_of(music), cost);
}

void Demo::go_to(bool first, float beat) {
  // Playback starts at the first frame; never backwards, whatever the clock
  // or the music did.
  if (!first && beat > sequencer.get_beat())
    sequencer.seek(beat);
  else
    sequencer.tick(Kvt::Time::zero);
}

bool Demo::hold_until(const Kvt::Time::TimeDelta &due, const Kvt::Time::TimeDelta &aimed) {
  const auto ended = [this] { return hold_events && hold_events(); };
  // What came while the frame was drawn first: a key pressed then is
  // answered before the frame is seen.
  if (ended())
    return false;
  // No longer than the frame was aimed ahead of the music, and a little:
  // music that stands still, a clock that does (a test's), or a show moved
  // on by other means than its frames hold it no longer. The time asked of
  // the sleep counts, so that a clock standing still counts it too.
  const Kvt::Time::TimeDelta longest = std::max(aimed, Kvt::Time::zero) + LONGEST_HOLD;
  Kvt::Time::TimeDelta held;
  Kvt::Time::TimeDelta ahead = due - heard(clock());
  while (ahead > Kvt::Time::zero && held < longest) {
    Kvt::Time::TimeDelta wait = std::min(ahead, longest - held);
    if (hold_events)
      wait = std::min(wait, HOLD_SLICE);
    sleep(wait);
    held += wait;
    if (ended())
      return false;
    ahead = due - heard(clock());
  }
  return true;
}

void Demo::set_fps(float fps) {
  if (!(fps > 0))
    throw std::invalid_argument("Demo::set_fps");
  frame_interval = Kvt::Time::sec / fps;
}

void Demo::enable_music() {
  if (!music_source)
    music_source.reset(new Kvt::AL::Source);
  if (!music_streamer) {
    // The music plays as it was mixed, each channel to its own side.
    music_source->set_direct_channels(true);
    music_streamer.reset(new Kvt::AL::Streamer(*music_source));
    music_streamer->refill_in_background();
  }
}

void Demo::play_music(const std::string &name, MusicLength length) {
  if (!music_streamer)
    return;

  music_streamer->stop();
  music_decoder.reset();
  music_stream.reset();

  // A show without its music would play on in silence: missing music is an
  // error, as any other missing item.
  music_stream.reset(resources.open_raw(name));
  if (!music_stream)
    throw resources.missing_error(name);
  try {
    music_decoder.reset(Kvt::AL::SoundDecoder::open_io(*music_stream));
  } catch (std::exception &e) {
    // Damaged music is named in the report, as a damaged item file is.
    Kvt::DataFile::name_source_in_error(e, resources.get_source_name(name));
    throw;
  }
  try {
    check_music_length(resources.get_source_name(name), length);
  } catch (...) {
    music_decoder.reset();
    music_stream.reset();
    throw;
  }

  float beat = sequencer.get_beat();
  if (beat != 0)
    music_decoder->seek(music_position(beat, sequencer.get_beat_duration(), music_decoder->get_frequency(),
                                       music_decoder->get_format()));
  music_streamer->play(*music_decoder);
  music_start = show_time();
  music_frequency = music_decoder->get_frequency();
  music_frames = 0;
  music_moved = Kvt::Time::TimeStamp();
}

void Demo::seek(const Kvt::Time::TimeDelta &t) {
  float tempo = static_cast<float>(static_cast<double>(Kvt::Time::min.raw()) /
                                   static_cast<double>(sequencer.get_beat_duration().raw()));
  // The product in whole microseconds, truncated, then the quotient.
  long double product = static_cast<long double>(t.raw()) * tempo;
  if (product > 9.2e18L)
    product = 9.2e18L;
  else if (product < -9.2e18L)
    product = -9.2e18L;
  float beats = static_cast<float>(static_cast<double>(static_cast<std::int64_t>(product)) /
                                   static_cast<double>(Kvt::Time::min.raw()));
  Kvt::Time::TimeDelta before = show_time();
  sequencer.seek(beats);
  music_start += show_time() - before;
  heard_at += show_time() - before;
}

void Demo::set_content_changes(const std::vector<ContentChange> &c) {
  if (last_tick.raw() > 0)
    throw std::logic_error("Demo::set_content_changes");
  std::vector<FramePlan::Change> changes;
  for (const ContentChange &change : c)
    changes.push_back(FramePlan::Change{change.beat, change.content});
  plan.set_changes(changes);
}

unsigned Demo::get_content(float beat) const { return plan.content_at(beat); }

void Demo::set_content_cost(unsigned content, const Kvt::Time::TimeDelta &cost) { costs.seed(content, cost); }

Kvt::Time::TimeDelta Demo::time_content(Kvt::GL::Renderable &renderable, const Kvt::GL::Camera *camera) {
  const unsigned w = view.get_width(), h = view.get_height();
  prime_content(renderable, view.get_renderer(), camera, w, h);
  // The lower of two: a draw that a busy moment held up would foresee
  // frames dearer than they are. The window's events are handled after
  // each, outside the time taken.
  Kvt::Time::TimeDelta least;
  for (int i = 0; i < 2; ++i) {
    const Kvt::Time::TimeStamp start = clock();
    draw_content(renderable, view.get_renderer(), camera, w, h);
    const Kvt::Time::TimeDelta took = clock() - start;
    Loading::step();
    if (i == 0 || took < least)
      least = took;
  }
  return least;
}

void Demo::check_music_length(const std::string &source, MusicLength length) const {
  // A cut file would play its missing end as silence while the show goes on.
  if (const auto *mp3 = dynamic_cast<const Kvt::AL::Mp3Decoder *>(music_decoder.get())) {
    if (mp3->get_stream_bytes() < mp3->get_declared_bytes())
      throw Kvt::DataFile::data_error(source, 0,
                                      "cut short: " + std::to_string(mp3->get_stream_bytes()) + " of the " +
                                          std::to_string(mp3->get_declared_bytes()) +
                                          " bytes of MPEG audio that its tag frame declares");
  }
  // Music whose length its file doesn't give plays as it is.
  const unsigned bytes = music_decoder->get_size();
  if (length != WHOLE_SHOW || !bytes)
    return;
  float last_beat = 0;
  for (const Sequencer::Entry &e : sequencer.get_entries())
    last_beat = std::max(last_beat, e.end);
  const double show_seconds =
      static_cast<double>(last_beat) * static_cast<double>(sequencer.get_beat_duration().raw()) / 1e6;
  const double music_seconds = static_cast<double>(bytes) / Kvt::AL::get_unit_size(music_decoder->get_format()) /
                               music_decoder->get_frequency();
  if (music_seconds < show_seconds) {
    char text[160];
    std::snprintf(text, sizeof(text), "the music ends at %.3f s, before the show does at %.3f s", music_seconds,
                  show_seconds);
    throw Kvt::DataFile::data_error(source, 0, text);
  }
}

Kvt::Time::TimeDelta Demo::show_time() const { return time_of(sequencer.get_beat()); }

void Demo::plan_schedule() {
  std::vector<FramePlan::Mark> marks;
  for (const Sequencer::Entry &e : sequencer.get_entries()) {
    const ColorFadeAction *fade = dynamic_cast<const ColorFadeAction *>(e.action);
    if (!fade || e.end - e.start < FADE_BEATS)
      continue;
    const bool flash = e.end - e.start >= FLASH_BEATS && fade->get_target().a > 0;
    FramePlan::add_fade(marks, e.start, e.end, flash, FADE_SEEN, FLASH_SEEN);
    // A page darkened before the next one is shown.
    if (!flash && fade->get_target().a > 0 && plan.changes_at(e.end))
      FramePlan::add_change_after_fade(marks, e.end, FLASH_SEEN);
  }
  plan.set_marks(marks);
}

double Demo::beats_of(const Kvt::Time::TimeDelta &d) const {
  return static_cast<double>(d.raw()) / static_cast<double>(sequencer.get_beat_duration().raw());
}

Kvt::Time::TimeDelta Demo::time_of(double beat) const {
  return Kvt::Time::TimeDelta(
      static_cast<std::int64_t>(std::llround(beat * static_cast<double>(sequencer.get_beat_duration().raw()))));
}

bool Demo::music_time(const Kvt::Time::TimeStamp &now, Kvt::Time::TimeDelta &t) {
  std::uint64_t frames = 0;
  std::int64_t latency = 0;
  if (!music_streamer || !music_frequency || !music_streamer->get_position(frames, latency))
    return false;
  if (frames != music_frames || !music_moved) {
    music_frames = frames;
    music_moved = now;
  }
  Kvt::Time::TimeDelta ahead = now - music_moved;
  if (ahead < Kvt::Time::zero)
    ahead = Kvt::Time::zero;
  else if (ahead > MUSIC_EXTRAPOLATION)
    ahead = MUSIC_EXTRAPOLATION;
  const Kvt::Time::TimeDelta heard_after = output_latency ? output_latency() : Kvt::Time::TimeDelta(latency / 1000);
  t = music_start + Kvt::Time::TimeDelta(static_cast<std::int64_t>(frames * 1000000 / music_frequency)) + ahead -
      heard_after;
  return true;
}

unsigned Demo::music_position(float beat, const Kvt::Time::TimeDelta &beat_duration, unsigned frequency,
                              Kvt::AL::Format format) {
  float tempo = static_cast<float>(static_cast<double>(Kvt::Time::min.raw()) /
                                   static_cast<double>(beat_duration.raw()));
  float seconds = beat * 60 / tempo;
  double bytes = static_cast<double>(frequency) * Kvt::AL::get_unit_size(format) * static_cast<double>(seconds);
  // A position past what 32 bits count is past the end of any music anyway.
  if (!(bytes > 0))
    return 0;
  if (bytes >= static_cast<double>(UINT_MAX))
    return UINT_MAX;
  return static_cast<unsigned>(bytes);
}
