#include "al/buffer.h"

#include "al/alcheck.h"
#include "al/sound.h"

namespace Kvt {
namespace AL {

Buffer::Buffer() : id(0)
{
  clear_al_error();
  ALuint name = 0;
  alGenBuffers(1, &name);
  check_al_error("alGenBuffers");
  id = name;
}

Buffer::~Buffer()
{
  ALuint name = id;
  alDeleteBuffers(1, &name);
}

void Buffer::data(Format format, const void *data, unsigned size, unsigned frequency)
{
  clear_al_error();
  alBufferData(id, format, data, size, frequency);
  check_al_error("alBufferData");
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
