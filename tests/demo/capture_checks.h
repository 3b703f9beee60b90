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

// The first seconds of decoded music, 16-bit interleaved.
inline std::vector<std::int16_t> decode_start(const std::string &path, double seconds, unsigned &rate, unsigned &channels) {
  std::unique_ptr<Kvt::AL::SoundDecoder> dec(Kvt::AL::SoundDecoder::open_file(path));
  rate = dec->get_frequency();
  channels = Kvt::AL::get_unit_size(dec->get_format()) / 2;
  std::size_t want = static_cast<std::size_t>(seconds * rate) * channels;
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

// Mono frames of interleaved stereo.
inline std::vector<double> mono(const std::vector<std::int16_t> &pcm, unsigned channels) {
  std::vector<double> m(pcm.size() / channels);
  for (std::size_t i = 0; i < m.size(); ++i) {
    double s = 0;
    for (unsigned c = 0; c < channels; ++c)
      s += pcm[i * channels + c];
    m[i] = s / channels;
  }
  return m;
}

inline std::size_t first_sound(const std::vector<double> &m) {
  for (std::size_t i = 0; i < m.size(); ++i)
    if (std::abs(m[i]) > 200)
      return i;
  return m.size();
}

namespace Detail {

// Means of `factor` samples: a coarse copy to search lags on.
inline std::vector<double> decimate(const std::vector<double> &m, std::size_t factor) {
  std::vector<double> d(m.size() / factor);
  for (std::size_t i = 0; i < d.size(); ++i) {
    double s = 0;
    for (std::size_t j = 0; j < factor; ++j)
      s += m[i * factor + j];
    d[i] = s / factor;
  }
  return d;
}

// Normalised correlation of a[a0, a0 + len) with b[b0, b0 + len).
inline double correlation(const std::vector<double> &a, std::size_t a0, const std::vector<double> &b, std::size_t b0,
                          std::size_t len) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < len; ++i) {
    double x = a[a0 + i], y = b[b0 + i];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

} // namespace Detail

// How well a recording holds the music: the music's first sounding seconds
// (up to four, and no more than the recording holds) in quarter-second
// windows, each looked for in the recording around where the one before it
// was found. An underrun makes the mixer write silence and delays all that
// follows by as much, so a window is looked for from 50 ms before to a second
// after that place; the first within half a second of where the recording
// starts to sound. The result is the median of the windows' best
// correlations: the windows a gap cuts through count as poor matches, so gaps
// in a few of them do not spoil it, while other sound matches none.
inline double music_correlation(const std::vector<double> &music, const std::vector<double> &rec, unsigned rate) {
  const std::size_t factor = 8;
  std::size_t m0 = first_sound(music), r0 = first_sound(rec);
  if (m0 >= music.size() || r0 >= rec.size())
    return 0;
  std::size_t win = rate / 4;
  std::size_t windows = std::min({std::size_t(16), (music.size() - m0) / win, (rec.size() - r0) / win});
  if (windows < 4)
    return 0;
  std::vector<double> coarse_music = Detail::decimate(music, factor), coarse_rec = Detail::decimate(rec, factor);
  std::size_t cwin = win / factor;
  long expected = long(r0 / factor), before = long(rate / 2 / factor), after = before;
  std::vector<double> found;
  for (std::size_t k = 0; k < windows; ++k) {
    std::size_t cm = (m0 + k * win) / factor;
    double best = -1;
    long best_at = -1;
    double mm = 0;
    for (std::size_t i = 0; i < cwin; ++i)
      mm += coarse_music[cm + i] * coarse_music[cm + i];
    long from = std::max(0L, expected - before);
    double rr = 0; // the recording's energy under the window, kept as it slides
    for (std::size_t i = 0; i < cwin && std::size_t(from) + i < coarse_rec.size(); ++i)
      rr += coarse_rec[std::size_t(from) + i] * coarse_rec[std::size_t(from) + i];
    for (long at = from; at <= expected + after; ++at) {
      if (std::size_t(at) + cwin > coarse_rec.size())
        break;
      if (at > from) {
        double out = coarse_rec[std::size_t(at) - 1], in = coarse_rec[std::size_t(at) + cwin - 1];
        rr += in * in - out * out;
      }
      double mr = 0;
      const double *m = &coarse_music[cm], *r = &coarse_rec[std::size_t(at)];
      for (std::size_t i = 0; i < cwin; ++i)
        mr += m[i] * r[i];
      double c = mm > 0 && rr > 1e-9 * mm ? mr / std::sqrt(mm * rr) : 0;
      // Of places that match about as well (a steady tone matches once a
      // period), the nearest.
      c -= 1e-3 * double(std::labs(at - expected)) / double(cwin);
      if (c > best) {
        best = c;
        best_at = at;
      }
    }
    if (best_at < 0) {
      found.push_back(0);
      continue;
    }
    // The same place to the sample, on the full recording.
    double fine = 0;
    long mstart = long(cm * factor);
    for (long at = best_at * long(factor) - long(factor); at <= best_at * long(factor) + long(factor); ++at)
      if (at >= 0 && std::size_t(at) + win <= rec.size())
        fine = std::max(fine, Detail::correlation(music, std::size_t(mstart), rec, std::size_t(at), win));
    found.push_back(fine);
    // Only a window that clearly matched moves the search on.
    expected = (fine > 0.9 ? best_at : expected) + long(cwin);
    before = long(rate / 20 / factor);
    after = long(rate / factor);
  }
  std::sort(found.begin(), found.end());
  return found[found.size() / 2];
}

} // namespace CaptureCheck

#endif
