#ifndef KVT_TESTS_AL_MP3STREAMS_H
#define KVT_TESTS_AL_MP3STREAMS_H

// Streams that lame makes at test time for the MP3 decoder's tests, our
// decoding of them and of changed copies, and comparisons with mpg123 and
// with our own continuous decoding.

#include "al/mp3decoder.h"
#include "io/memory.h"
#include "soundfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Mp3Streams {

using SoundFiles::decode_all;

struct Opened {
  std::string data;
  std::unique_ptr<Kvt::IO::Memory> memory;
  std::unique_ptr<Kvt::AL::Mp3Decoder> decoder;

  explicit Opened(const std::string &d) : data(d)
  {
    memory.reset(new Kvt::IO::Memory(data.data(), data.size()));
    decoder.reset(new Kvt::AL::Mp3Decoder(*memory));
  }
};

// The largest difference between two decodings of the same length, in
// units of 16-bit samples; the largest int when their lengths differ, so
// that no bound on the difference holds then.
inline int worst_difference(const std::string &a, const std::string &b)
{
  if (a.size() != b.size())
    return std::numeric_limits<int>::max();
  const std::vector<int16_t> x = SoundFiles::samples(a), y = SoundFiles::samples(b);
  int worst = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    worst = std::max(worst, std::abs(int(x[i]) - y[i]));
  return worst;
}

// Music at a rate and channel count, made once for each kind and length.
inline const std::string &music(unsigned channels, double seconds = 3.0, unsigned rate = 44100)
{
  static std::map<std::string, std::string> wavs;
  const std::string name = "music" + std::to_string(channels) + "_" + std::to_string(int(seconds * 1000)) + "_" +
                           std::to_string(rate);
  std::string &wav = wavs[name];
  if (wav.empty())
    wav = SoundFiles::make_music_wav(name, rate, channels, seconds, 7 + channels);
  return wav;
}

// An encoding of the music and our continuous decoding of it, made once for
// each set of lame's options.
struct Stream {
  std::string file;
  std::string data;
  std::string pcm;
  unsigned unit = 0;
};

inline const Stream &stream(const std::string &options, unsigned channels = 2, double seconds = 3.0)
{
  static std::map<std::string, Stream> streams;
  std::string name = "lame" + std::to_string(channels) + "_" + std::to_string(int(seconds * 1000)) + options;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  Stream &s = streams[name];
  if (s.file.empty()) {
    s.file = SoundFiles::lame(name, music(channels, seconds), options);
    s.data = SoundFiles::read_file(s.file);
    Opened o(s.data);
    s.unit = Kvt::AL::get_unit_size(o.decoder->get_format());
    s.pcm = decode_all(*o.decoder, 4000);
  }
  return s;
}

// The stream with count bytes from `from` overwritten, with zeros or with
// noise from the seed, and our decoding of it; size: the length in bytes
// that the decoder reported for it.
inline Stream with_damage(const Stream &clean, std::size_t from, std::size_t count, bool zeros, unsigned seed,
                         unsigned &size)
{
  Stream d;
  d.data = clean.data;
  std::mt19937 random(seed);
  for (std::size_t i = from; i < from + count; ++i)
    d.data[i] = zeros ? '\0' : char(random());
  d.unit = clean.unit;
  Opened o(d.data);
  d.pcm = decode_all(*o.decoder, 4000);
  size = o.decoder->get_size();
  return d;
}

// The decoding of a stream of other bytes, written where mpg123 can read it.
struct Changed {
  std::string file;
  std::string pcm;
  unsigned size = 0;
};

inline Changed decode_changed(const std::string &name, const std::string &data)
{
  Changed c;
  c.file = SoundFiles::path(name + ".mp3");
  SoundFiles::write_file(c.file, data);
  Opened o(data);
  c.pcm = decode_all(*o.decoder, 4000);
  c.size = o.decoder->get_size();
  return c;
}

// What the decoder gives from a position on: up to count sample frames.
inline std::string read_from(Kvt::AL::Mp3Decoder &decoder, unsigned unit, long long position, std::size_t count)
{
  decoder.seek(unsigned(position * unit));
  std::string got;
  std::vector<char> buffer(count * unit);
  while (got.size() < buffer.size()) {
    const unsigned n = decoder.read(buffer.data(), unsigned(buffer.size() - got.size()));
    if (!n)
      break;
    got.append(buffer.data(), n);
  }
  return got;
}

// Seeks to each position, reads the window's samples (fewer at the end) and
// compares them with the continuous decoding; returns how many differed,
// each named in a failure.
inline unsigned check_seeks(const Stream &s, const std::vector<long long> &positions, unsigned window)
{
  Opened o(s.data);
  const long long total = s.pcm.size() / s.unit;
  unsigned bad = 0;
  for (long long p : positions) {
    if (p < 0 || p > total)
      continue;
    const std::string got = read_from(*o.decoder, s.unit, p, window);
    const std::string want = s.pcm.substr(std::size_t(p) * s.unit, std::size_t(window) * s.unit);
    if (got != want) {
      ++bad;
      std::size_t first = 0;
      while (first < std::min(got.size(), want.size()) && got[first] == want[first])
        ++first;
      ADD_FAILURE() << "seek to " << p << ": " << got.size() / s.unit << " of " << want.size() / s.unit
                    << " samples, first difference at sample " << first / s.unit;
    }
  }
  return bad;
}

// The offsets and sizes of the frames of a stream that starts with a frame,
// walked by their headers (any version and layer, but not free format).
struct FrameAt {
  std::size_t offset, size;
};

inline std::vector<FrameAt> walk_frames(const std::string &data, std::size_t from = 0)
{
  static const unsigned short kbits[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const unsigned rates[] = {44100, 48000, 32000};
  std::vector<FrameAt> frames;
  std::size_t pos = from;
  while (pos + 4 <= data.size()) {
    const unsigned char *h = reinterpret_cast<const unsigned char *>(data.data()) + pos;
    const unsigned version = (h[1] >> 3) & 3, layer = 4 - ((h[1] >> 1) & 3), index = h[2] >> 4,
                   rate_index = (h[2] >> 2) & 3;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || layer == 4 || !index || index == 15 ||
        rate_index == 3)
      break;
    const bool lsf = version != 3;
    const unsigned rate = rates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const unsigned bitrate = 1000 * kbits[lsf][layer - 1][index], padding = (h[2] >> 1) & 1;
    const std::size_t size = layer == 1 ? (12 * bitrate / rate + padding) * 4
                                        : ((layer == 3 && lsf) ? 72 : 144) * bitrate / rate + padding;
    frames.push_back({pos, size});
    pos += size;
  }
  return frames;
}

} // namespace Mp3Streams

#endif
