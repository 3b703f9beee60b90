#ifndef KVT_AL_STREAMER_H
#define KVT_AL_STREAMER_H

#include "core/noncopyable.h"

#include <list>
#include <vector>

namespace Kvt {
namespace AL {

class Buffer;
class Source;
class SoundDecoder;

// Keeps a source supplied with up to four buffers of about a quarter of a
// second each, refilled from a decoder on every tick. The source's queue
// always holds exactly the streamer's buffers, oldest first.
class Streamer : private NonCopyable {
public:
  explicit Streamer(Source &source);
  // Stops the source and deletes every buffer; the decoder is left alone.
  ~Streamer();

  // The decoder must outlive its use here (until stop, or the end of its
  // data).
  void play(SoundDecoder &decoder);
  // Forgets the decoder and stops the source; the next tick removes the
  // buffers.
  void stop();
  // Removes played buffers and, while streaming, restarts a source that has
  // run dry and queues new chunks. Call it once per frame.
  void tick();

  bool is_streaming() const { return decoder != nullptr; }

  static const unsigned MAX_QUEUED = 4;

private:
  Source &source;
  SoundDecoder *decoder;
  std::list<Buffer *> buffers;
  // Kept between ticks so that a tick allocates nothing but OpenAL's copy.
  std::vector<char> staging;
};

} // namespace AL
} // namespace Kvt

#endif
