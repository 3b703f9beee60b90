#ifndef KVT_TESTS_AL_SOUNDFILES_H
#define KVT_TESTS_AL_SOUNDFILES_H

// Sound files made at test time with sox, oggenc and lame, and small helpers
// to read and compare them.

#include "tests/common/scratchfiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace SoundFiles {

using KvtTest::read_file;
using KvtTest::run;
using KvtTest::write_file;

// A scratch directory of this test process, removed at exit.
inline const std::string &dir()
{
  static KvtTest::TempDir d("kvt_al_test");
  return d.path;
}

inline std::string path(const std::string &name)
{
  return dir() + "/" + name;
}

// A WAV of two tones (a chord in stereo, one tone in mono) with a fade, so
// that every part of the signal differs from its neighbours.
inline std::string make_wav(const std::string &name, unsigned rate, unsigned channels, double seconds)
{
  std::string out = path(name + ".wav");
  std::string synth = channels == 2 ? "sine 440 sine 660" : "sine 523";
  run("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + out +
      "' synth " + std::to_string(seconds) + " " + synth + " fade 0.05 -0 0.1 vol 0.7");
  return out;
}

// A 16-bit PCM WAV of the given interleaved samples.
inline std::string write_wav(const std::string &name, unsigned rate, unsigned channels,
                             const std::vector<int16_t> &samples)
{
  std::string pcm(samples.size() * 2, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    pcm[2 * i] = char(samples[i] & 0xFF);
    pcm[2 * i + 1] = char((samples[i] >> 8) & 0xFF);
  }
  auto le = [](uint32_t v, unsigned bytes) {
    std::string out;
    for (unsigned i = 0; i < bytes; ++i)
      out += char((v >> (8 * i)) & 0xFF);
    return out;
  };
  std::string wav = "RIFF" + le(36 + pcm.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) +
                    le(rate, 4) + le(rate * channels * 2, 4) + le(channels * 2, 2) + le(16, 2) + "data" +
                    le(pcm.size(), 4) + pcm;
  std::string out = path(name + ".wav");
  write_file(out, wav);
  return out;
}

// A WAV of silence but for one click: a single sample of 30000 (-30000 on
// any other channel) at sample frame `click`.
inline std::string make_click_wav(const std::string &name, unsigned rate, unsigned channels, unsigned frames,
                                  unsigned click)
{
  std::vector<int16_t> samples(std::size_t(frames) * channels, 0);
  for (unsigned c = 0; c < channels; ++c)
    samples[std::size_t(click) * channels + c] = int16_t(c ? -30000 : 30000);
  return write_wav(name, rate, channels, samples);
}

// A WAV of pieces of a tenth to a third of a second, each silence, a tone, a
// chord with clicks or a burst of noise at some loudness (the same pieces
// for the same seed). A variable-rate encoder gives the silence tiny frames
// and the bursts big ones that borrow from many frames before them.
inline std::string make_music_wav(const std::string &name, unsigned rate, unsigned channels, double seconds,
                                  uint32_t seed = 1)
{
  uint32_t x = seed;
  auto next = [&x]() {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  const std::size_t frames = std::size_t(seconds * rate);
  std::vector<int16_t> samples(frames * channels, 0);
  std::size_t at = 0;
  while (at < frames) {
    const std::size_t piece = std::min(frames - at, std::size_t(rate / 10 + next() % (rate / 4)));
    const unsigned kind = next() % 4;
    const double loudness = 1000 + next() % 20000;
    const double f1 = 80 + next() % 3000, f2 = 80 + next() % 6000;
    for (std::size_t i = 0; i < piece; ++i) {
      const double t = double(i) / rate;
      for (unsigned c = 0; c < channels; ++c) {
        double v = 0;
        if (kind == 1)
          v = loudness * std::sin(2 * M_PI * (c ? f2 : f1) * t);
        else if (kind == 2)
          v = loudness * 0.5 * (std::sin(2 * M_PI * f1 * t) + std::sin(2 * M_PI * f2 * t)) +
              (i % (rate / 8) == 0 ? 12000 : 0);
        else if (kind == 3)
          v = loudness * (double(next() % 2001) / 1000.0 - 1.0);
        samples[(at + i) * channels + c] = int16_t(std::max(-32000.0, std::min(32000.0, v)));
      }
    }
    at += piece;
  }
  return write_wav(name, rate, channels, samples);
}

// Encodes a WAV with lame and the given options, into the scratch directory.
inline std::string lame(const std::string &name, const std::string &wav, const std::string &options)
{
  std::string mp3 = path(name + ".mp3");
  run("lame --quiet " + options + " '" + wav + "' '" + mp3 + "'");
  return mp3;
}

// The tag frame that lame writes first (the file beginning with it): where
// its "Xing" or "Info" and its extension are, npos when not there.
struct TagFrame {
  std::size_t tag = std::string::npos;
  std::size_t extension = std::string::npos;
};

inline TagFrame find_tag_frame(const std::string &mp3)
{
  TagFrame t;
  for (const char *name : {"Xing", "Info"}) {
    std::size_t at = mp3.find(name);
    if (at < 64)
      t.tag = at;
  }
  if (t.tag == std::string::npos)
    return t;
  const unsigned flags = uint8_t(mp3[t.tag + 7]);
  std::size_t at = t.tag + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) +
                   ((flags & 8) ? 4 : 0);
  if (at + 36 <= mp3.size())
    t.extension = at;
  return t;
}

// The extension's own CRC (CRC-16, polynomial 0x8005 reflected, from 0) over
// the frame's bytes in front of it, made right again after a change.
inline void fix_tag_crc(std::string &mp3, const TagFrame &t)
{
  unsigned crc = 0;
  for (std::size_t i = 0; i < t.extension + 34; ++i) {
    crc ^= uint8_t(mp3[i]);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  mp3[t.extension + 34] = char(crc >> 8);
  mp3[t.extension + 35] = char(crc & 0xFF);
}

inline std::string big_endian32(uint32_t v)
{
  return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// mpg123's decoding of an MP3 file: raw signed 16-bit in the machine's
// order (little-endian here, as samples() reads), in the file's own rate and
// channels.
inline std::string mpg123_raw(const std::string &mp3)
{
  // Into the scratch directory, whichever tree the file is in.
  std::string raw = path(mp3.substr(mp3.rfind('/') + 1) + ".mpg123.raw");
  run("mpg123 -q -e s16 -o raw -a '" + raw + "' '" + mp3 + "'");
  return read_file(raw);
}

// An Ogg Vorbis file and vorbisfile's own raw decoding of it (oggdec -R:
// signed 16-bit little-endian).
struct Ogg {
  std::string file;
  std::string raw;
};

inline Ogg make_ogg(const std::string &name, unsigned rate, unsigned channels, double seconds,
                    const std::string &options = "")
{
  std::string wav = make_wav(name, rate, channels, seconds);
  Ogg ogg;
  ogg.file = path(name + ".ogg");
  run("oggenc -Q -q 4 " + options + " -o '" + ogg.file + "' '" + wav + "'");
  std::string raw = path(name + ".ogg.raw");
  run("oggdec -Q -R -o '" + raw + "' '" + ogg.file + "'");
  ogg.raw = read_file(raw);
  return ogg;
}

// An MP3 file (constant bit rate, so frames can be walked by their length)
// and lame's own decoding of it (raw signed 16-bit little-endian).
struct Mp3 {
  std::string file;
  std::string raw;
};

inline Mp3 make_mp3(const std::string &name, unsigned rate, unsigned channels, double seconds,
                    const std::string &options = "")
{
  std::string wav = make_wav(name, rate, channels, seconds);
  Mp3 mp3;
  mp3.file = path(name + ".mp3");
  run("lame --quiet --cbr -b 128 " + options + " '" + wav + "' '" + mp3.file + "'");
  std::string raw = path(name + ".mp3.raw");
  run("lame --quiet --decode -t '" + mp3.file + "' '" + raw + "'");
  mp3.raw = read_file(raw);
  return mp3;
}

// Everything a decoder gives, read in chunks of the given size.
template <class Decoder>
std::string decode_all(Decoder &decoder, unsigned chunk = 4096)
{
  std::string out;
  std::vector<char> buffer(chunk);
  while (unsigned n = decoder.read(buffer.data(), chunk))
    out.append(buffer.data(), n);
  return out;
}

inline std::vector<int16_t> samples(const std::string &pcm)
{
  std::vector<int16_t> out(pcm.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = int16_t(uint8_t(pcm[2 * i]) | (uint8_t(pcm[2 * i + 1]) << 8));
  return out;
}

// The CRC of an Ogg page (polynomial 0x04C11DB7, no reflection), computed
// with the page's own CRC field zeroed.
inline void fix_ogg_crc(std::string &data, std::size_t page, std::size_t length)
{
  for (int i = 0; i < 4; ++i)
    data[page + 22 + i] = 0;
  uint32_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= uint32_t(uint8_t(data[page + i])) << 24;
    for (int b = 0; b < 8; ++b)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (int i = 0; i < 4; ++i)
    data[page + 22 + i] = char((crc >> (8 * i)) & 0xFF);
}

// Offsets and lengths of the pages of an Ogg stream.
struct Page {
  std::size_t offset, length;
};

inline std::vector<Page> ogg_pages(const std::string &data)
{
  std::vector<Page> pages;
  std::size_t pos = 0;
  while (pos + 27 <= data.size() && data.compare(pos, 4, "OggS") == 0) {
    unsigned segments = uint8_t(data[pos + 26]);
    std::size_t length = 27 + segments;
    for (unsigned i = 0; i < segments; ++i)
      length += uint8_t(data[pos + 27 + i]);
    pages.push_back({pos, length});
    pos += length;
  }
  return pages;
}

// The number of frames of an MPEG-1 Layer III stream, counted by walking
// the frame headers (no ID3 tag in front).
inline unsigned mp3_frame_count(const std::string &data)
{
  static const unsigned bitrates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const unsigned rates[] = {44100, 48000, 32000, 0};
  std::size_t pos = 0;
  unsigned count = 0;
  while (pos + 4 <= data.size() && uint8_t(data[pos]) == 0xFF && (uint8_t(data[pos + 1]) & 0xFE) == 0xFA) {
    unsigned bitrate = bitrates[uint8_t(data[pos + 2]) >> 4];
    unsigned rate = rates[(uint8_t(data[pos + 2]) >> 2) & 3];
    unsigned padding = (uint8_t(data[pos + 2]) >> 1) & 1;
    if (!bitrate || !rate)
      break;
    pos += 144000 * bitrate / rate + padding;
    ++count;
  }
  return count;
}

} // namespace SoundFiles

#endif
