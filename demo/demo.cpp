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
const Kvt::Time::TimeDelta Demo::LONGEST_WAIT(1000000);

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
  Kvt::Time::TimeStamp now = clock();
  Kvt::Time::TimeDelta delta;
  bool by_music = false;
  // The frame lands exactly on this beat (the start of a content change,
  // or a stop it was aimed at).
  bool landing = false;
  float land_beat = 0;
  if (last_tick.raw() <= 0) {
    last_tick = now;
    if (frame_interval)
      next_frame_time = now + frame_interval;
    // The schedule is complete once playback starts.
    find_stops();
    find_changes();
  } else if (frame_interval) {
    delta = frame_interval;
    last_tick = now;
    next_frame_time = now + frame_interval;
  } else {
    Kvt::Time::TimeDelta music;
    by_music = music_time(now, music);
    if (by_music) {
      FrameClock::Aim aim = costs.aim(music, changes, frame_lead.get());
      if (aim.wait > Kvt::Time::zero) {
        wait_for_music(aim.wait, now, music);
        // Had the music not got as far as it should, the frame is still
        // aimed at the change: seen a little early rather than wait again.
        FrameClock::Aim again = costs.aim(music, changes, frame_lead.get());
        if (!again.wait)
          aim = again;
      }
      Kvt::Time::TimeDelta at = aim.at;
      delta = at - show_time();
      // Ahead of its aim, the picture goes on at half the music's pace
      // until the music has caught up, rather than stand (the music
      // standing still holds it). Once slowed down it goes on at least at
      // that pace until the aim is that far ahead again, so that it never
      // creeps.
      const Kvt::Time::TimeDelta half = following && music > last_music ? (music - last_music) / 2 : Kvt::Time::zero;
      const bool slow = delta <= Kvt::Time::zero || (slowed && delta < half);
      slowed = slow && half > Kvt::Time::zero;
      // A frame ahead: should the frame that shows a flash's end, or the
      // middle of a fade, start only once this one is seen, it would be
      // seen late by what it costs. This one goes there instead, once the
      // music is where it will be seen on time, unless it would have to
      // stop before.
      auto land_ahead = [&](float from) {
        float land, before;
        if (!landing_after(from, land) || (stop_within(sequencer.get_beat(), land, before) && before < land))
          return false;
        const Kvt::Time::TimeDelta land_at = time_of(land);
        const Kvt::Time::TimeDelta early = land_at - cost_at(land) - music;
        if (early > Kvt::Time::zero)
          wait_for_music(early, now, music);
        landing = true;
        land_beat = land;
        at = land_at;
        delta = at - show_time();
        return true;
      };
      float stop;
      if (slow) {
        delta = half;
        // Ahead of the music (a fade shown early, say), and still the next
        // frame would land late.
        land_ahead(beat_after(delta));
      } else if (!stop_within(sequencer.get_beat(), beat_after(delta), stop)) {
        float target = beat_after(delta);
        if (target < change_beats[aim.change]) {
          // Rounded to a beat, an aim at a change's start might fall before
          // it and draw what comes before.
          landing = true;
          target = land_beat = change_beats[aim.change];
        }
        float fade;
        if (!land_ahead(target) && !landing && fade_before_landing(target, fade)) {
          // A fade to show first: this frame shows it, a little early, so
          // that the next one can go straight to where it lands.
          landing = true;
          land_beat = fade;
          at = time_of(fade);
          delta = at - show_time();
        }
      }
      last_lead = at - music;
      last_music = music;
      following = true;
    } else {
      delta = now - last_tick + owed;
      following = false;
      slowed = false;
      last_lead = Kvt::Time::zero;
    }
    owed = Kvt::Time::zero;
    // Never backwards, whatever the clock did: a picture ahead of the music
    // waits for it.
    if (delta < Kvt::Time::zero)
      delta = Kvt::Time::zero;
    last_tick = now;
  }

  float stop;
  const float target = landing ? land_beat : beat_after(delta);
  if (!frame_interval && delta > Kvt::Time::zero && stop_within(sequencer.get_beat(), target, stop) &&
      !(landing && stop == land_beat)) {
    // Following the music, the next frame's aim makes up for the stop; the
    // clock's time is owed to it.
    const Kvt::Time::TimeDelta before = show_time();
    sequencer.seek(stop);
    if (!by_music)
      owed = delta - (show_time() - before);
  } else if (landing) {
    sequencer.seek(std::max(land_beat, sequencer.get_beat()));
  } else {
    sequencer.tick(delta);
  }
  if (music_streamer)
    music_streamer->tick();
  view.render();
  if (!frame_interval) {
    const Kvt::Time::TimeDelta cost = clock() - now;
    frame_lead.add(cost);
    costs.add(get_content(sequencer.get_beat()), cost);
  }
}

void Demo::wait_for_music(const Kvt::Time::TimeDelta &wait, Kvt::Time::TimeStamp &now, Kvt::Time::TimeDelta &music) {
  sleep(std::min(wait, LONGEST_WAIT));
  now = clock();
  Kvt::Time::TimeDelta t;
  // Music that ended meanwhile leaves the frame as it was aimed.
  if (music_time(now, t))
    music = t;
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
  following = false;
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
  following = false;
}

void Demo::set_content_changes(const std::vector<ContentChange> &c) {
  if (last_tick.raw() > 0)
    throw std::logic_error("Demo::set_content_changes");
  content_changes = c;
  std::stable_sort(content_changes.begin(), content_changes.end(),
                   [](const ContentChange &a, const ContentChange &b) { return a.beat < b.beat; });
}

unsigned Demo::get_content(float beat) const {
  // The last change at or before the beat (of several at one beat, the last
  // given); a few times a frame, over the whole show's changes.
  auto after = std::upper_bound(content_changes.begin(), content_changes.end(), beat,
                                [](float b, const ContentChange &c) { return b < c.beat; });
  return after == content_changes.begin() ? 0 : std::prev(after)->content;
}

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

void Demo::find_stops() {
  stops.clear();
  next_stop = 0;
  for (const Sequencer::Entry &e : sequencer.get_entries()) {
    const ColorFadeAction *fade = dynamic_cast<const ColorFadeAction *>(e.action);
    if (!fade || e.end - e.start < std::min(FLASH_BEATS, FADE_BEATS))
      continue;
    const bool flash = e.end - e.start >= FLASH_BEATS && fade->get_target().a > 0;
    if (flash || e.end - e.start >= FADE_BEATS)
      stops.push_back(Stop{e.start, e.end, flash});
  }
  std::stable_sort(stops.begin(), stops.end(), [](const Stop &a, const Stop &b) { return a.end < b.end; });
}

void Demo::find_changes() {
  changes.clear();
  change_beats.clear();
  changes.push_back(FrameClock::Change{Kvt::Time::zero, get_content(0)});
  change_beats.push_back(0);
  for (const ContentChange &c : content_changes)
    if (c.beat > 0) {
      changes.push_back(FrameClock::Change{time_of(c.beat), c.content});
      change_beats.push_back(c.beat);
    }
}

float Demo::beat_after(const Kvt::Time::TimeDelta &delta) const {
  // Where the sequencer's own step would land.
  return static_cast<float>(static_cast<double>(beats_of(delta)) + sequencer.get_beat());
}

float Demo::beats_of(const Kvt::Time::TimeDelta &d) const {
  return d > Kvt::Time::zero ? static_cast<float>(static_cast<double>(d.raw()) /
                                                  static_cast<double>(sequencer.get_beat_duration().raw()))
                             : 0.0f;
}

Kvt::Time::TimeDelta Demo::time_of(float beat) const {
  return Kvt::Time::TimeDelta(static_cast<std::int64_t>(
      std::llround(static_cast<double>(beat) * static_cast<double>(sequencer.get_beat_duration().raw()))));
}

bool Demo::stop_point(const Stop &s, float from, float &at, bool &whole) const {
  // A fade not yet a quarter of the way through when the frame started
  // would be passed over whole: the frame stops halfway through it. A flash
  // it stops a quarter of the way through, as early as it is seen on its
  // way, so that the next frame, which shows its end, has the longest time
  // to get there.
  const float seen = s.start + FADE_SEEN * (s.end - s.start);
  whole = from < seen;
  if (whole)
    at = s.flash ? seen : (s.start + s.end) / 2;
  else if (s.flash && s.end - from > FLASH_SEEN)
    at = s.end;
  else
    return false;
  return true;
}

bool Demo::stop_within(float from, float target, float &stop) {
  while (next_stop < stops.size() && stops[next_stop].end <= sequencer.get_beat())
    ++next_stop;
  bool found = false;
  for (std::size_t i = next_stop; i < stops.size() && stops[i].end <= target; ++i) {
    float at;
    bool whole;
    // A flash's end is passed over only by a step beyond it.
    if (!stop_point(stops[i], from, at, whole) || (!whole && !(stops[i].end < target)))
      continue;
    if (!found || at < stop)
      stop = at;
    found = true;
  }
  return found;
}

bool Demo::landing_after(float from, float &at) {
  bool found = false;
  for (std::size_t i = next_stop; i < stops.size(); ++i) {
    const Stop &s = stops[i];
    if (s.end <= from)
      continue;
    float point;
    bool whole;
    if (!stop_point(s, from, point, whole))
      continue;
    // Where the frame that shows it would land, started from `from`: past
    // a flash's end, or past a fade's middle, where it would either stop
    // or show less of the fade than this frame can.
    const float reach = from + beats_of(cost_at(point));
    if (whole ? point < reach : s.end < reach) {
      if (!found || point < at)
        at = point;
      found = true;
    }
  }
  return found;
}

bool Demo::fade_before_landing(float target, float &at) const {
  // The fade that a frame from here would pass over whole, and so stop at.
  std::size_t fade = stops.size();
  for (std::size_t i = next_stop; i < stops.size(); ++i) {
    float point;
    bool whole;
    if (stop_point(stops[i], sequencer.get_beat(), point, whole) && whole) {
      fade = i;
      break;
    }
  }
  if (fade == stops.size())
    return false;
  const Stop &f = stops[fade];
  const float seen = f.start + FADE_SEEN * (f.end - f.start);
  if (!(seen > target))
    return false;
  // Where the frame after the one that shows it must land next: the
  // following flash's end or fade's middle.
  float land = 0;
  bool found = false;
  for (std::size_t i = fade + 1; i < stops.size() && !found; ++i) {
    bool whole;
    found = stops[i].end > f.end && stop_point(stops[i], seen, land, whole) && land > seen;
  }
  if (!found)
    return false;
  // Left as it is, one frame more (the fade's) comes before the one that
  // lands; shown here, the fade is early by as much as this frame goes past
  // its aim. Whichever misses by less.
  const float landing_cost = beats_of(cost_at(land));
  const float late_after_fade = target + beats_of(cost_at(seen)) + landing_cost - land;
  const float late_next = std::max(0.0f, target + landing_cost - land);
  if (!(std::max(seen - target, late_next) < late_after_fade))
    return false;
  at = seen;
  return true;
}

Kvt::Time::TimeDelta Demo::cost_at(float beat) const { return costs.get_or(get_content(beat), frame_lead.get()); }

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
