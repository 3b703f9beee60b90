#include "al/except.h"
#include "al/sounddecoder.h"
#include "al/source.h"
#include "al/streamer.h"
#include "io/memory.h"
#include "openal.h"
#include "soundfiles.h"

#include <AL/al.h>

#include <cstring>
#include <memory>
#include <stdexcept>

using namespace Kvt;
using namespace Kvt::AL;

namespace {

// A decoder that hands out a counter pattern, without end or up to a limit,
// and can be told to fail.
class TestDecoder : public SoundDecoder {
public:
  TestDecoder(unsigned freq, Format fmt, unsigned limit = ~0u, unsigned piece = ~0u)
      : limit(limit), piece(piece)
  {
    frequency = freq;
    format = fmt;
  }

  void seek(unsigned p) override { position = p; }
  unsigned read(char *buffer, unsigned size) override
  {
    ++reads;
    if (fail)
      throw std::runtime_error("decoder broke");
    unsigned n = std::min({size, limit - position, piece});
    for (unsigned i = 0; i < n; ++i)
      buffer[i] = char(position + i);
    position += n;
    if (!n)
      eof_flag = true;
    return n;
  }

  unsigned limit, piece;
  unsigned position = 0;
  unsigned reads = 0;
  bool fail = false;
};

} // namespace

class Streamer_AL : public OpenALTest {};

TEST_F(Streamer_AL, KeepsFourBuffersQueued)
{
  Source source;
  TestDecoder decoder(44100, STEREO16, ~0u, 1000);
  Streamer streamer(source);
  streamer.play(decoder);
  EXPECT_TRUE(streamer.is_streaming());
  EXPECT_EQ(AL_PLAYING, source.get_state());
  EXPECT_EQ(4u, source.get_buffers_queued());
  // Chunks are the frequency with its four low bits cleared, in bytes,
  // filled from as many reads as it takes.
  EXPECT_EQ(4u * 44096, decoder.position);

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(wait_for([&] { return source.get_buffers_processed() >= 2; }));
    unsigned before = decoder.position;
    unsigned processed = source.get_buffers_processed();
    streamer.tick();
    EXPECT_EQ(4u, source.get_buffers_queued());
    // One more chunk may finish playing while the tick runs.
    EXPECT_LE(source.get_buffers_processed(), 1u);
    EXPECT_GE(decoder.position, before + processed * 44096);
    EXPECT_LE(decoder.position, before + (processed + 1) * 44096);
    EXPECT_EQ(0u, (decoder.position - before) % 44096);
  }
  EXPECT_EQ(AL_PLAYING, source.get_state());
}

TEST_F(Streamer_AL, LowFrequencyQueuesNothingButPlays)
{
  Source source;
  TestDecoder decoder(15, MONO16);
  Streamer streamer(source);
  streamer.play(decoder);
  EXPECT_EQ(0u, decoder.reads);
  EXPECT_EQ(0u, source.get_buffers_queued());
  EXPECT_TRUE(streamer.is_streaming());
  // A source with nothing to play stops at once.
  EXPECT_NE(AL_INITIAL, source.get_state());
}

TEST_F(Streamer_AL, ShortFinalChunkThenIdle)
{
  Source source;
  // One and a half chunks of mono 16-bit at 16000 Hz.
  TestDecoder decoder(16000, MONO16, 24000);
  Streamer streamer(source);
  streamer.play(decoder);
  EXPECT_FALSE(streamer.is_streaming());
  ASSERT_EQ(2u, source.get_buffers_queued());
  EXPECT_TRUE(decoder.eof());
  // The slots after the end got no buffer, though each asked again.
  EXPECT_GE(decoder.reads, 4u);

  // Played to the end, the buffers are removed and the source is not
  // restarted.
  ASSERT_TRUE(wait_for([&] { return source.get_state() == AL_STOPPED; }));
  unsigned reads = decoder.reads;
  streamer.tick();
  EXPECT_EQ(0u, source.get_buffers_queued());
  EXPECT_EQ(AL_STOPPED, source.get_state());
  EXPECT_EQ(reads, decoder.reads);
}

// Frames that come too late let the source play out every buffer and stop.
// The next tick starts it again with new ones, and it goes on playing them:
// the data is not thrown away unplayed, tick after tick.
TEST_F(Streamer_AL, ASourceThatRanDryPlaysAgain)
{
  Source source;
  TestDecoder decoder(44100, STEREO16);
  Streamer streamer(source);
  streamer.play(decoder);
  ASSERT_TRUE(wait_for([&] { return source.get_state() == AL_STOPPED; }));
  streamer.tick();
  EXPECT_EQ(AL_PLAYING, source.get_state());
  EXPECT_EQ(4u, source.get_buffers_queued());
  const unsigned position = decoder.position;
  streamer.tick();
  EXPECT_EQ(AL_PLAYING, source.get_state());
  // Nothing was played out in between: nothing new was read.
  EXPECT_EQ(position, decoder.position);
  EXPECT_EQ(4u, source.get_buffers_queued());
}

TEST_F(Streamer_AL, StopEmptiesTheQueueOnTheNextTick)
{
  Source source;
  TestDecoder decoder(44100, STEREO16);
  Streamer streamer(source);
  streamer.play(decoder);
  streamer.stop();
  EXPECT_FALSE(streamer.is_streaming());
  EXPECT_EQ(AL_STOPPED, source.get_state());
  streamer.tick();
  EXPECT_EQ(0u, source.get_buffers_queued());
  EXPECT_EQ(AL_STOPPED, source.get_state());
}

TEST_F(Streamer_AL, SecondDecoderFollowsTheFirst)
{
  Source source;
  TestDecoder first(44100, STEREO16), second(44100, STEREO16);
  Streamer streamer(source);
  streamer.play(first);
  streamer.play(second);
  // The queue was full: the first decoder's chunks play first, and the
  // playing source goes on.
  EXPECT_EQ(0u, second.reads);
  EXPECT_EQ(AL_PLAYING, source.get_state());
  ASSERT_TRUE(wait_for([&] { return source.get_buffers_processed() >= 1; }));
  streamer.tick();
  EXPECT_GT(second.position, 0u);
  EXPECT_EQ(4u * 44096, first.position);
  EXPECT_EQ(4u, source.get_buffers_queued());
}

TEST_F(Streamer_AL, DecoderFailureKeepsQueueAndListInStep)
{
  Source source;
  TestDecoder decoder(44100, STEREO16);
  {
    Streamer streamer(source);
    streamer.play(decoder);
    ASSERT_TRUE(wait_for([&] { return source.get_buffers_processed() >= 1; }));
    decoder.fail = true;
    EXPECT_THROW(streamer.tick(), std::runtime_error);
    unsigned queued = source.get_buffers_queued();
    EXPECT_LT(queued, 4u);
    decoder.fail = false;
    streamer.tick();
    EXPECT_EQ(4u, source.get_buffers_queued());
  }
  // Destruction stops the source and takes every buffer off it.
  EXPECT_EQ(AL_STOPPED, source.get_state());
  EXPECT_EQ(0u, source.get_buffers_queued());
}

TEST_F(Streamer_AL, RealDecodersGoIdleAtTheirEnd)
{
  SoundFiles::Ogg ogg = SoundFiles::make_ogg("short", 44100, 2, 0.6);
  SoundFiles::Mp3 mp3 = SoundFiles::make_mp3("short", 44100, 2, 0.6);
  for (const std::string &file : {ogg.file, mp3.file}) {
    SCOPED_TRACE(file);
    Source source;
    std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_file(file));
    Streamer streamer(source);
    streamer.play(*decoder);
    // 0.6 s, plus the MP3's delay and padding, fits in four chunks.
    EXPECT_FALSE(streamer.is_streaming());
    EXPECT_TRUE(decoder->eof());
    unsigned queued = source.get_buffers_queued();
    EXPECT_GE(queued, 3u);
    EXPECT_LE(queued, 4u);
    ASSERT_TRUE(wait_for([&] {
      streamer.tick();
      return source.get_buffers_queued() == 0;
    }));
    EXPECT_EQ(AL_STOPPED, source.get_state());
  }
}
