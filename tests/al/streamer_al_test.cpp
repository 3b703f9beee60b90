#include "al/except.h"
#include "al/sounddecoder.h"
#include "al/source.h"
#include "al/streamer.h"
#include "io/memory.h"
#include "openal.h"
#include "soundfiles.h"

#include <AL/al.h>

#include <atomic>
#include <cstdint>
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
    if (fail) {
      ++failures;
      throw std::runtime_error("decoder broke");
    }
    unsigned at = position;
    unsigned n = std::min({size, limit - at, piece});
    for (unsigned i = 0; i < n; ++i)
      buffer[i] = char(at + i);
    position = at + n;
    if (!n)
      eof_flag = true;
    return n;
  }

  unsigned limit, piece;
  // Atomic: a streamer's refill thread reads while the test looks.
  std::atomic<unsigned> position{0};
  std::atomic<unsigned> reads{0};
  std::atomic<unsigned> failures{0};
  std::atomic<bool> fail{false};
};

// Sample frames of a chunk of 44100 Hz 16-bit stereo: 44096 bytes.
const unsigned CHUNK_FRAMES = 11024;

std::uint64_t position_of(const Streamer &streamer)
{
  std::uint64_t frames = 0;
  streamer.get_position(frames);
  return frames;
}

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
  EXPECT_EQ(4u * 44096, decoder.position.load());

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(wait_for([&] { return source.get_buffers_processed() >= 2; }));
    unsigned before = decoder.position;
    unsigned processed = source.get_buffers_processed();
    streamer.tick();
    EXPECT_EQ(4u, source.get_buffers_queued());
    // One more chunk may finish playing while the tick runs.
    EXPECT_LE(source.get_buffers_processed(), 1u);
    EXPECT_GE(decoder.position.load(), before + processed * 44096);
    EXPECT_LE(decoder.position.load(), before + (processed + 1) * 44096);
    EXPECT_EQ(0u, (decoder.position.load() - before) % 44096);
  }
  EXPECT_EQ(AL_PLAYING, source.get_state());
}

TEST_F(Streamer_AL, LowFrequencyQueuesNothingButPlays)
{
  Source source;
  TestDecoder decoder(15, MONO16);
  Streamer streamer(source);
  streamer.play(decoder);
  EXPECT_EQ(0u, decoder.reads.load());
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
  EXPECT_GE(decoder.reads.load(), 4u);

  // Played to the end, the buffers are removed and the source is not
  // restarted.
  ASSERT_TRUE(wait_for([&] { return source.get_state() == AL_STOPPED; }));
  unsigned reads = decoder.reads;
  streamer.tick();
  EXPECT_EQ(0u, source.get_buffers_queued());
  EXPECT_EQ(AL_STOPPED, source.get_state());
  EXPECT_EQ(reads, decoder.reads.load());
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
  EXPECT_EQ(position, decoder.position.load());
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
  EXPECT_EQ(0u, second.reads.load());
  EXPECT_EQ(AL_PLAYING, source.get_state());
  ASSERT_TRUE(wait_for([&] { return source.get_buffers_processed() >= 1; }));
  streamer.tick();
  EXPECT_GT(second.position.load(), 0u);
  EXPECT_EQ(4u * 44096, first.position.load());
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

// The position counts the buffers played out and the source's offset into
// the rest, from where the decoder stood at play.
TEST_F(Streamer_AL, PositionFollowsThePlaying)
{
  Source source;
  TestDecoder decoder(44100, STEREO16);
  Streamer streamer(source);
  std::uint64_t frames = 99;
  EXPECT_FALSE(streamer.get_position(frames)) << "before any play";
  EXPECT_EQ(frames, 0u);
  streamer.play(decoder);
  EXPECT_TRUE(streamer.get_position(frames));
  EXPECT_LE(frames, 4u * CHUNK_FRAMES);

  // Never backwards, across ticks that unqueue what was played.
  std::uint64_t last = 0;
  ASSERT_TRUE(wait_for([&] {
    std::uint64_t now = position_of(streamer);
    EXPECT_GE(now, last);
    last = now;
    streamer.tick();
    now = position_of(streamer);
    EXPECT_GE(now, last);
    last = now;
    return now > 5 * CHUNK_FRAMES;
  }));
  // Never ahead of what was queued.
  EXPECT_LE(position_of(streamer), decoder.position.load() / 4);
  // With the latency, at the position between two plain readings; the
  // latency the source's own.
  std::int64_t latency = -1, source_latency = -1;
  unsigned offset = 0;
  const std::uint64_t before = position_of(streamer);
  EXPECT_TRUE(streamer.get_position(frames, latency));
  EXPECT_LE(before, frames);
  EXPECT_LE(frames, position_of(streamer));
  source.get_sample_offset_latency(offset, source_latency);
  EXPECT_EQ(source_latency, latency);

  streamer.stop();
  EXPECT_FALSE(streamer.get_position(frames)) << "after stop";
}

// A source that ran dry has played all it had: its position holds there,
// the sound still counted as going on, until a tick feeds it again.
TEST_F(Streamer_AL, PositionOfASourceThatRanDry)
{
  Source source;
  TestDecoder decoder(44100, STEREO16);
  Streamer streamer(source);
  streamer.play(decoder);
  ASSERT_TRUE(wait_for([&] { return source.get_state() == AL_STOPPED; }));
  std::uint64_t frames = 0;
  EXPECT_TRUE(streamer.get_position(frames));
  EXPECT_EQ(frames, 4u * CHUNK_FRAMES);
  streamer.tick();
  EXPECT_TRUE(streamer.get_position(frames));
  EXPECT_GE(frames, 4u * CHUNK_FRAMES);
  EXPECT_LT(frames, 8u * CHUNK_FRAMES);
}

// Played out to its end, the sound is over and its position is its length.
TEST_F(Streamer_AL, PositionAtTheEnd)
{
  Source source;
  // One and a half chunks of mono 16-bit at 16000 Hz: 12000 sample frames.
  TestDecoder decoder(16000, MONO16, 24000);
  Streamer streamer(source);
  streamer.play(decoder);
  std::uint64_t frames = 0;
  EXPECT_TRUE(streamer.get_position(frames)) << "its buffers still play";
  ASSERT_TRUE(wait_for([&] { return source.get_state() == AL_STOPPED; }));
  EXPECT_FALSE(streamer.get_position(frames));
  EXPECT_EQ(frames, 12000u);
  streamer.tick();
  EXPECT_FALSE(streamer.get_position(frames));
  EXPECT_EQ(frames, 12000u) << "also once its buffers are gone";
}

// A second decoder's sound begins after the first one's queued buffers.
TEST_F(Streamer_AL, PositionOfASecondDecoder)
{
  Source source;
  TestDecoder first(44100, STEREO16), second(44100, STEREO16);
  Streamer streamer(source);
  streamer.play(first);
  streamer.play(second);
  // A second of the first decoder's sound is still ahead.
  EXPECT_EQ(position_of(streamer), 0u);
  ASSERT_TRUE(wait_for([&] {
    streamer.tick();
    return position_of(streamer) > 0;
  }));
  EXPECT_GT(second.position.load(), 0u);
  EXPECT_EQ(4u * 44096, first.position.load());
}

// With the refill thread, the source goes on past its four buffers though
// the caller never ticks.
TEST_F(Streamer_AL, RefillsInTheBackground)
{
  Source source;
  TestDecoder decoder(44100, STEREO16);
  Streamer streamer(source);
  streamer.refill_in_background();
  streamer.refill_in_background();
  streamer.play(decoder);
  ASSERT_TRUE(wait_for([&] { return position_of(streamer) > 6 * CHUNK_FRAMES; }));
  EXPECT_EQ(AL_PLAYING, source.get_state());
  EXPECT_GE(decoder.position.load(), 7u * 44096);
}

// An error of the refill thread ends its ticking and comes out of the
// caller's next tick, once; the caller's ticks then go on.
TEST_F(Streamer_AL, RefillThreadErrorComesOutOfTheNextTick)
{
  Source source;
  TestDecoder decoder(44100, STEREO16);
  Streamer streamer(source);
  streamer.play(decoder);
  decoder.fail = true;
  streamer.refill_in_background();
  // The thread reads as soon as a buffer has been played out.
  ASSERT_TRUE(wait_for([&] { return decoder.failures > 0; }));
  decoder.fail = false;
  EXPECT_THROW(streamer.tick(), std::runtime_error);
  EXPECT_NO_THROW(streamer.tick());
  EXPECT_EQ(4u, source.get_buffers_queued());
  EXPECT_EQ(1u, decoder.failures.load());
}
