/*
 * Owns one OpenAL buffer name for its lifetime; raw bytes, a Sound and a file all fill it through
 * one checked alBufferData call.
 */
#include "al/buffer.h"

#include "al/alcheck.h"
#include "al/sound.h"

namespace Kvt {
namespace AL {

Buffer::Buffer() : id(0)
{
  ALuint name = 0;
  // A failure throws here, so no destructor later deletes a name that was never made.
  checked_al_call("alGenBuffers", alGenBuffers, 1, &name);
  id = name;
}

Buffer::~Buffer()
{
  ALuint name = id;
  alDeleteBuffers(1, &name);
}

void Buffer::data(Format format, const void *data, unsigned size, unsigned frequency)
{
  checked_al_call("alBufferData", alBufferData, id, format, data, size, frequency);
}

void Buffer::data(const Sound &sound)
{
  data(sound.get_format(), sound.get_data(), sound.get_size(), sound.get_frequency());
}

void Buffer::load_data(const std::string &filename)
{
  Sound sound;
  sound.load_file(filename);
  data(sound);
}

} // namespace AL
} // namespace Kvt
