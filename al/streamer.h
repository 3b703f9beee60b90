#ifndef KVT_AL_STREAMER_H
#define KVT_AL_STREAMER_H

#include "core/mutex.h"
#include "core/noncopyable.h"

#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <vector>

namespace Kvt {
namespace AL {

class Buffer;
class Source;
class SoundDecoder;

// Keeps a source supplied with up to four buffers of about a quarter of a
// second each, refilled from a decoder on every tick. The source's queue
// always holds exactly the streamer's buffers, oldest first.
//
// Every operation may be called while the refill thread runs: they all take
// the streamer's lock.
class Streamer : private NonCopyable {
public:
  explicit Streamer(Source &source);
  // Ends the refill thread, stops the source and deletes every buffer; the
  // decoder is left alone.
  ~Streamer();

  // The decoder must outlive its use here (until stop, or the end of its
  // data).
  void play(SoundDecoder &decoder);
  // Forgets the decoder and stops the source; the next tick removes the
  // buffers.
  void stop();
  // Removes played buffers and, while streaming, restarts a source that has
  // run dry and queues new chunks. Call it once per frame. Throws an error
  // that the refill thread met since the last tick.
  void tick();

  // From now on a thread of the streamer's own ticks it as well, every
  // REFILL_MS milliseconds, so that the source stays supplied however long
  // the caller takes between its ticks (a frame drawn slowly, a stage being
  // built). An error the thread meets (a damaged stream) ends its ticking and
  // is thrown by the caller's next tick. Calling it again does nothing.
  void refill_in_background();

  bool is_streaming() const;

  // How far the sound of the last play has been played, in sample frames
  // from where the decoder stood at that play: the buffers played out plus
  // the source's offset into the rest. True while that sound goes on (a
  // source that has run dry while streaming included); false before any
  // play, after stop, and once all of it has been played out, when frames
  // holds where it ended.
  bool get_position(std::uint64_t &frames) const;
  // The same, and how long until the sample at that position is heard, as
  // Source::get_sample_offset_latency reports it (nanoseconds; 0 where the
  // source reports none).
  bool get_position(std::uint64_t &frames, std::int64_t &latency) const;

  static const unsigned MAX_QUEUED = 4;
  static const unsigned REFILL_MS = 10;

private:
  struct Queued {
    Buffer *buffer;
    unsigned frames;
  };
  class RefillThread;

  void tick_locked();
  void remove_played();
  std::uint64_t queued_frames() const;
  // One tick of the refill thread; false once it has met an error.
  bool refill();

  Source &source;
  SoundDecoder *decoder;
  std::list<Queued> buffers;
  // Kept between ticks so that a tick allocates nothing but OpenAL's copy.
  std::vector<char> staging;
  // Sample frames of every buffer unqueued so far, and where in that count
  // the sound of the last play begins.
  std::uint64_t played;
  std::uint64_t origin;
  bool positioned;
  std::exception_ptr thread_error;
  mutable Mutex mutex;
  // Declared last: it goes first, before anything it ticks.
  std::unique_ptr<RefillThread> thread;
};

} // namespace AL
} // namespace Kvt

#endif
