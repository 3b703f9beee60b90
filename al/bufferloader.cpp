/*
 * Binds the sound_data keyword to a decode of the statement's bytes, read through an in-memory
 * stream, into the loader's buffer.
 */
#include "al/bufferloader.h"

#include "al/sound.h"
#include "datafile/loaderfunc.h"
#include "io/memory.h"

namespace Kvt {
namespace AL {

Buffer::Loader::Loader(Buffer &b) : buffer(b)
{
  add("sound_data", &Loader::sound_data);
}

void Buffer::Loader::sound_data(const std::string &data)
{
  IO::Memory memory(data.data(), data.size());
  Sound sound;
  sound.load_io(memory);
  buffer.data(sound);
}

} // namespace AL
} // namespace Kvt
