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

// The best normalised correlation of the music's first two sounding seconds
// with the recording, over lags of up to half a second around where the
// recording starts to sound.
inline double music_correlation(const std::vector<double> &music, const std::vector<double> &rec, unsigned rate) {
  std::size_t m0 = first_sound(music), r0 = first_sound(rec);
  std::size_t len = 2 * rate;
  if (m0 + len > music.size())
    return 0;
  double mm = 0;
  for (std::size_t i = 0; i < len; ++i)
    mm += music[m0 + i] * music[m0 + i];
  double best = 0;
  long span = rate / 2;
  for (long lag = -span; lag <= span; lag += 1) {
    long start = long(r0) + lag;
    if (start < 0 || std::size_t(start) + len > rec.size())
      continue;
    double mr = 0, rr = 0;
    for (std::size_t i = 0; i < len; ++i) {
      double r = rec[std::size_t(start) + i];
      mr += music[m0 + i] * r;
      rr += r * r;
    }
    if (rr > 0 && mm > 0)
      best = std::max(best, mr / std::sqrt(mm * rr));
  }
  return best;
}

} // namespace CaptureCheck

#endif
