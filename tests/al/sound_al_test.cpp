/*
 * Checks, against a live OpenAL context, that a buffer filled from a decoded Sound and a buffer
 * loaded straight from the file both match oggdec's raw decoding in size, rate, channels and
 * sample width.
 */
#include "al/buffer.h"
#include "al/sound.h"
#include "openal.h"
#include "soundfiles.h"

#include <AL/al.h>

using namespace Kvt::AL;

namespace {

ALint buffer_property(const Buffer &buffer, ALenum property)
{
  // Starts at -1, so a query that sets nothing fails the comparisons instead of passing as a
  // plausible value.
  ALint value = -1;
  alGetBufferi(buffer.get_id(), property, &value);
  return value;
}

} // namespace

class Sound_AL : public OpenALTest {};

TEST_F(Sound_AL, WholeSoundFillsABuffer)
{
  SoundFiles::Ogg ogg = SoundFiles::make_ogg("buffer", 22050, 1, 0.5);
  Sound sound;
  sound.load_file(ogg.file);
  Buffer from_sound;
  from_sound.data(sound);
  Buffer from_file;
  from_file.load_data(ogg.file);
  for (const Buffer *buffer : {&from_sound, &from_file}) {
    EXPECT_EQ(ALint(ogg.raw.size()), buffer_property(*buffer, AL_SIZE));
    EXPECT_EQ(22050, buffer_property(*buffer, AL_FREQUENCY));
    EXPECT_EQ(1, buffer_property(*buffer, AL_CHANNELS));
    EXPECT_EQ(16, buffer_property(*buffer, AL_BITS));
  }
}
