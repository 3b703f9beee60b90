/*
 * Exercises Source and Buffer against the device and context that OpenALTest opens once per suite:
 * state changes, queueing order, the call names in error messages, and offsets read with latency
 * through the AL_SOFT_source_latency and ALC_SOFT_device_clock extensions. The last two tests run
 * outside the fixture, with no context current. Waits go through wait_for, so timing follows real
 * playback.
 */
#include "al/buffer.h"
#include "al/except.h"
#include "al/source.h"
#include "openal.h"
#include "tests/common/messageof.h"

#include "al/private.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

using namespace Kvt::AL;

namespace {

using KvtTest::message_of;

// A short silent clip: 441 stereo sample frames, 10 ms.
void fill(Buffer &buffer, unsigned frames = 441)
{
  // Four bytes per 16-bit stereo frame, so 441 frames are 1764 zero bytes.
  std::vector<char> pcm(frames * 4, 0);
  buffer.data(STEREO16, pcm.data(), pcm.size(), 44100);
}

} // namespace

class Source_AL : public OpenALTest {};

TEST_F(Source_AL, NewSource)
{
  Source source;
  EXPECT_NE(0u, source.get_id());
  EXPECT_EQ(AL_INITIAL, source.get_state());
  EXPECT_EQ(0u, source.get_buffers_queued());
  EXPECT_EQ(0u, source.get_buffers_processed());
}

TEST_F(Source_AL, StateFollowsPlayPauseStopRewind)
{
  Source source;
  Buffer buffer;
  // Five seconds of data, with looping on, keeps the source from ending on its own during the
  // steps.
  fill(buffer, 44100 * 5);
  source.set_buffer(buffer);
  source.set_gain(0.5f);
  source.set_position(1, 2, 3);
  source.set_velocity(0, 0, 0);
  source.set_rolloff_factor(1);
  source.set_looping(true);
  struct Step {
    void (Source::*op)();
    int state;
  } steps[] = {{&Source::play, AL_PLAYING},
               {&Source::pause, AL_PAUSED},
               {&Source::play, AL_PLAYING},
               {&Source::stop, AL_STOPPED},
               {&Source::rewind, AL_INITIAL}};
  for (const Step &step : steps) {
    (source.*step.op)();
    EXPECT_EQ(step.state, source.get_state());
  }
  source.clear_buffers();
  EXPECT_EQ(0u, source.get_buffers_queued());
}

TEST_F(Source_AL, QueuePlayThroughAndUnqueueInOrder)
{
  Source source;
  Buffer a, b, c;
  fill(a);
  fill(b);
  fill(c);
  source.queue_buffer(a);
  source.queue_buffer(std::vector<const Buffer *>{&b, &c});
  EXPECT_EQ(3u, source.get_buffers_queued());
  source.play();
  // Each clip lasts only 10 ms. Once the source reaches STOPPED, the queue has run out and all
  // three buffers count as processed.
  ASSERT_TRUE(wait_for([&] { return source.get_state() == AL_STOPPED; }));
  EXPECT_EQ(3u, source.get_buffers_processed());
  // Buffers come off in the order they went on: one alone, then the other two in a single call.
  source.unqueue_buffer(a);
  source.unqueue_buffer(std::vector<const Buffer *>{&b, &c});
  EXPECT_EQ(0u, source.get_buffers_queued());
}

TEST_F(Source_AL, StopMakesEveryQueuedBufferProcessed)
{
  Source source;
  Buffer a, b;
  fill(a, 44100 * 5);
  fill(b, 44100 * 5);
  // Five-second clips are still playing when stop is called, so the test shows that stop itself,
  // not playback, marks both buffers processed.
  source.queue_buffer(std::vector<const Buffer *>{&a, &b});
  source.play();
  EXPECT_EQ(AL_PLAYING, source.get_state());
  source.stop();
  EXPECT_EQ(2u, source.get_buffers_queued());
  EXPECT_EQ(source.get_buffers_queued(), source.get_buffers_processed());
}

TEST_F(Source_AL, FailuresNameTheCall)
{
  Source source;
  Buffer mono, stereo;
  std::vector<char> pcm(400, 0);
  mono.data(MONO16, pcm.data(), pcm.size(), 22050);
  fill(stereo);
  std::string prefix;

  // A buffer still playing can't come off the queue.
  source.queue_buffer(stereo);
  // Comparing find with 0 requires the call name to open the message, not just appear in it.
  EXPECT_EQ(0u, message_of<al_error>([&] { source.unqueue_buffer(stereo); }).find("alSourceUnqueueBuffers: "));
  // One queue holds one format.
  EXPECT_EQ(0u, message_of<al_error>([&] { source.queue_buffer(mono); }).find("alSourceQueueBuffers: "));
  // The mono buffer was refused, so only the stereo one is queued.
  EXPECT_EQ(1u, source.get_buffers_queued());
  // An unknown format, and data that is not whole sample frames.
  EXPECT_EQ(0u, message_of<al_error>([&] { mono.data(static_cast<Format>(0x1104), pcm.data(), 4, 22050); })
                    .find("alBufferData: "));
  EXPECT_EQ(0u, message_of<al_error>([&] { stereo.data(STEREO16, pcm.data(), 3, 22050); }).find("alBufferData: "));
}

// The offset read with the latency is the offset that the plain query
// reads at that instant, and the latency is what the device itself reports
// through ALC_SOFT_device_clock, asked on its own.
TEST_F(Source_AL, OffsetWithTheDevicesLatency)
{
  ASSERT_TRUE(alIsExtensionPresent("AL_SOFT_source_latency"));
  // The raw ALCdevice comes from the private header, so the device can be queried directly, apart
  // from Source.
  ALCdevice *handle = device->get_private().device;
  ASSERT_TRUE(alcIsExtensionPresent(handle, "ALC_SOFT_device_clock"));
  auto get_integer64 = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(handle, "alcGetInteger64vSOFT"));
  ALCint64SOFT device_latency = -1;
  get_integer64(handle, ALC_DEVICE_LATENCY_SOFT, 1, &device_latency);

  Source source;
  Buffer buffer;
  fill(buffer, 44100 * 5);
  source.set_buffer(buffer);
  // Sentinel values show whether the call writes its outputs; before play, the offset must come
  // back 0.
  unsigned offset = 99;
  std::int64_t latency = -1;
  EXPECT_TRUE(source.get_sample_offset_latency(offset, latency));
  EXPECT_EQ(0u, offset) << "not yet playing";
  source.play();
  // Past 4410 frames, a tenth of a second, the offset is moving, so the bracketing below is
  // meaningful.
  ASSERT_TRUE(wait_for([&] { return source.get_sample_offset() > 4410; }));
  const unsigned before = source.get_sample_offset();
  EXPECT_TRUE(source.get_sample_offset_latency(offset, latency));
  const unsigned after = source.get_sample_offset();
  // Two plain reads on either side allow for the mixer advancing between the calls.
  EXPECT_LE(before, offset);
  EXPECT_LE(offset, after);
  EXPECT_EQ(device_latency, latency);
  EXPECT_GE(latency, 0);
  EXPECT_LT(latency, 1000000000);
}

TEST(Device, NamedDeviceThatDoesNotExist)
{
  try {
    Kvt::AL::Device device("no such device here");
    FAIL();
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Couldn't get OpenAL device", e.what());
  }
}

TEST(Source, WithoutAContextIsAnError)
{
  // No context is current outside the fixture's tests.
  EXPECT_EQ(0u, message_of<al_error>([] { Source source; }).find("alGenSources: ")) << message_of<al_error>([] { Source source; });
  EXPECT_EQ(0u, message_of<al_error>([] { Buffer buffer; }).find("alGenBuffers: "));
}
