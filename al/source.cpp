#include "al/source.h"

#include "al/alcheck.h"
#include "al/buffer.h"

#include <AL/alext.h>

namespace Kvt {
namespace AL {

namespace {

std::vector<ALuint> buffer_ids(const std::vector<const Buffer *> &buffers)
{
  std::vector<ALuint> ids;
  ids.reserve(buffers.size());
  for (const Buffer *buffer : buffers)
    ids.push_back(buffer->get_id());
  return ids;
}

} // namespace

Source::Source() : id(0)
{
  clear_al_error();
  ALuint name = 0;
  alGenSources(1, &name);
  check_al_error("alGenSources");
  id = name;
}

Source::~Source()
{
  ALuint name = id;
  alDeleteSources(1, &name);
}

int Source::get_state() const
{
  clear_al_error();
  ALint state = AL_INITIAL;
  alGetSourcei(id, AL_SOURCE_STATE, &state);
  check_al_error("alGetSourcei");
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
  clear_al_error();
  alSourcei(id, AL_DIRECT_CHANNELS_SOFT, direct ? AL_TRUE : AL_FALSE);
  check_al_error("alSourcei");
  return true;
}

void Source::set_buffer(const Buffer &buffer)
{
  clear_al_error();
  alSourcei(id, AL_BUFFER, buffer.get_id());
  check_al_error("alSourcei");
}

void Source::clear_buffers()
{
  clear_al_error();
  alSourcei(id, AL_BUFFER, 0);
  check_al_error("alSourcei");
}

void Source::queue_buffer(const Buffer &buffer)
{
  clear_al_error();
  ALuint name = buffer.get_id();
  alSourceQueueBuffers(id, 1, &name);
  check_al_error("alSourceQueueBuffers");
}

void Source::queue_buffer(const std::vector<const Buffer *> &buffers)
{
  std::vector<ALuint> ids = buffer_ids(buffers);
  clear_al_error();
  alSourceQueueBuffers(id, ids.size(), ids.data());
  check_al_error("alSourceQueueBuffers");
}

void Source::unqueue_buffer(const Buffer &buffer)
{
  clear_al_error();
  ALuint name = buffer.get_id();
  alSourceUnqueueBuffers(id, 1, &name);
  check_al_error("alSourceUnqueueBuffers");
}

void Source::unqueue_buffer(const std::vector<const Buffer *> &buffers)
{
  std::vector<ALuint> ids = buffer_ids(buffers);
  clear_al_error();
  alSourceUnqueueBuffers(id, ids.size(), ids.data());
  check_al_error("alSourceUnqueueBuffers");
}

unsigned Source::get_buffers_queued() const
{
  clear_al_error();
  ALint n = 0;
  alGetSourceiv(id, AL_BUFFERS_QUEUED, &n);
  check_al_error("alGetSourceiv");
  return n;
}

unsigned Source::get_buffers_processed() const
{
  clear_al_error();
  ALint n = 0;
  alGetSourceiv(id, AL_BUFFERS_PROCESSED, &n);
  check_al_error("alGetSourceiv");
  return n;
}

unsigned Source::get_sample_offset() const
{
  clear_al_error();
  ALint offset = 0;
  alGetSourcei(id, AL_SAMPLE_OFFSET, &offset);
  check_al_error("alGetSourcei");
  return offset > 0 ? offset : 0;
}

void Source::play()
{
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
