// The show's music as musicgen made it for the build, decoded by the engine's
// own MP3 decoder: its format and length, and kicks on the beat grid.

#include "al/mp3decoder.h"
#include "io/bufferedfile.h"
#include "tests/tools/helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ToolTest;

namespace {

const std::string SHOW = KVT_SHOW_DATA_DIR;
const double RATE = 44100.0;
const double BEAT_SECONDS = 60.0 / 128.0;

// Little-endian 16-bit samples.
std::vector<short> samples_of(const std::string &bytes) {
  std::vector<short> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) |
                              (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return s;
}

struct Decoded {
  unsigned frequency = 0;
  Kvt::AL::Format format = Kvt::AL::MONO8;
  std::vector<short> samples; // interleaved
};

const Decoded &decoded() {
  static Decoded d = [] {
    Decoded r;
    Kvt::IO::BufferedFile file(SHOW + "/invi23.mp3", Kvt::IO::READ);
    Kvt::AL::Mp3Decoder dec(file);
    std::vector<char> buf(1 << 16);
    std::string pcm;
    while (unsigned n = dec.read(buf.data(), unsigned(buf.size())))
      pcm.append(buf.data(), n);
    r.frequency = dec.get_frequency();
    r.format = dec.get_format();
    r.samples = samples_of(pcm);
    return r;
  }();
  return d;
}

TEST(MusicgenShowMusic, FormatLengthAndStart) {
  const Decoded &d = decoded();
  EXPECT_EQ(44100u, d.frequency);
  EXPECT_EQ(Kvt::AL::STEREO16, d.format);
  double seconds = d.samples.size() / 2 / RATE;
  EXPECT_GE(seconds, 208.125);
  EXPECT_LT(seconds, 208.125 + 4.0);
  // Sound within the first tenth of a second (the encoder's delay is far
  // shorter).
  int peak = 0;
  for (std::size_t i = 0; i < std::size_t(0.1 * RATE) * 2; ++i)
    peak = std::max(peak, std::abs(int(d.samples[i])));
  EXPECT_GT(peak, 8000);
}

// Kick onsets, found by their shape: the decoded sound, low-passed and
// taken at a tenth of the rate, is compared with a falling sine like the
// kick's by normalised cross-correlation; every local maximum of at least
// 0.7 that stands alone for 200 ms is an onset. Anything else that sounds
// in the low band (bass, chords, a kick off the grid) either fails to look
// like a kick or shows up as an extra onset.
std::vector<double> kick_onsets(const std::vector<short> &s) {
  const int DECIMATE = 10;
  const double rate = RATE / DECIMATE;
  const std::size_t n = s.size() / 2;
  std::vector<double> low;
  low.reserve(n / DECIMATE + 1);
  const double a = 1.0 - std::exp(-2.0 * M_PI * 250.0 / RATE);
  double y[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    double x = (s[2 * i] + s[2 * i + 1]) / 65536.0;
    for (double &v : y)
      x = v += a * (x - v);
    if (i % DECIMATE == 0)
      low.push_back(x);
  }
  std::vector<double> tmpl;
  double norm = 0;
  for (int j = 0; j < int(0.08 * rate); ++j) {
    double t = j / rate;
    double v = std::exp(-t / 0.2) * std::sin(2 * M_PI * (42.0 * t + 110.0 * 0.035 * (1.0 - std::exp(-t / 0.035))));
    tmpl.push_back(v);
    norm += v * v;
  }
  for (double &v : tmpl)
    v /= std::sqrt(norm);
  const std::size_t m = tmpl.size();
  std::vector<double> ncc(low.size(), 0.0);
  for (std::size_t i = 0; i + m < low.size(); ++i) {
    double dot = 0, energy = 0;
    for (std::size_t j = 0; j < m; ++j) {
      dot += tmpl[j] * low[i + j];
      energy += low[i + j] * low[i + j];
    }
    ncc[i] = energy > 1e-6 ? dot / std::sqrt(energy) : 0.0;
  }
  std::vector<double> onsets;
  const long apart = long(0.2 * rate);
  for (long i = 0; i < long(ncc.size()); ++i) {
    if (ncc[i] < 0.7)
      continue;
    bool peak = true;
    for (long j = std::max(0L, i - apart); j < std::min(long(ncc.size()), i + apart) && peak; ++j)
      if (ncc[j] > ncc[i] || (ncc[j] == ncc[i] && j < i))
        peak = false;
    if (peak)
      onsets.push_back(i / rate);
  }
  return onsets;
}

TEST(MusicgenShowMusic, KicksOnTheBeatGrid) {
  std::vector<double> onsets = kick_onsets(decoded().samples);
  ASSERT_EQ(444u, onsets.size());
  std::vector<double> offsets;
  for (std::size_t k = 0; k < onsets.size(); ++k)
    offsets.push_back(onsets[k] - k * BEAT_SECONDS);
  std::vector<double> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  double delay = sorted[sorted.size() / 2];
  // The decoder drops the encoder's delay and its own: the kicks are on
  // the grid but for where the onset is found in their rise (51 ms later
  // when the delays were played).
  EXPECT_GE(delay, 0.0);
  EXPECT_LT(delay, 0.005);
  double worst = 0;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    EXPECT_NEAR(delay, offsets[k], 0.005) << "beat " << k;
    worst = std::max(worst, std::fabs(offsets[k] - delay));
  }
  RecordProperty("delay_ms", std::to_string(delay * 1000));
  RecordProperty("worst_ms", std::to_string(worst * 1000));
}

// Energies of three bands (below 150 Hz, 300 Hz to 2 kHz, above 4 kHz) over
// a span of beats, counted from the first kick's onset.
struct Bands {
  double low = 0, mid = 0, high = 0;
};

std::vector<Bands> band_levels(const std::vector<short> &s) {
  const std::size_t n = s.size() / 2;
  std::vector<Bands> out(n);
  auto coef = [](double f) { return 1.0 - std::exp(-2.0 * M_PI * f / RATE); };
  // Two poles for each edge, so the strong low band leaks into neither of
  // the others.
  const double a150 = coef(150), a300 = coef(300), a2k = coef(2000), a4k = coef(4000);
  double l1 = 0, l2 = 0, m[4] = {0, 0, 0, 0}, h[2] = {0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    double x = (s[2 * i] + s[2 * i + 1]) / 65536.0;
    l1 += a150 * (x - l1);
    l2 += a150 * (l1 - l2);
    double v = x;
    v = m[0] += a2k * (v - m[0]);
    v = m[1] += a2k * (v - m[1]);
    m[2] += a300 * (v - m[2]);
    v -= m[2];
    m[3] += a300 * (v - m[3]);
    double mid = v - m[3];
    v = x;
    h[0] += a4k * (v - h[0]);
    v -= h[0];
    h[1] += a4k * (v - h[1]);
    double high = v - h[1];
    out[i].low = l2 * l2;
    out[i].mid = mid * mid;
    out[i].high = high * high;
  }
  return out;
}

Bands span(const std::vector<Bands> &b, double delay, double from, double to) {
  Bands r;
  std::size_t a = std::size_t((delay + from * BEAT_SECONDS) * RATE), z = std::size_t((delay + to * BEAT_SECONDS) * RATE);
  for (std::size_t i = a; i < z && i < b.size(); ++i) {
    r.low += b[i].low;
    r.mid += b[i].mid;
    r.high += b[i].high;
  }
  return r;
}

// The largest change of a band's level between two spans, as a factor.
double largest_change(const Bands &x, const Bands &y) {
  auto f = [](double p, double q) { return std::max(p, q) / std::max(1e-12, std::min(p, q)); };
  return std::max({f(x.low, y.low), f(x.mid, y.mid), f(x.high, y.high)});
}

// Where the picture changes scene the sound changes too, clearly more than
// between two stretches of one section. The spans leave out the cymbal
// that marks each change.
TEST(MusicgenShowMusic, ArrangementChangesWhereThePictureDoes) {
  std::vector<double> onsets = kick_onsets(decoded().samples);
  ASSERT_FALSE(onsets.empty());
  const double delay = onsets[0];
  std::vector<Bands> b = band_levels(decoded().samples);
  for (double change : {148.0, 236.0, 301.0, 366.5}) {
    double factor = largest_change(span(b, delay, change - 8, change - 4), span(b, delay, change + 4, change + 8));
    RecordProperty("change_" + std::to_string(int(change)), std::to_string(factor));
    EXPECT_GT(factor, 2.0) << "no change at beat " << change;
  }
  for (double steady : {40.0, 100.0, 200.0, 270.0, 330.0, 410.0}) {
    double factor = largest_change(span(b, delay, steady - 8, steady - 4), span(b, delay, steady + 4, steady + 8));
    RecordProperty("steady_" + std::to_string(int(steady)), std::to_string(factor));
    EXPECT_LT(factor, 1.5) << "a change inside a section at beat " << steady;
  }
}

// The ending. The show's picture fades to black over beats 440-444 and the
// program stops the music just after beat 444, so the music must have
// fallen to silence by then: the last bars quieter beat by beat, the last
// 50 ms below -40 dBFS, no step at the end, and nothing after it. Tried on
// musicgen's own WAV, on mpg123's decoding of the MP3 the show plays and on
// the engine's decoding of it.
const double SAMPLES_PER_BEAT = RATE * BEAT_SECONDS;
const double FADE_START = 440, SHOW_END = 444;
// -40 and -60 dBFS of a full scale of 32767.
const double QUIET = 327.67, SILENT = 32.767;

// Root mean square of both channels over sample frames [from, to).
double rms(const std::vector<short> &s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = 2 * from; i < 2 * to; ++i)
    sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(2 * (to - from)));
}

std::size_t frame_at(double beat) { return std::size_t(std::ceil(beat * SAMPLES_PER_BEAT)); }

// key names the figures recorded for the test's report.
void check_ending(const std::vector<short> &s, const std::string &what, const std::string &key, bool exact_silence) {
  SCOPED_TRACE(what);
  const std::size_t end = frame_at(SHOW_END);
  ASSERT_GE(s.size() / 2, end + std::size_t(1.9 * RATE)) << "no tail";
  // The full arrangement's level, before the ending thins it out.
  const double full = rms(s, frame_at(FADE_START - 12), frame_at(FADE_START - 4));
  ASSERT_GT(full, 3000);
  std::vector<double> level;
  for (double b = FADE_START - 4; b < SHOW_END; ++b)
    level.push_back(rms(s, frame_at(b), frame_at(b + 1)));
  std::string levels;
  for (double v : level)
    levels += " " + std::to_string(int(std::lround(v)));
  ::testing::Test::RecordProperty(key + "_beat_rms_from_" + std::to_string(int(FADE_START - 4)), levels);
  for (std::size_t i = 1; i < level.size(); ++i)
    EXPECT_LT(level[i], level[i - 1]) << "beat " << FADE_START - 4 + i << " is no quieter than the one before:" << levels;
  // Still heard as the picture starts to fade, and no louder than the
  // picture is bright at the start of each of the fade's beats.
  EXPECT_GT(level[4], 0.25 * full) << levels;
  for (int i = 0; i < 4; ++i)
    EXPECT_LE(level[4 + i], full * (1.0 - i / 4.0)) << "beat " << FADE_START + i << ":" << levels;
  EXPECT_LT(level.back(), QUIET) << "the last beat isn't near silence:" << levels;

  const std::size_t last50 = end - std::size_t(0.05 * RATE);
  const double end_rms = rms(s, last50, end);
  ::testing::Test::RecordProperty(key + "_last_50ms_rms", std::to_string(end_rms));
  ::testing::Test::RecordProperty(key + "_last_100ms_rms", std::to_string(rms(s, end - std::size_t(0.1 * RATE), end)));
  EXPECT_LT(end_rms, QUIET);
  // No step: the last samples near 0 and close to each other.
  for (int c = 0; c < 2; ++c) {
    EXPECT_LT(std::abs(s[2 * (end - 1) + c]), SILENT) << "channel " << c;
    int jump = 0;
    for (std::size_t i = last50 + 1; i < end; ++i)
      jump = std::max(jump, std::abs(s[2 * i + c] - s[2 * (i - 1) + c]));
    EXPECT_LT(jump, SILENT) << "channel " << c;
  }
  // Nothing after the end.
  int tail_peak = 0;
  for (std::size_t i = 2 * end; i < s.size(); ++i)
    tail_peak = std::max(tail_peak, std::abs(int(s[i])));
  if (exact_silence)
    EXPECT_EQ(0, tail_peak);
  else
    EXPECT_LT(tail_peak, SILENT);
}

// The synthesiser's samples before any encoder: musicgen's own WAV, made
// once for the tests that read them.
const std::vector<short> &synth_samples() {
  static const std::vector<short> samples = [] {
    ScratchDir dir;
    const std::string wav = dir.path + "/music.wav";
    RunResult made = run({KVT_MUSICGEN, "-o", wav});
    EXPECT_EQ(0, made.status) << made.output;
    const std::string bytes = made.status == 0 ? read_file(wav) : std::string();
    // musicgen's own header: 44 bytes, the samples from there on.
    EXPECT_GT(bytes.size(), 44u);
    EXPECT_EQ("data", bytes.substr(std::min<std::size_t>(36, bytes.size()), 4));
    return bytes.size() > 44 ? samples_of(bytes.substr(44)) : std::vector<short>();
  }();
  return samples;
}

TEST(MusicgenShowMusic, EndsInSilenceWithThePicturesFade) {
  ScratchDir dir;
  const std::vector<short> &synth = synth_samples();
  ASSERT_FALSE(synth.empty());
  check_ending(synth, "musicgen's WAV", "wav", true);

  const std::string raw = dir.path + "/music.raw";
  // Through env, which finds it on PATH.
  RunResult oracle = run({"/usr/bin/env", "mpg123", "-q", "-e", "s16", "-o", "raw", "-a", raw, SHOW + "/invi23.mp3"});
  ASSERT_EQ(0, oracle.status) << oracle.output;
  const std::vector<short> mpg123 = samples_of(read_file(raw));
  check_ending(mpg123, "mpg123's decoding of the show's MP3", "mpg123", false);

  check_ending(decoded().samples, "the engine's decoding of the show's MP3", "engine", false);
}

// The thinned bar from beat 436 has no snare. Until then the snare strikes
// on every odd beat from beat 301, with the kick: noise that dies away within
// a tenth of a second, far brighter than anything else on the beat. So the
// band above 4 kHz in the 60 ms after an odd beat holds many times what it
// holds after the even beat before it, where only the kick, bass, chords
// and arpeggio sound; from 436 on no more than about as much (the ending
// makes each beat quieter than the one before). Tried on musicgen's own WAV
// and on the engine's decoding of the MP3 the show plays, whose delay is a
// few milliseconds (see KicksOnTheBeatGrid).
TEST(MusicgenShowMusic, TheThinnedBarHasNoSnare) {
  const struct {
    const char *what, *key;
    const std::vector<short> &samples;
  } sources[] = {{"musicgen's WAV", "wav", synth_samples()}, {"the engine's decoding", "engine", decoded().samples}};
  const double window = 0.06 / BEAT_SECONDS;
  for (const auto &source : sources) {
    SCOPED_TRACE(source.what);
    ASSERT_FALSE(source.samples.empty());
    const std::vector<Bands> b = band_levels(source.samples);
    std::string ratios;
    for (unsigned k = 401; k < 444; k += 2) {
      const double struck = span(b, 0, k, k + window).high, before = span(b, 0, k - 1, k - 1 + window).high;
      ASSERT_GT(before, 0) << "beat " << k - 1;
      const double ratio = struck / before;
      ratios += " " + std::to_string(k) + ":" + std::to_string(ratio);
      if (k < 436) {
        EXPECT_GT(ratio, 8) << "no snare on beat " << k;
      } else {
        EXPECT_LT(ratio, 2) << "a snare on beat " << k << " of the thinned bar";
      }
    }
    RecordProperty(std::string(source.key) + "_odd_beat_brightness", ratios);
  }
}

TEST(MusicgenErrors, BadOutputOrEncoderNamedBeforeAnyWork) {
  ScratchDir dir;
  RunResult out = run({KVT_MUSICGEN, "-o", dir.path + "/missing/x.mp3"});
  EXPECT_EQ(2, out.status);
  EXPECT_NE(std::string::npos, out.output.find(dir.path + "/missing/x.mp3")) << out.output;
  RunResult lame = run({KVT_MUSICGEN, "--lame", dir.path + "/no-lame", "-o", dir.path + "/x.mp3"});
  EXPECT_EQ(2, lame.status);
  EXPECT_NE(std::string::npos, lame.output.find(dir.path + "/no-lame")) << lame.output;
  // An encoder that fails leaves neither the output nor scratch files.
  RunResult fails = run({KVT_MUSICGEN, "--lame", "/bin/false", "-o", dir.path + "/x.mp3"});
  EXPECT_EQ(2, fails.status);
  EXPECT_NE(std::string::npos, fails.output.find("/bin/false")) << fails.output;
  EXPECT_TRUE(list_files(dir.path).empty());
  EXPECT_EQ(1, run({KVT_MUSICGEN}).status);
  RunResult help = run({KVT_MUSICGEN, "--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.output.find("Usage: musicgen"));
}

} // namespace
