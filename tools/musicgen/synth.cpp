#include "tools/musicgen/synth.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace Kvt {
namespace Tools {

namespace {

const double PI = 3.14159265358979323846;
const double SR = Synth::RATE;

// Beats where the arrangement changes, as the picture does.
const double SECTION_STARTS[] = {0, 148, 236, 301, 366.5};

// The ending. From THIN_BEAT only kick, bass and chords play on, a little
// quieter each beat; from FADE_BEAT, while the picture fades to black, the
// whole falls to silence at the last beat and stays silent through the
// tail. The show stops its music just after the last beat, so anything
// still sounding there would end on a click.
const double THIN_BEAT = 436, FADE_BEAT = 440;
// The thinned bar's fall, 6 dB: each of its beats is quieter than the one
// before by 1.5 dB, more than the chords' beating and the bass's phase
// change the level of one beat, and the loudness has only fallen by about a
// third when the picture starts to fade.
const double THIN_GAIN = 0.5;

// The master gain at a beat: 1 before THIN_BEAT, so that everything before
// it is as it was, then even steps in decibels to THIN_GAIN at FADE_BEAT,
// then the square of the time left: it falls as the picture darkens (to a
// quarter, -12 dB, heard as about half as loud, when the picture is half
// dark) and reaches silence without a corner.
double end_gain(double beat) {
  if (beat < THIN_BEAT)
    return 1.0;
  if (beat >= Synth::BEATS)
    return 0.0;
  if (beat < FADE_BEAT)
    return std::pow(THIN_GAIN, (beat - THIN_BEAT) / (FADE_BEAT - THIN_BEAT));
  double left = (Synth::BEATS - beat) / (Synth::BEATS - FADE_BEAT);
  return THIN_GAIN * left * left;
}

int section_at(double beat) {
  int s = 0;
  for (int i = 1; i < 5; ++i)
    if (beat >= SECTION_STARTS[i])
      s = i;
  return s;
}

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Frequencies of the integer notes, looked up per sample instead of
// recomputed.
struct NoteTable {
  double hz[128];
  NoteTable() {
    for (int i = 0; i < 128; ++i)
      hz[i] = midi_hz(i);
  }
};

// Sixteen bars, one chord each, in A minor; notes as MIDI numbers.
const int PROGRESSION[16][4] = {
    {57, 60, 64, 69}, {53, 57, 60, 65}, {48, 55, 60, 64}, {55, 59, 62, 67},
    {57, 60, 64, 69}, {53, 57, 60, 65}, {48, 55, 60, 64}, {52, 56, 59, 64},
    {50, 57, 62, 65}, {57, 60, 64, 69}, {53, 57, 60, 65}, {48, 55, 60, 64},
    {50, 57, 62, 65}, {55, 59, 62, 67}, {52, 56, 59, 64}, {52, 56, 59, 64},
};

// Each section shifts the key, so a change of scene is heard as well.
const int TRANSPOSE[5] = {0, 2, 5, -2, 0};

// The minimal standard generator for the noise voices, each draw scaled into
// (-1, 1). The voices' seeds lie below 2^31 - 1 and are not 0, where the
// generator takes a seed as it is.
class Noise {
public:
  explicit Noise(unsigned seed) : engine(seed) {}
  double next() { return engine() / 1073741823.5 - 1.0; }

private:
  std::minstd_rand engine;
};

// Band-limited step correction for a saw or square edge (polyBLEP).
double blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

double saw(double phase, double dt) { return 2.0 * phase - 1.0 - blep(phase, dt); }

double square(double phase, double dt) {
  double v = phase < 0.5 ? 1.0 : -1.0;
  v += blep(phase, dt);
  double p2 = phase + 0.5;
  if (p2 >= 1.0)
    p2 -= 1.0;
  v -= blep(p2, dt);
  return v;
}

struct OnePole {
  double a = 0, y = 0;
  void set(double cutoff) { a = 1.0 - std::exp(-2.0 * PI * cutoff / SR); }
  double low(double x) { return y += a * (x - y); }
};

} // namespace

unsigned Synth::get_length() {
  return static_cast<unsigned>(std::ceil((BEATS * 60.0 / 128.0 + TAIL_SECONDS) * RATE));
}

unsigned Synth::get_beat_sample(unsigned k) { return static_cast<unsigned>(std::floor(k * SAMPLES_PER_BEAT)); }

std::vector<short> Synth::render() const {
  const unsigned n = get_length();
  std::vector<double> left(n, 0.0), right(n, 0.0);
  auto add = [&](long i, double l, double r) {
    if (i >= 0 && i < long(n)) {
      left[i] += l;
      right[i] += r;
    }
  };

  // Kick: a sine falling from 152 to 42 Hz, struck at full level on the
  // beat's first sample so that its onset is sharp; lighter while the
  // mirror balls float.
  const double kick_level[5] = {0.62, 0.62, 0.36, 0.62, 0.62};
  for (unsigned k = 0; k < BEATS; ++k) {
    long start = get_beat_sample(k);
    const double level = kick_level[section_at(k)];
    const double len = 0.42;
    for (long j = 0; j < long(len * SR); ++j) {
      double t = j / SR;
      double phase = 42.0 * t + 110.0 * 0.035 * (1.0 - std::exp(-t / 0.035));
      double amp = std::exp(-t / 0.22) * std::min(1.0, (len - t) / 0.03);
      double v = level * amp * std::sin(2.0 * PI * phase);
      add(start + j, v, v);
    }
  }

  // Continuous voices, sample by sample: bass, chords and their ducking.
  {
    double bass_phase = 0, bass_level = 0;
    double pad_phase[4][2] = {};
    double pad_level = 0;
    OnePole bass_filter, pad_filter_l, pad_filter_r, cutoff_glide;
    bass_filter.set(380.0);
    cutoff_glide.set(2.0);
    cutoff_glide.y = 900;
    const double bass_target[5] = {0.26, 0.24, 0.0, 0.27, 0.25};
    const double pad_target[5] = {0.10, 0.085, 0.15, 0.06, 0.13};
    const double pad_cutoff[5] = {900, 1400, 2600, 700, 1800};
    const double level_rate = 1.0 - std::exp(-1.0 / (0.04 * SR));
    const NoteTable notes;
    const double detune[2] = {std::pow(2.0, -0.08 / 12.0), std::pow(2.0, 0.08 / 12.0)};
    // They end with the last beat: the tail is silent.
    const unsigned sounding = std::min(n, unsigned(std::ceil(BEATS * SAMPLES_PER_BEAT)));
    for (unsigned i = 0; i < sounding; ++i) {
      double beat = i / SAMPLES_PER_BEAT;
      int sec = section_at(beat);
      int bar = int(beat / 4.0);
      // The last bar resolves to the first chord.
      const int *chord = bar >= int(BEATS / 4) - 1 ? PROGRESSION[0] : PROGRESSION[bar % 16];
      int tr = TRANSPOSE[sec];

      // Time since the last kick, for the ducking.
      double since = (beat - std::floor(beat)) * SAMPLES_PER_BEAT / SR;
      double duck = 1.0 - 0.65 * std::exp(-since / 0.09);

      // Bass: the chord's root two octaves down, in a pattern that changes
      // pitch but never restarts its envelope.
      double eighth = std::floor(beat * 2.0);
      int step = int(eighth) % 8;
      int root = chord[0] - 24 + tr;
      int note = root;
      if (sec == 1 || sec == 4)
        note = root + (step % 2 ? 12 : 0);
      else if (sec == 3)
        note = root + ((step == 3 || step == 6) ? 7 : (step % 2 ? 12 : 0));
      double bass_f = notes.hz[note];
      bass_phase += bass_f / SR;
      bass_phase -= std::floor(bass_phase);
      bass_level += level_rate * (bass_target[sec] - bass_level);
      double b = bass_filter.low(saw(bass_phase, bass_f / SR)) * bass_level * duck;

      // Chords: two detuned saws per note, one each side.
      cutoff_glide.low(pad_cutoff[sec]);
      // The glide is slow: a filter update every 64 samples follows it.
      if (i % 64 == 0) {
        pad_filter_l.set(cutoff_glide.y);
        pad_filter_r.a = pad_filter_l.a;
      }
      pad_level += level_rate * (pad_target[sec] - pad_level);
      double pl = 0, pr = 0;
      for (int v = 0; v < 4; ++v) {
        for (int side = 0; side < 2; ++side) {
          double f = notes.hz[chord[v] + tr] * detune[side];
          double &ph = pad_phase[v][side];
          ph += f / SR;
          ph -= std::floor(ph);
          (side ? pr : pl) += saw(ph, f / SR);
        }
      }
      pl = pad_filter_l.low(pl) * pad_level * duck;
      pr = pad_filter_r.low(pr) * pad_level * duck;
      add(i, b + pl, b + pr);
    }
  }

  // Hi-hats on the off-beats (and sixteenths in the fourth section) until
  // the arrangement thins out: high-passed seeded noise.
  {
    Noise noise(0x5EED1234u);
    for (unsigned k = 0; k < BEATS; ++k) {
      for (int sub = 0; sub < 4; ++sub) {
        double beat = k + sub * 0.25;
        if (beat >= THIN_BEAT)
          break;
        int sec = section_at(beat);
        bool on = false;
        double level = 0.2;
        if ((sec == 1 || sec == 4) && sub == 2)
          on = true;
        if (sec == 2 && sub == 2 && k % 2)
          on = true;
        if (sec == 3) {
          on = true;
          level = sub == 2 ? 0.2 : 0.09;
        }
        if (!on)
          continue;
        long start = long(std::floor(beat * SAMPLES_PER_BEAT));
        OnePole lp;
        lp.set(6000.0);
        double pan = 0.35 + 0.3 * (sub / 3.0);
        for (long j = 0; j < long(0.08 * SR); ++j) {
          double x = noise.next();
          double hp = x - lp.low(x);
          double v = hp * level * std::exp(-j / SR / 0.04);
          add(start + j, v * (1 - pan) * 2, v * pan * 2);
        }
      }
    }
  }

  // Snare on beats two and four of the last two sections until the
  // arrangement thins out: noise and a short tone, struck with the kick.
  {
    Noise noise(0x0BADF00Du);
    for (unsigned k = 0; k < BEATS; ++k) {
      int sec = section_at(k);
      if (sec < 3 || k % 2 == 0 || k >= THIN_BEAT)
        continue;
      long start = get_beat_sample(k);
      OnePole lp;
      lp.set(1500.0);
      for (long j = 0; j < long(0.2 * SR); ++j) {
        double t = j / SR;
        double x = noise.next();
        double v = (0.7 * (x - lp.low(x)) * std::exp(-t / 0.06) + 0.5 * std::sin(2 * PI * 190 * t) * std::exp(-t / 0.04)) * 0.22;
        add(start + j, v, v);
      }
    }
  }

  // Arpeggio in sixteenths over the chord, high up, in the third and last
  // sections until the arrangement thins out.
  {
    for (unsigned s = 0; s < BEATS * 4; ++s) {
      double beat = s * 0.25;
      if (beat >= THIN_BEAT)
        break;
      int sec = section_at(beat);
      if (sec != 2 && sec != 4)
        continue;
      int bar = int(beat / 4.0);
      const int *chord = bar >= int(BEATS / 4) - 1 ? PROGRESSION[0] : PROGRESSION[bar % 16];
      static const int order[8] = {0, 1, 2, 3, 2, 1, 3, 0};
      double f = midi_hz(chord[order[s % 8]] + TRANSPOSE[sec] + 12);
      long start = long(std::floor(beat * SAMPLES_PER_BEAT));
      double pan = s % 2 ? 0.7 : 0.3;
      double ph = 0;
      for (long j = 0; j < long(0.25 * SR); ++j) {
        double t = j / SR;
        ph += f / SR;
        ph -= std::floor(ph);
        double env = std::min(1.0, t / 0.003) * std::exp(-t / 0.07);
        double v = 0.05 * env * square(ph, f / SR);
        add(start + j, v * (1 - pan) * 2, v * pan * 2);
      }
    }
  }

  // Cymbals where the scene changes, and a noise swell into the last one.
  {
    Noise noise(0x00C0FFEEu);
    for (int i = 1; i < 5; ++i) {
      long start = long(std::floor(SECTION_STARTS[i] * SAMPLES_PER_BEAT));
      OnePole lp;
      lp.set(4000.0);
      for (long j = 0; j < long(1.6 * SR); ++j) {
        double x = noise.next();
        double v = (x - lp.low(x)) * 0.16 * std::exp(-j / SR / 0.45);
        add(start + j, v, v * 0.9);
      }
    }
    long swell_end = long(std::floor(366.5 * SAMPLES_PER_BEAT));
    long swell_len = long(2.5 * SAMPLES_PER_BEAT);
    OnePole lp;
    lp.set(2500.0);
    for (long j = 0; j < swell_len; ++j) {
      double x = noise.next();
      double u = double(j) / swell_len;
      double v = (x - lp.low(x)) * 0.08 * u * u;
      add(swell_end - swell_len + j, v * 0.9, v);
    }
  }

  std::vector<short> out(std::size_t(n) * 2);
  for (unsigned i = 0; i < n; ++i) {
    // A gentle saturation instead of clipping when voices pile up, after
    // the ending's fall, so that it saturates less as it fades.
    const double gain = end_gain(i / SAMPLES_PER_BEAT);
    double l = std::tanh(left[i] * 1.1 * gain), r = std::tanh(right[i] * 1.1 * gain);
    out[2 * i] = static_cast<short>(std::lround(l * 32000.0));
    out[2 * i + 1] = static_cast<short>(std::lround(r * 32000.0));
  }
  return out;
}

} // namespace Tools
} // namespace Kvt
