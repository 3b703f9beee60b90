#ifndef KVT_TOOLS_SYNTH_H
#define KVT_TOOLS_SYNTH_H

#include <vector>

namespace Kvt {
namespace Tools {

// The show's music, made from oscillators, envelopes and seeded noise: 444
// beats at 128 per minute and a two-second tail, 44.1 kHz stereo. A kick
// starts on every beat k at sample floor(k × 20671.875); bass and chords
// follow a sixteen-bar progression, and the arrangement changes where the
// picture does (beats 148, 236, 301 and 366.5). The last bar thins out to
// kick, bass and chords from beat 436, and over beats 440-444, while the
// picture fades to black, the whole falls to silence; the tail is silent.
class Synth {
public:
  static const unsigned RATE = 44100;
  static const unsigned BEATS = 444;
  static constexpr double SAMPLES_PER_BEAT = RATE * 60.0 / 128.0;
  static constexpr double TAIL_SECONDS = 2.0;

  // Number of sample frames of the whole piece.
  static unsigned get_length();
  // First sample of beat k's kick.
  static unsigned get_beat_sample(unsigned k);

  // Interleaved left/right signed 16-bit samples, get_length() frames.
  std::vector<short> render() const;
};

} // namespace Tools
} // namespace Kvt

#endif
