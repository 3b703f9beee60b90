/*
 * Wraps one OpenAL source name: the constructor generates it, the destructor deletes it, and every
 * method passes it to the matching OpenAL call. Queue, buffer and state calls go through
 * checked_al_call, while the position, gain and playback controls call OpenAL directly and go
 * unchecked. The 64-bit offset-and-latency query is looked up once at construction, so
 * get_sample_offset_latency can fall back to the plain offset when it is absent.
 */
#include "al/source.h"

#include "al/alcheck.h"
#include "al/buffer.h"

#include <AL/alext.h>

namespace Kvt {
namespace AL {

namespace {

// Collects the buffers' OpenAL names in the same order, for the calls that take an array.
std::vector<ALuint> buffer_ids(const std::vector<const Buffer *> &buffers)
{
  std::vector<ALuint> ids;
  ids.reserve(buffers.size());
  for (const Buffer *buffer : buffers)
    ids.push_back(buffer->get_id());
  return ids;
}

} // namespace

Source::Source() : id(0), get_i64v(nullptr)
{
  ALuint name = 0;
  // Goes through a local ALuint because the member is declared as a plain unsigned.
  checked_al_call("alGenSources", alGenSources, 1, &name);
  id = name;
  if (alIsExtensionPresent("AL_SOFT_source_latency")) {
    static_assert(sizeof(ALint64SOFT) == sizeof(std::int64_t), "64-bit AL integers");
    // Kept under a plain signature with standard integer types and cast back to the OpenAL pointer
    // type just before the call.
    get_i64v = reinterpret_cast<void (*)(unsigned, int, std::int64_t *)>(alGetProcAddress("alGetSourcei64vSOFT"));
  }
}

Source::~Source()
{
  ALuint name = id;
  // Unchecked, so destroying a source never throws.
  alDeleteSources(1, &name);
}

int Source::get_state() const
{
  ALint state = AL_INITIAL;
  checked_al_call("alGetSourcei", alGetSourcei, id, AL_SOURCE_STATE, &state);
  return state;
}

void Source::set_position(float x, float y, float z)
{
  alSource3f(id, AL_POSITION, x, y, z);
}

void Source::set_velocity(float x, float y, float z)
{
  alSource3f(id, AL_VELOCITY, x, y, z);
}

void Source::set_looping(bool looping)
{
  alSourcei(id, AL_LOOPING, looping ? 1 : 0);
}

void Source::set_gain(float gain)
{
  alSourcef(id, AL_GAIN, gain);
}

void Source::set_rolloff_factor(float factor)
{
  alSourcef(id, AL_ROLLOFF_FACTOR, factor);
}

bool Source::set_direct_channels(bool direct)
{
  if (!alIsExtensionPresent("AL_SOFT_direct_channels"))
    return false;
  // Set only after the extension test, since the parameter is an extension's and is unknown
  // without it.
  checked_al_call("alSourcei", alSourcei, id, AL_DIRECT_CHANNELS_SOFT, direct ? AL_TRUE : AL_FALSE);
  return true;
}

void Source::set_buffer(const Buffer &buffer)
{
  checked_al_call("alSourcei", alSourcei, id, AL_BUFFER, buffer.get_id());
}

void Source::clear_buffers()
{
  // Name 0 is OpenAL's null buffer.
  checked_al_call("alSourcei", alSourcei, id, AL_BUFFER, 0);
}

void Source::queue_buffer(const Buffer &buffer)
{
  ALuint name = buffer.get_id();
  checked_al_call("alSourceQueueBuffers", alSourceQueueBuffers, id, 1, &name);
}

void Source::queue_buffer(const std::vector<const Buffer *> &buffers)
{
  std::vector<ALuint> ids = buffer_ids(buffers);
  // The whole batch goes in one call, queued in the vector's order.
  checked_al_call("alSourceQueueBuffers", alSourceQueueBuffers, id, ids.size(), ids.data());
}

void Source::unqueue_buffer(const Buffer &buffer)
{
  ALuint name = buffer.get_id();
  checked_al_call("alSourceUnqueueBuffers", alSourceUnqueueBuffers, id, 1, &name);
}

void Source::unqueue_buffer(const std::vector<const Buffer *> &buffers)
{
  std::vector<ALuint> ids = buffer_ids(buffers);
  checked_al_call("alSourceUnqueueBuffers", alSourceUnqueueBuffers, id, ids.size(), ids.data());
}

unsigned Source::get_buffers_queued() const
{
  ALint n = 0;
  // Counts every buffer on the queue, played ones not yet unqueued included.
  checked_al_call("alGetSourceiv", alGetSourceiv, id, AL_BUFFERS_QUEUED, &n);
  return n;
}

unsigned Source::get_buffers_processed() const
{
  ALint n = 0;
  // Processed buffers are the ones played through and ready to be unqueued.
  checked_al_call("alGetSourceiv", alGetSourceiv, id, AL_BUFFERS_PROCESSED, &n);
  return n;
}

unsigned Source::get_sample_offset() const
{
  ALint offset = 0;
  checked_al_call("alGetSourcei", alGetSourcei, id, AL_SAMPLE_OFFSET, &offset);
  // A negative offset is clamped to 0 before the unsigned return.
  return offset > 0 ? offset : 0;
}

bool Source::get_sample_offset_latency(unsigned &offset, std::int64_t &latency) const
{
  latency = 0;
  // Without the extension the offset still comes from the ordinary query, so the caller always
  // gets a position.
  if (!get_i64v) {
    offset = get_sample_offset();
    return false;
  }
  // The offset in 32.32 fixed point, then the latency in nanoseconds.
  ALint64SOFT values[2] = {0, 0};
  auto query = reinterpret_cast<LPALGETSOURCEI64VSOFT>(get_i64v);
  checked_al_call("alGetSourcei64vSOFT", query, id, AL_SAMPLE_OFFSET_LATENCY_SOFT, values);
  // The high 32 bits are the whole frame: 0x0000000580000000, which is 5.5 frames, gives 5; a
  // negative value gives 0.
  offset = values[0] > 0 ? static_cast<unsigned>(values[0] >> 32) : 0;
  latency = values[1] > 0 ? values[1] : 0;
  return true;
}

void Source::play()
{
  // Like the setters above, unchecked: nothing is reported from here.
  alSourcePlay(id);
}

void Source::pause()
{
  alSourcePause(id);
}

void Source::stop()
{
  alSourceStop(id);
}

void Source::rewind()
{
  alSourceRewind(id);
}

} // namespace AL
} // namespace Kvt
