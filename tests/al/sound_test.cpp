#include "al/except.h"
#include "al/sound.h"
#include "al/sounddecoder.h"
#include "io/memory.h"
#include "soundfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Kvt;
using namespace Kvt::AL;

TEST(Sound, NewSoundIsEmpty)
{
  Sound sound;
  EXPECT_EQ(MONO8, sound.get_format());
  EXPECT_EQ(0u, sound.get_frequency());
  EXPECT_EQ(0u, sound.get_size());
  EXPECT_EQ(nullptr, sound.get_data());
}

TEST(Sound, LoadsWholeFilesAndReplacesThem)
{
  SoundFiles::Ogg mono = SoundFiles::make_ogg("whole_mono", 22050, 1, 0.7);
  SoundFiles::Ogg stereo = SoundFiles::make_ogg("whole_stereo", 44100, 2, 0.3);
  Sound sound;
  sound.load_file(mono.file);
  EXPECT_EQ(MONO16, sound.get_format());
  EXPECT_EQ(22050u, sound.get_frequency());
  ASSERT_EQ(2u * 15435, sound.get_size());
  EXPECT_EQ(0, std::memcmp(mono.raw.data(), sound.get_data(), sound.get_size()));

  std::string data = SoundFiles::read_file(stereo.file);
  IO::Memory memory(data.data(), data.size());
  sound.load_io(memory);
  EXPECT_EQ(STEREO16, sound.get_format());
  EXPECT_EQ(44100u, sound.get_frequency());
  ASSERT_EQ(stereo.raw.size(), sound.get_size());
  EXPECT_EQ(0, std::memcmp(stereo.raw.data(), sound.get_data(), sound.get_size()));

  // A file no decoder takes leaves the sound as it was.
  std::string junk = SoundFiles::path("junk.wav");
  SoundFiles::write_file(junk, "RIFF\x24\x08\x00\x00WAVE");
  EXPECT_THROW(sound.load_file(junk), unsupported_sound);
  EXPECT_EQ(STEREO16, sound.get_format());
  EXPECT_EQ(stereo.raw.size(), sound.get_size());
  EXPECT_EQ(0, std::memcmp(stereo.raw.data(), sound.get_data(), sound.get_size()));
}

TEST(Sound, Mp3IsReadToItsEnd)
{
  SoundFiles::Mp3 mp3 = SoundFiles::make_mp3("whole", 44100, 2, 0.5);
  std::string data = SoundFiles::read_file(mp3.file);
  Sound sound;
  sound.load_file(mp3.file);
  EXPECT_EQ(STEREO16, sound.get_format());
  // As long as what was encoded: lame's own decoding is.
  EXPECT_EQ(22050u * 4, sound.get_size());
  EXPECT_EQ(mp3.raw.size(), sound.get_size());
  EXPECT_GT(SoundFiles::mp3_frame_count(data) * 1152u * 4, sound.get_size());
}

TEST(Sound, ChainedOggStopsAtTheFirstStream)
{
  // Links of a chain need serial numbers of their own.
  SoundFiles::Ogg a = SoundFiles::make_ogg("chain_a", 22050, 1, 0.2, "-s 1001");
  SoundFiles::Ogg b = SoundFiles::make_ogg("chain_b", 22050, 1, 0.4, "-s 2002");
  std::string chained = SoundFiles::read_file(a.file) + SoundFiles::read_file(b.file);
  IO::Memory memory(chained.data(), chained.size());
  // The decoder still holds data when the first stream's length is reached;
  // the load ends there instead of asking it for nothing.
  Sound sound;
  sound.load_io(memory);
  EXPECT_EQ(a.raw.size(), sound.get_size());
  EXPECT_EQ(MONO16, sound.get_format());
}
