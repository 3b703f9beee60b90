#include "al/streamer.h"

#include "al/buffer.h"
#include "al/sounddecoder.h"
#include "al/source.h"
#include "core/semaphore.h"
#include "core/thread.h"

#include <AL/al.h>

namespace Kvt {
namespace AL {

class Streamer::RefillThread : public Thread {
public:
  explicit RefillThread(Streamer &s) : Thread("streamer"), streamer(s), quit(1) { launch(); }
  ~RefillThread() override
  {
    quit.signal();
    join();
  }

protected:
  void main() override
  {
    // Woken early only to end; a tick that fails leaves its error to the
    // caller and the thread ends there.
    while (!quit.wait(Time::TimeDelta(REFILL_MS * 1000)))
      if (!streamer.refill())
        return;
  }

private:
  Streamer &streamer;
  Semaphore quit;
};

Streamer::Streamer(Source &s) : source(s), decoder(nullptr), played(0), origin(0), positioned(false) {}

Streamer::~Streamer()
{
  thread.reset();
  source.stop();
  try {
    source.clear_buffers();
  } catch (...) {
    // Deleting the buffers below is all that is left to do.
  }
  for (Queued &q : buffers)
    delete q.buffer;
  buffers.clear();
}

void Streamer::play(SoundDecoder &d)
{
  Mutex::Lock lock(mutex);
  remove_played();
  decoder = &d;
  // Whatever is still queued from an earlier decoder plays first.
  origin = played + queued_frames();
  positioned = true;
  tick_locked();
  source.play();
}

void Streamer::stop()
{
  Mutex::Lock lock(mutex);
  decoder = nullptr;
  positioned = false;
  source.stop();
}

void Streamer::tick()
{
  Mutex::Lock lock(mutex);
  if (thread_error) {
    std::exception_ptr error = thread_error;
    thread_error = nullptr;
    std::rethrow_exception(error);
  }
  tick_locked();
}

void Streamer::refill_in_background()
{
  Mutex::Lock lock(mutex);
  if (!thread)
    thread.reset(new RefillThread(*this));
}

bool Streamer::is_streaming() const
{
  Mutex::Lock lock(mutex);
  return decoder != nullptr;
}

bool Streamer::get_position(std::uint64_t &frames) const
{
  std::int64_t latency;
  return get_position(frames, latency);
}

bool Streamer::get_position(std::uint64_t &frames, std::int64_t &latency) const
{
  Mutex::Lock lock(mutex);
  frames = 0;
  latency = 0;
  if (!positioned)
    return false;
  // The offset first: a source found playing after it was playing while it
  // was read, since only this lock's holder starts a source again.
  unsigned offset = 0;
  source.get_sample_offset_latency(offset, latency);
  int state = source.get_state();
  bool sounding = state == AL_PLAYING || state == AL_PAUSED;
  std::uint64_t at = played;
  if (sounding)
    at += offset;
  else if (state == AL_STOPPED)
    at += queued_frames(); // played to the end of its queue
  frames = at > origin ? at - origin : 0;
  return sounding || decoder != nullptr;
}

bool Streamer::refill()
{
  Mutex::Lock lock(mutex);
  try {
    tick_locked();
    return true;
  } catch (...) {
    thread_error = std::current_exception();
    return false;
  }
}

void Streamer::remove_played()
{
  for (unsigned n = source.get_buffers_processed(); n && !buffers.empty(); --n) {
    Queued q = buffers.front();
    source.unqueue_buffer(*q.buffer);
    buffers.pop_front();
    played += q.frames;
    delete q.buffer;
  }
}

std::uint64_t Streamer::queued_frames() const
{
  std::uint64_t frames = 0;
  for (const Queued &q : buffers)
    frames += q.frames;
  return frames;
}

void Streamer::tick_locked()
{
  remove_played();

  if (!decoder)
    return;

  unsigned chunk = decoder->get_frequency() & ~15u;
  if (chunk) {
    if (staging.size() < chunk)
      staging.resize(chunk);
    unsigned unit = get_unit_size(decoder->get_format());
    for (unsigned queued = source.get_buffers_queued(); queued < MAX_QUEUED; ++queued) {
      unsigned filled = 0;
      while (filled < chunk) {
        unsigned n = decoder->read(staging.data() + filled, chunk - filled);
        if (!n)
          break;
        filled += n;
      }
      if (!filled)
        continue;
      std::unique_ptr<Buffer> buffer(new Buffer);
      buffer->data(decoder->get_format(), staging.data(), filled, decoder->get_frequency());
      // In the list before it is queued, and out again if queueing fails, so
      // that the list and the source's queue never disagree.
      buffers.push_back(Queued{buffer.get(), filled / unit});
      try {
        source.queue_buffer(*buffer);
      } catch (...) {
        buffers.pop_back();
        throw;
      }
      buffer.release();
    }
  }

  // A source that has run dry is started again once the new buffers are on
  // it: started with an empty queue it would stop at once, and the next tick
  // would find the buffers it has not played counted as processed and throw
  // them away, so that the music never came back.
  int state = source.get_state();
  if (state != AL_PLAYING && state != AL_PAUSED)
    source.play();

  if (decoder->eof())
    decoder = nullptr;
}

} // namespace AL
} // namespace Kvt
