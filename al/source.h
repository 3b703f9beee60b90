#ifndef KVT_AL_SOURCE_H
#define KVT_AL_SOURCE_H

#include "core/noncopyable.h"

#include <cstdint>
#include <vector>

namespace Kvt {
namespace AL {

class Buffer;

// An OpenAL source (a playing voice) in the current context.
//
// Filling the queue, emptying it and the state queries are checked: their
// failures throw al_error naming the OpenAL call.
class Source : private NonCopyable {
public:
  Source();
  ~Source();

  // AL_INITIAL 0x1011, AL_PLAYING 0x1012, AL_PAUSED 0x1013, AL_STOPPED 0x1014.
  int get_state() const;
  void set_position(float x, float y, float z);
  void set_velocity(float x, float y, float z);
  void set_looping(bool looping);
  void set_gain(float gain);
  void set_rolloff_factor(float factor);
  // Each channel of a multi-channel buffer goes to the output channel of the
  // same name, unpanned, where OpenAL has the AL_SOFT_direct_channels
  // extension; without it nothing changes. True when it applied.
  bool set_direct_channels(bool direct);
  void set_buffer(const Buffer &buffer);
  // Detaches every buffer, queued or set.
  void clear_buffers();
  void queue_buffer(const Buffer &buffer);
  void queue_buffer(const std::vector<const Buffer *> &buffers);
  // Buffers come off the head of the queue: pass the oldest ones, in order.
  void unqueue_buffer(const Buffer &buffer);
  void unqueue_buffer(const std::vector<const Buffer *> &buffers);
  unsigned get_buffers_queued() const;
  unsigned get_buffers_processed() const;
  // The sample frame being played, counted from the start of the first
  // buffer still in the queue (played ones that are not yet unqueued
  // included); 0 unless playing or paused.
  unsigned get_sample_offset() const;
  // The same offset together with the device's output latency: how long
  // until the sample at the offset is heard (nanoseconds), read at one
  // instant, where OpenAL has the AL_SOFT_source_latency extension. False
  // without it: then the offset is get_sample_offset's and the latency 0.
  bool get_sample_offset_latency(unsigned &offset, std::int64_t &latency) const;
  void play();
  void pause();
  void stop();
  void rewind();

  unsigned get_id() const { return id; }

private:
  unsigned id;
  // alGetSourcei64vSOFT of the context the source was made in; null
  // without the extension.
  void (*get_i64v)(unsigned, int, std::int64_t *);
};

} // namespace AL
} // namespace Kvt

#endif
