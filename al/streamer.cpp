#include "al/streamer.h"

#include "al/buffer.h"
#include "al/sounddecoder.h"
#include "al/source.h"

#include <AL/al.h>

#include <memory>

namespace Kvt {
namespace AL {

Streamer::Streamer(Source &s) : source(s), decoder(nullptr) {}

Streamer::~Streamer()
{
  source.stop();
  try {
    source.clear_buffers();
  } catch (...) {
    // Deleting the buffers below is all that is left to do.
  }
  for (Buffer *buffer : buffers)
    delete buffer;
  buffers.clear();
}

void Streamer::play(SoundDecoder &d)
{
  decoder = &d;
  tick();
  source.play();
}

void Streamer::stop()
{
  decoder = nullptr;
  source.stop();
}

void Streamer::tick()
{
  for (unsigned n = source.get_buffers_processed(); n && !buffers.empty(); --n) {
    Buffer *buffer = buffers.front();
    source.unqueue_buffer(*buffer);
    buffers.pop_front();
    delete buffer;
  }

  if (!decoder)
    return;

  unsigned chunk = decoder->get_frequency() & ~15u;
  if (chunk) {
    if (staging.size() < chunk)
      staging.resize(chunk);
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
      buffers.push_back(buffer.get());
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
