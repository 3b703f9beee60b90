#include "al/mp3decoder.h"

#include "al/except.h"

#include <mad.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Kvt {
namespace AL {

struct Mp3Decoder::Private {
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;

  Private()
  {
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
  }

  ~Private()
  {
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
  }
};

namespace {

unsigned samples_per_frame(const mad_header &header)
{
  if (header.layer == MAD_LAYER_I)
    return 384;
  if (header.layer == MAD_LAYER_III && (header.flags & MAD_FLAG_LSF_EXT))
    return 576;
  return 1152;
}

// Layer III frames may take up to 511 bytes of their data from the data
// parts of the frames before them; the headers, check words and side
// information in between (up to 38 bytes a frame) don't count. Small frames
// (a VBR stream's silence) hold little data each, so the reservoir can reach
// back several frames.
const IO::SeekOffset RESERVOIR = 511;
const IO::SeekOffset FRAME_OVERHEAD = 38;
// Frame offsets remembered while seeking; even the smallest Layer III frames
// (72 bytes, 51 of them data) need fewer than this to cover the reservoir.
const unsigned SEEK_HISTORY = 64;

// The length of an ID3v2 tag at the stream's current position, 0 if none.
IO::SeekOffset id3v2_length(IO::Seekable &stream)
{
  unsigned char head[10];
  unsigned got = 0;
  while (got < sizeof(head)) {
    unsigned n = stream.read(reinterpret_cast<char *>(head) + got, sizeof(head) - got);
    if (!n)
      break;
    got += n;
  }
  if (got < sizeof(head) || std::memcmp(head, "ID3", 3) || head[3] == 0xFF || head[4] == 0xFF)
    return 0;
  IO::SeekOffset length = 0;
  for (unsigned i = 6; i < 10; ++i) {
    if (head[i] & 0x80)
      return 0;
    length = (length << 7) | head[i];
  }
  // A footer repeats the header after the tag.
  return 10 + length + ((head[5] & 0x10) ? 10 : 0);
}

std::uint32_t big_endian32(const unsigned char *p)
{
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// What a tag frame says about the stream.
struct TagFrame {
  bool has_frames = false;
  std::uint32_t frames = 0;
  bool has_bytes = false;
  std::uint32_t bytes = 0;
  // LAME's extension: the encoder's silence in front of and behind the
  // music, in samples.
  bool has_gap = false;
  unsigned delay = 0;
  unsigned padding = 0;
};

// Reads the tag in a Layer III frame of the given bytes (header included);
// false when the frame holds none.
bool parse_tag_frame(const mad_header &header, const unsigned char *frame, std::size_t size, TagFrame &tag)
{
  if (header.layer != MAD_LAYER_III)
    return false;
  // The tag follows the header, its check word and the side information,
  // whose length depends on the MPEG version and the channels.
  const bool mono = header.mode == MAD_MODE_SINGLE_CHANNEL;
  std::size_t at = 4 + ((header.flags & MAD_FLAG_PROTECTION) ? 2 : 0);
  if (header.flags & MAD_FLAG_LSF_EXT)
    at += mono ? 9 : 17;
  else
    at += mono ? 17 : 32;
  if (size < at + 8 || (std::memcmp(frame + at, "Xing", 4) && std::memcmp(frame + at, "Info", 4)))
    return false;
  const std::uint32_t flags = big_endian32(frame + at + 4);
  at += 8;
  // Frame count, byte count, seek table of 100 bytes, quality.
  const std::size_t field_sizes[] = {4, 4, 100, 4};
  for (unsigned i = 0; i < 4; ++i) {
    if (!(flags & (1u << i)))
      continue;
    if (size < at + field_sizes[i])
      return true;
    if (i == 0) {
      tag.has_frames = true;
      tag.frames = big_endian32(frame + at);
    } else if (i == 1) {
      tag.has_bytes = true;
      tag.bytes = big_endian32(frame + at);
    }
    at += field_sizes[i];
  }
  // The extension: encoder name and version (9 bytes), then among others
  // the two 12-bit counts at bytes 21 to 23.
  if (size >= at + 24 && !std::memcmp(frame + at, "LAME", 4)) {
    const unsigned char *gap = frame + at + 21;
    tag.has_gap = true;
    tag.delay = (unsigned(gap[0]) << 4) | (gap[1] >> 4);
    tag.padding = (unsigned(gap[1] & 0x0F) << 8) | gap[2];
  }
  return true;
}

// convert_sample without branches, so that the compiler can convert many
// samples at once (the same results for every input), stored as 16-bit
// little-endian.
inline void store_sample(char *out, mad_fixed_t sample)
{
  const int clamped = std::min(std::max(int(sample), -(1 << 28)), (1 << 28) - 1);
  const int v = std::min((clamped + 4096) >> 13, 32767);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const std::int16_t s = static_cast<std::int16_t>(v);
  std::memcpy(out, &s, 2);
#else
  out[0] = static_cast<char>(v & 0xFF);
  out[1] = static_cast<char>((v >> 8) & 0xFF);
#endif
}

} // namespace

Mp3Decoder::Mp3Decoder(IO::Seekable &s)
    : mad(new Private), stream(s), input(new unsigned char[INPUT_SIZE + MAD_BUFFER_GUARD]),
      position(0), start_offset(0), window_offset(0), guard_added(false), ended(false), skip(0),
      length(NO_LENGTH), at(0), declared_bytes(0), stream_bytes(0)
{
  // libmad would walk through a tag byte by byte looking for a frame sync,
  // and could take a sync pattern in the tag's data for the first frame.
  IO::SeekOffset begin = stream.tell();
  IO::SeekOffset tag = id3v2_length(stream);
  // A tag that claims more than the stream holds leaves no audio behind it.
  IO::SeekOffset end = stream.seek(0, IO::FROM_END);
  start_offset = stream.seek(begin + tag < end ? begin + tag : end, IO::FROM_START);
  window_offset = start_offset;

  if (!fill_input() || guard_added || !decode_frame(false))
    throw std::runtime_error("no mp3 data");
  const mad_header &header = mad->frame.header;
  format = create_format(2, header.mode != MAD_MODE_SINGLE_CHANNEL ? 2 : 1);
  frequency = header.samplerate;
  stream_bytes = end - frame_offset();
  if (read_tag_frame())
    restart();
}

bool Mp3Decoder::read_tag_frame()
{
  const mad_stream &ms = mad->stream;
  const mad_header &header = mad->frame.header;
  if (!ms.next_frame || ms.next_frame <= ms.this_frame)
    return false;
  const std::size_t frame_size = ms.next_frame - ms.this_frame;
  TagFrame tag;
  if (!parse_tag_frame(header, ms.this_frame, frame_size, tag))
    return false;

  start_offset = frame_offset() + frame_size;
  if (tag.has_bytes)
    declared_bytes = tag.bytes;
  if (tag.has_gap) {
    // Counts that leave no music are not to be trusted with cutting any.
    const unsigned long long total =
        tag.has_frames ? static_cast<unsigned long long>(tag.frames) * samples_per_frame(header) : NO_LENGTH;
    // The synthesis delay pushes the music's last samples past the last
    // frame when the padding is shorter than it: those are never decoded.
    const unsigned end_cut = std::max(tag.padding, SYNTHESIS_DELAY);
    if (total == NO_LENGTH || total >= tag.delay + end_cut) {
      skip = tag.delay + SYNTHESIS_DELAY;
      if (total != NO_LENGTH) {
        length = total - tag.delay - end_cut;
        const unsigned long long bytes = length * get_unit_size(format);
        size = bytes <= 0xFFFFFFFFULL ? static_cast<unsigned>(bytes) : 0;
      }
    }
  }
  return true;
}

Mp3Decoder::~Mp3Decoder() = default;

IO::SeekOffset Mp3Decoder::frame_offset() const
{
  return window_offset + (mad->stream.this_frame - input.get());
}

bool Mp3Decoder::fill_input()
{
  mad_stream &ms = mad->stream;
  unsigned tail = 0;
  if (ms.buffer) {
    if (ms.next_frame && ms.next_frame < ms.bufend) {
      tail = ms.bufend - ms.next_frame;
      window_offset += ms.next_frame - input.get();
      std::memmove(input.get(), ms.next_frame, tail);
    } else {
      window_offset += ms.bufend - ms.buffer;
    }
  }

  unsigned n = 0;
  if (!guard_added) {
    while (tail + n < INPUT_SIZE) {
      unsigned got = stream.read(reinterpret_cast<char *>(input.get()) + tail + n, INPUT_SIZE - tail - n);
      if (!got)
        break;
      n += got;
    }
  }

  if (n) {
    mad_stream_buffer(&ms, input.get(), tail + n);
  } else if (!guard_added) {
    // libmad decodes a frame only when MAD_BUFFER_GUARD bytes follow it, so
    // the last frame needs zeros behind it once the data has ended.
    std::memset(input.get() + tail, 0, MAD_BUFFER_GUARD);
    mad_stream_buffer(&ms, input.get(), tail + MAD_BUFFER_GUARD);
    guard_added = true;
  } else {
    mad_stream_buffer(&ms, input.get(), tail);
    ms.error = MAD_ERROR_NONE;
    return false;
  }
  ms.error = MAD_ERROR_NONE;
  return true;
}

bool Mp3Decoder::decode_frame(bool synthesize)
{
  mad_stream &ms = mad->stream;
  for (;;) {
    int result = synthesize ? mad_frame_decode(&mad->frame, &ms) : mad_header_decode(&mad->frame.header, &ms);
    if (result == 0)
      break;
    if (ms.error == MAD_ERROR_BUFLEN) {
      if (!fill_input())
        return false;
      continue;
    }
    if (!MAD_RECOVERABLE(ms.error))
      throw mp3_error("mad_frame_decode", ms.error);
    // libmad has already moved past the bad data.
  }
  if (synthesize) {
    position = 0;
    mad_synth_frame(&mad->synth, &mad->frame);
  }
  return true;
}

void Mp3Decoder::restart_at(IO::SeekOffset offset)
{
  stream.seek(offset, IO::FROM_START);
  // Fresh state: no pending header, no bit reservoir, no overlap or filter
  // memory left from where the decoder was before.
  mad.reset(new Private);
  window_offset = offset;
  guard_added = false;
  ended = false;
  eof_flag = false;
  position = 0;
  at = 0;
  fill_input();
}

void Mp3Decoder::end_of_data()
{
  // Nothing of a frame decoded on the way may be handed out.
  ended = true;
  mad->synth.pcm.length = 0;
  position = 0;
}

void Mp3Decoder::restart()
{
  restart_at(start_offset);
}

void Mp3Decoder::seek(unsigned pos)
{
  restart();
  const unsigned long long wanted = pos / get_unit_size(format);
  if (length != NO_LENGTH && wanted >= length)
    return end_of_data();
  // The frames are walked in samples of the whole decoding.
  const unsigned long long absolute = wanted + skip;
  if (!absolute)
    return;
  unsigned long long target = absolute;

  // Skip by headers, remembering where the last frames began.
  IO::SeekOffset history[SEEK_HISTORY];
  unsigned count = 0;
  IO::SeekOffset offset;
  for (;;) {
    if (!decode_frame(false))
      return end_of_data();
    offset = frame_offset();
    unsigned n = samples_per_frame(mad->frame.header);
    if (target < n)
      break;
    history[count++ % SEEK_HISTORY] = offset;
    target -= n;
  }

  if (count) {
    // The frame before the target must decode whole, for its overlap and
    // filter memory carry into the target frame, so its own bit reservoir
    // has to be there too: start early enough to cover it.
    unsigned first = count > SEEK_HISTORY ? count - SEEK_HISTORY : 0;
    IO::SeekOffset previous = history[(count - 1) % SEEK_HISTORY];
    unsigned from = first;
    for (unsigned i = count; i-- > first;) {
      if (previous - history[i % SEEK_HISTORY] >= RESERVOIR + (count - 1 - i) * FRAME_OVERHEAD) {
        from = i > first ? i - 1 : first;
        break;
      }
    }
    restart_at(history[from % SEEK_HISTORY]);
    for (;;) {
      if (!decode_frame(false))
        return end_of_data();
      if (frame_offset() >= offset)
        break;
      // Decode and synthesize the frame only for the state it leaves.
      if (mad_frame_decode(&mad->frame, &mad->stream) == 0)
        mad_synth_frame(&mad->synth, &mad->frame);
      else if (!MAD_RECOVERABLE(mad->stream.error))
        throw mp3_error("mad_frame_decode", mad->stream.error);
    }
  }

  if (!decode_frame(true))
    return end_of_data();
  position = static_cast<unsigned>(target);
  at = absolute;
}

unsigned Mp3Decoder::read(char *buffer, unsigned size)
{
  unsigned channels = get_n_channels(format);
  unsigned frame_bytes = 2 * channels;
  if (size < frame_bytes)
    return 0;

  mad_pcm &pcm = mad->synth.pcm;
  unsigned written = 0;
  while (written + frame_bytes <= size) {
    if (position >= pcm.length) {
      if (ended || !decode_frame(true)) {
        ended = true;
        eof_flag = true;
        break;
      }
    }
    unsigned count = pcm.length - position;
    if (at < skip) {
      // Silence of the encoder and the synthesis, in front of the music.
      unsigned drop = static_cast<unsigned>(std::min<unsigned long long>(count, skip - at));
      position += drop;
      at += drop;
      continue;
    }
    if (length != NO_LENGTH) {
      const unsigned long long left = skip + length - at;
      if (!left) {
        ended = true;
        eof_flag = true;
        break;
      }
      if (count > left)
        count = static_cast<unsigned>(left);
    }
    unsigned room = (size - written) / frame_bytes;
    if (count > room)
      count = room;
    char *out = buffer + written;
    const mad_fixed_t *left = pcm.samples[0] + position;
    if (channels == 1) {
      for (unsigned i = 0; i < count; ++i)
        store_sample(out + 2 * i, left[i]);
    } else {
      // A single-channel frame in a stereo stream plays on both sides.
      const mad_fixed_t *right = pcm.channels > 1 ? pcm.samples[1] + position : left;
      for (unsigned i = 0; i < count; ++i) {
        store_sample(out + 4 * i, left[i]);
        store_sample(out + 4 * i + 2, right[i]);
      }
    }
    written += count * frame_bytes;
    position += count;
    at += count;
  }
  return written;
}

} // namespace AL
} // namespace Kvt
