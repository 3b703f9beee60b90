#ifndef KVT_TESTS_DEMO_CAPTURE_CHECKS_H
#define KVT_TESTS_DEMO_CAPTURE_CHECKS_H

// Checks of what a captured show gives: the frames it takes as the sequencer
// counts them, its PNG pictures compared and measured, its WAV recording
// compared with the decoded music.

#include "al/format.h"
#include "al/sounddecoder.h"
#include "demo/sequencer.h"
#include "graphics/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace CaptureCheck {

// How many frames a show that ends at beat end takes at that frame rate and
// tempo, counted as the sequencer steps: a first tick of nothing, then one
// frame interval per tick, summed in floats, until it has finished.
inline unsigned predicted_ticks(float fps, float bpm, float end) {
  Sequencer sequencer(120);
  sequencer.set_tempo(bpm);
  Sequencer::Action whole_show;
  sequencer.add_action(whole_show, 0, end);
  bool finished = false;
  sequencer.signal_finished.connect([&finished] { finished = true; });
  Kvt::Time::TimeDelta interval = Kvt::Time::sec / fps;
  sequencer.tick(Kvt::Time::zero);
  unsigned ticks = 1;
  while (!finished && ticks < 1000000) {
    sequencer.tick(interval);
    ++ticks;
  }
  return ticks;
}

// RGB rows from the top.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool ok() const { return width > 0; }
};

inline Picture load_png(const std::string &path) {
  Picture p;
  Kvt::Graphics::Image image;
  try {
    image.load_file(path);
  } catch (const std::exception &) {
    return p;
  }
  unsigned channels = Kvt::Graphics::get_pixel_size(image.get_format());
  if (channels < 3)
    return p;
  p.width = image.get_width();
  p.height = image.get_height();
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (unsigned y = 0; y < p.height; ++y) {
    const unsigned char *row =
        reinterpret_cast<const unsigned char *>(image.get_data().row(p.height - 1 - y));
    for (unsigned x = 0; x < p.width; ++x)
      for (unsigned c = 0; c < 3; ++c)
        p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3 + c] = row[x * channels + c];
  }
  return p;
}

// Per channel: the share of values within 4 levels, and the mean difference.
struct Difference {
  double close_share = 0;
  double mean = 255;
};

inline Difference compare(const Picture &a, const Picture &b) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.rgb.empty())
    return d;
  std::size_t close = 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    int diff = std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    close += diff <= 4;
    sum += diff;
  }
  d.close_share = double(close) / a.rgb.size();
  d.mean = sum / a.rgb.size();
  return d;
}

// The largest distance of any channel from the level.
inline int distance_from(const Picture &p, int level) {
  int most = 0;
  for (unsigned char v : p.rgb)
    most = std::max(most, std::abs(int(v) - level));
  return most;
}

inline int value_range(const Picture &p) {
  if (p.rgb.empty())
    return 0;
  auto mm = std::minmax_element(p.rgb.begin(), p.rgb.end());
  return int(*mm.second) - int(*mm.first);
}

// 16-bit stereo PCM of a WAV file, with its rate; empty when not one.
inline std::vector<std::int16_t> read_wav(const std::string &path, unsigned &rate, unsigned &channels) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> pcm;
  auto le = [&data](std::size_t at, unsigned bytes) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
      v |= std::uint32_t(std::uint8_t(data[at + i])) << (8 * i);
    return v;
  };
  if (data.size() < 44 || data.compare(0, 4, "RIFF") || data.compare(8, 4, "WAVE"))
    return pcm;
  unsigned bits = 0;
  for (std::size_t at = 12; at + 8 <= data.size();) {
    std::size_t size = le(at + 4, 4);
    if (!data.compare(at, 4, "fmt ")) {
      channels = le(at + 10, 2);
      rate = le(at + 12, 4);
      bits = le(at + 22, 2);
    } else if (!data.compare(at, 4, "data")) {
      // A writer ended before it could mend the sizes leaves them open.
      std::size_t n = std::min(size, data.size() - at - 8);
      if (bits != 16)
        return pcm;
      pcm.resize(n / 2);
      for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(le(at + 8 + 2 * i, 2));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return pcm;
}

// The first sample frames of decoded music (fewer when it is shorter),
// 16-bit interleaved.
inline std::vector<std::int16_t> decode_frames(const std::string &path, std::size_t frames, unsigned &rate,
                                               unsigned &channels) {
  std::unique_ptr<Kvt::AL::SoundDecoder> dec(Kvt::AL::SoundDecoder::open_file(path));
  rate = dec->get_frequency();
  channels = Kvt::AL::get_unit_size(dec->get_format()) / 2;
  std::size_t want = frames * channels;
  std::vector<std::int16_t> pcm(want);
  std::size_t got = 0;
  while (got < want && !dec->eof()) {
    unsigned n = dec->read(reinterpret_cast<char *>(pcm.data() + got), static_cast<unsigned>((want - got) * 2));
    if (n == 0)
      break;
    got += n / 2;
  }
  pcm.resize(got);
  return pcm;
}

// The first seconds of decoded music, 16-bit interleaved.
inline std::vector<std::int16_t> decode_start(const std::string &path, double seconds, unsigned &rate,
                                              unsigned &channels) {
  std::unique_ptr<Kvt::AL::SoundDecoder> dec(Kvt::AL::SoundDecoder::open_file(path));
  std::size_t frames = static_cast<std::size_t>(seconds * dec->get_frequency());
  dec.reset();
  return decode_frames(path, frames, rate, channels);
}

// The first sample frame with a channel louder than 200; the frame count
// when none is.
inline std::size_t first_sound(const std::vector<std::int16_t> &pcm, unsigned channels) {
  for (std::size_t i = 0; i < pcm.size(); ++i)
    if (std::abs(int(pcm[i])) > 200)
      return i / channels;
  return pcm.size() / channels;
}

// The music as a recording holds it, followed sample frame by sample frame.
// Where the mixer ran dry the recording holds silence for a while and the
// music then goes on that much later: a gap. Elsewhere every sample equals
// the music's within the tolerance, at a delay that only a gap changes.
struct MusicTrack {
  struct Gap {
    std::size_t at;     // the recording's frame where it begins
    std::size_t frames; // how long it lasts
  };
  // A stretch of the recording that holds the music at one delay.
  struct Stretch {
    std::size_t begin, end; // recording frames
    long delay;             // recording frame minus music frame
  };
  bool found = false;
  // The music was not found again within the longest gap looked for.
  bool lost = false;
  std::vector<Stretch> stretches;
  std::vector<Gap> gaps;
  // Samples beyond the tolerance that did not begin a gap (a click).
  std::size_t glitches = 0;
  // The music frames followed: from its first sound up to (not including)
  // music_end.
  std::size_t music_begin = 0, music_end = 0;

  std::size_t longest_gap() const {
    std::size_t most = 0;
    for (const Gap &g : gaps)
      most = std::max(most, g.frames);
    return most;
  }
  // The music's frame that the recording holds at frame r; -1 where it holds
  // none of it (before the music, in a gap, after what was followed).
  long music_at(std::size_t r) const {
    for (const Stretch &s : stretches)
      if (r >= s.begin && r < s.end)
        return long(r) - s.delay;
    return -1;
  }
};

// Follows the music (interleaved, `channels` a frame) through a recording of
// the same layout, from the music's first sound until the recording, the
// music or `limit` music frames end. Gaps up to max_gap frames are looked for.
inline MusicTrack follow_music(const std::vector<std::int16_t> &music, const std::vector<std::int16_t> &rec,
                               unsigned channels, std::size_t limit, int tolerance, std::size_t max_gap) {
  MusicTrack track;
  const std::size_t mframes = std::min(music.size() / channels, limit), rframes = rec.size() / channels;
  auto same = [&](std::size_t m, long d) {
    std::size_t r = std::size_t(long(m) + d);
    for (unsigned c = 0; c < channels; ++c)
      if (std::abs(int(music[m * channels + c]) - int(rec[r * channels + c])) > tolerance)
        return false;
    return true;
  };
  // Whether `len` frames from music frame m match at delay d, all within both.
  auto run_matches = [&](std::size_t m, long d, std::size_t len) {
    if (long(m) + d < 0 || m + len > mframes || std::size_t(long(m + len) + d) > rframes)
      return false;
    for (std::size_t i = 0; i < len; ++i)
      if (!same(m + i, d))
        return false;
    return true;
  };
  // What must match for a place to count: 10 ms at 44.1 kHz.
  const std::size_t window = 441;
  // Frames a resumption may take to settle before it matches again.
  const std::size_t settle = 64;

  const std::size_t m0 = first_sound(music, channels), r0 = first_sound(rec, channels);
  if (m0 >= mframes || r0 >= rframes)
    return track;
  long d = 0;
  bool found = false;
  for (long k = 0; k <= long(window) && !found; ++k)
    for (long sign : {1L, -1L}) {
      long candidate = long(r0) - long(m0) + sign * k;
      if (run_matches(m0, candidate, std::min(window, mframes - m0))) {
        d = candidate;
        found = true;
        break;
      }
    }
  if (!found)
    return track;
  track.found = true;
  track.music_begin = m0;
  std::size_t stretch_begin = std::size_t(long(m0) + d);
  std::size_t m = m0;
  while (m < mframes && std::size_t(long(m) + d) < rframes) {
    if (same(m, d)) {
      ++m;
      continue;
    }
    // The music resumes at the smallest delay from here at which it matches
    // again, once settled.
    std::size_t from = m + settle, len = window;
    if (from + len > mframes || std::size_t(long(from + len) + d) > rframes)
      break; // too close to an end to tell
    long resumed = -1;
    for (long g = 0; g <= long(max_gap); ++g) {
      if (std::size_t(long(from + len) + d + g) > rframes)
        break;
      if (run_matches(from, d + g, len)) {
        resumed = d + g;
        break;
      }
    }
    if (resumed < 0) {
      track.lost = true;
      break;
    }
    if (resumed == d) {
      ++track.glitches;
    } else {
      track.stretches.push_back({stretch_begin, std::size_t(long(m) + d), d});
      track.gaps.push_back({std::size_t(long(m) + d), std::size_t(resumed - d)});
      d = resumed;
      stretch_begin = std::size_t(long(m) + d);
    }
    m = from;
  }
  track.stretches.push_back({stretch_begin, std::size_t(long(m) + d), d});
  track.music_end = m;
  return track;
}

// The largest difference of two runs of samples over their common length.
inline int largest_difference(const std::vector<std::int16_t> &a, const std::vector<std::int16_t> &b) {
  int most = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

} // namespace CaptureCheck

#endif
