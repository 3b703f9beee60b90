#include "al/mp3decoder.h"

#include "al/except.h"

#include <mad.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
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

// Bytes of Layer III side information, by MPEG version and channels.
unsigned side_info_bytes(const mad_header &header)
{
  const bool mono = header.mode == MAD_MODE_SINGLE_CHANNEL;
  if (header.flags & MAD_FLAG_LSF_EXT)
    return mono ? 9 : 17;
  return mono ? 17 : 32;
}

// The frames in front of a seek's target frame that must decode as a
// continuous decoding does. The target's first samples come through the
// synthesis filter with the last 15 of the 32-sample slots before them, and
// in Layer III each granule adds the overlap of the one before, which needs
// that granule's own data: the two granules before the target (one frame of
// two in MPEG-1, two frames of one at the lower rates), or 15 slots (two
// Layer I frames of 12, one Layer II frame of 36).
unsigned frames_primed(const mad_header &header)
{
  if (header.layer == MAD_LAYER_I)
    return 2;
  if (header.layer == MAD_LAYER_III && (header.flags & MAD_FLAG_LSF_EXT))
    return 2;
  return 1;
}

// A Layer III frame takes up to 511 bytes of its data from the data parts of
// the frames before it.
const long long RESERVOIR = 511;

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

// CRC-16 with the polynomial 0x8005, bits reflected, starting from 0: the
// check word of the tag frame's extension.
unsigned crc16(const unsigned char *data, std::size_t size)
{
  unsigned crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// What a tag frame says about the stream.
struct TagFrame {
  bool has_frames = false;
  std::uint32_t frames = 0;
  bool has_bytes = false;
  std::uint32_t bytes = 0;
  // The byte (in 256ths of the bytes) at which each hundredth of the
  // stream's time begins.
  const unsigned char *toc = nullptr;
  // The extension: the encoder's silence in front of and behind the music,
  // in samples.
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
  // The tag follows the header, its check word and the side information.
  // LAME leaves the check word out of that count (its tag frame's check word
  // is then wrong, and the frame is never played anyway), so the tag is also
  // looked for 2 bytes earlier.
  const std::size_t after_side_info = 4 + side_info_bytes(header);
  std::size_t at = 0;
  for (std::size_t check : {std::size_t((header.flags & MAD_FLAG_PROTECTION) ? 2 : 0), std::size_t(0)}) {
    const std::size_t place = after_side_info + check;
    if (size >= place + 8 && (!std::memcmp(frame + place, "Xing", 4) || !std::memcmp(frame + place, "Info", 4))) {
      at = place;
      break;
    }
  }
  if (!at)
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
    } else if (i == 2) {
      tag.toc = frame + at;
    }
    at += field_sizes[i];
  }
  // The extension, 36 bytes whatever encoder wrote it (LAME, ffmpeg): the
  // encoder's name and version (9 bytes), then among others the two 12-bit
  // counts at bytes 21 to 23, and at 34 and 35 a CRC of every byte of the
  // frame before it, which tells an extension from other data. LAME's own
  // name is taken as a sign of one too, for a tag rewritten by a tool that
  // left the CRC as it was.
  if (size >= at + 36) {
    const unsigned char *extension = frame + at;
    const unsigned check = (unsigned(extension[34]) << 8) | extension[35];
    if (crc16(frame, at + 34) == check || !std::memcmp(extension, "LAME", 4)) {
      const unsigned char *gap = extension + 21;
      tag.has_gap = true;
      tag.delay = (unsigned(gap[0]) << 4) | (gap[1] >> 4);
      tag.padding = (unsigned(gap[1] & 0x0F) << 8) | gap[2];
    }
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
      position(0), start_offset(0), window_offset(0), guard_added(false), ended(false), layer(0), silence(0),
      skip(0), length(NO_LENGTH), at(0), declared_bytes(0), stream_bytes(0)
{
  // libmad would walk through a tag byte by byte looking for a frame sync,
  // and could take a sync pattern in the tag's data for the first frame.
  IO::SeekOffset begin = stream.tell();
  IO::SeekOffset tag = id3v2_length(stream);
  // A tag that claims more than the stream holds leaves no audio behind it.
  IO::SeekOffset end = stream.seek(0, IO::FROM_END);
  start_offset = stream.seek(begin + tag < end ? begin + tag : end, IO::FROM_START);
  window_offset = start_offset;

  if (!fill_input() || guard_added || !find_header())
    throw std::runtime_error("no mp3 data");
  const mad_header &header = mad->frame.header;
  format = create_format(2, header.mode != MAD_MODE_SINGLE_CHANNEL ? 2 : 1);
  frequency = header.samplerate;
  layer = header.layer;
  start_offset = frame_offset();
  stream_bytes = end - start_offset;
  read_tag_frame();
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
  if (tag.toc && tag.has_frames && tag.frames && tag.has_bytes && tag.bytes &&
      std::is_sorted(tag.toc, tag.toc + 100)) {
    time_table.present = true;
    std::copy(tag.toc, tag.toc + 100, time_table.starts);
    time_table.frames = tag.frames;
    time_table.bytes = tag.bytes;
    time_table.origin = frame_offset();
  }
  if (!tag.has_gap)
    return true;
  // The tag's frame count is what the encoder wrote, not what the stream
  // holds now (cut, joined or edited since, or forged): the frames are
  // counted by their headers, and the padding is cut at their end.
  restart();
  Frame frame;
  while (next_header(timeline, frame)) {
  }
  const unsigned long long total = timeline.next_sample;
  // The synthesis delay pushes the music's last samples past the last
  // frame when the padding is shorter than it: those are never decoded.
  const unsigned end_cut = std::max(tag.padding, SYNTHESIS_DELAY);
  // A delay and padding that leave no music are not to be trusted with
  // cutting any: the stream then plays untrimmed, its size not known.
  if (total > tag.delay + end_cut) {
    skip = tag.delay + SYNTHESIS_DELAY;
    length = total - tag.delay - end_cut;
    const unsigned long long bytes = length * get_unit_size(format);
    size = bytes <= 0xFFFFFFFFULL ? static_cast<unsigned>(bytes) : 0;
  }
  return true;
}

Mp3Decoder::~Mp3Decoder() = default;

double Mp3Decoder::TimeTable::frames_at(IO::SeekOffset offset) const
{
  const double at = double(offset - origin) * 256.0 / bytes;
  double hundredths = 100;
  for (unsigned i = 0; i < 100; ++i) {
    const double begin = starts[i], end = i < 99 ? starts[i + 1] : 256.0;
    if (at < end) {
      hundredths = i + (end > begin ? std::max(0.0, (at - begin) / (end - begin)) : 0.0);
      break;
    }
  }
  return hundredths / 100 * frames;
}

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

bool Mp3Decoder::find_header()
{
  mad_stream &ms = mad->stream;
  while (mad_header_decode(&mad->frame.header, &ms)) {
    if (ms.error == MAD_ERROR_BUFLEN) {
      if (!fill_input())
        return false;
      continue;
    }
    if (!MAD_RECOVERABLE(ms.error))
      throw mp3_error("mad_frame_decode", ms.error);
    // libmad has already moved past the bad data.
  }
  return true;
}

bool Mp3Decoder::next_header(Timeline &line, Frame &frame)
{
  mad_stream &ms = mad->stream;
  const mad_header &header = mad->frame.header;
  for (;;) {
    if (!find_header())
      return false;
    if (header.layer == layer && header.samplerate == frequency)
      break;
    // A sync pattern in damaged data that passed for a header: the frame
    // may begin at any byte after it.
    ms.next_frame = ms.this_frame + 1;
    ms.sync = 0;
  }
  frame.offset = frame_offset();
  const unsigned bytes = static_cast<unsigned>(ms.next_frame - ms.this_frame);
  frame.samples = samples_per_frame(header);
  frame.broken = line.frames && frame.offset != line.next_offset;
  frame.lost = 0;
  if (frame.broken && frame.offset > line.next_offset) {
    // Constant-rate frames are as long as their rate makes them, the odd
    // padding byte included on average: the bytes lost then tell the frames
    // lost. At a varying rate the tag frame's table of times tells the time
    // those bytes held (as far as frames of the lowest and the highest rate
    // of any layer agree with it), or else the mean length so far has to do.
    const double gap = static_cast<double>(frame.offset - line.next_offset);
    // The bytes of a frame at 1 bit/s.
    const double bytes_per_bit = double(frame.samples) / (8.0 * header.samplerate);
    double lost;
    if (line.bitrate && line.bitrate == header.bitrate) {
      lost = gap / (bytes_per_bit * header.bitrate);
    } else if (time_table.present) {
      lost = time_table.frames_at(frame.offset) - time_table.frames_at(line.next_offset);
      lost = std::min(std::max(lost, gap / (bytes_per_bit * 448000 + 4)), gap / (bytes_per_bit * 8000));
    } else {
      lost = gap * double(line.frames) / double(line.bytes);
    }
    frame.lost = static_cast<unsigned long long>(lost + 0.5) * frame.samples;
  }
  frame.first_sample = line.next_sample + frame.lost;
  frame.data_start = line.main_data;
  frame.data_begin = static_cast<long long>(line.main_data);
  if (header.layer == MAD_LAYER_III) {
    // libmad has made sure that the frame and some bytes after it are in the
    // window, the side information's first two bytes among them.
    const unsigned check = (header.flags & MAD_FLAG_PROTECTION) ? 2 : 0;
    const unsigned char *side_info = ms.this_frame + 4 + check;
    const unsigned reservoir =
        (header.flags & MAD_FLAG_LSF_EXT) ? side_info[0] : (unsigned(side_info[0]) << 1) | (side_info[1] >> 7);
    frame.data_begin -= reservoir;
    const unsigned overhead = 4 + check + side_info_bytes(header);
    line.main_data += bytes > overhead ? bytes - overhead : 0;
  } else {
    line.main_data += bytes;
  }
  line.next_offset = frame.offset + bytes;
  line.next_sample = frame.first_sample + frame.samples;
  line.bitrate = !line.frames || line.bitrate == header.bitrate ? header.bitrate : 0;
  ++line.frames;
  line.bytes += bytes;
  return true;
}

void Mp3Decoder::mute()
{
  mad_frame_mute(&mad->frame);
  mad_synth_mute(&mad->synth);
}

void Mp3Decoder::decode_pending(const Frame &frame)
{
  mad_stream &ms = mad->stream;
  if (frame.broken) {
    // The bytes in the reservoir and the overlap belong to frames that did
    // not lead up to this one.
    ms.md_len = 0;
    mute();
  }
  silence = frame.lost;
  position = 0;
  if (mad_frame_decode(&mad->frame, &ms) == 0) {
    mad_synth_frame(&mad->synth, &mad->frame);
    return;
  }
  if (!MAD_RECOVERABLE(ms.error))
    throw mp3_error("mad_frame_decode", ms.error);
  // What follows starts afresh, as it would after a seek.
  silence += frame.samples;
  mad->synth.pcm.length = 0;
  mute();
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
  silence = 0;
  fill_input();
}

void Mp3Decoder::end_of_data()
{
  // Nothing of a frame decoded on the way may be handed out.
  ended = true;
  mad->synth.pcm.length = 0;
  position = 0;
  silence = 0;
}

void Mp3Decoder::restart()
{
  restart_at(start_offset);
  timeline = Timeline();
  at = 0;
}

void Mp3Decoder::pass(unsigned long long count)
{
  const unsigned long long quiet = std::min(count, silence);
  silence -= quiet;
  position += static_cast<unsigned>(count - quiet);
  at += count;
}

void Mp3Decoder::seek(unsigned pos)
{
  restart();
  const unsigned long long wanted = pos / get_unit_size(format);
  if (length != NO_LENGTH && wanted >= length)
    return end_of_data();
  // The frames are walked in samples of the whole decoding.
  const unsigned long long target = wanted + skip;
  if (!target)
    return;

  // Walk by headers to the frame whose samples, or the silence of lost
  // frames in front of it, hold the target, keeping the frames since the
  // last break that a restart may have to begin at.
  std::deque<Frame> recent;
  unsigned primed = 1;
  for (;;) {
    Frame frame;
    if (!next_header(timeline, frame))
      return end_of_data();
    primed = frames_primed(mad->frame.header);
    if (frame.broken)
      recent.clear();
    recent.push_back(frame);
    if (frame.first_sample + frame.samples > target)
      break;
    // A frame may go once the one after it lies a whole reservoir before
    // the data of every frame that can still be primed: that one is then
    // always the later place to begin.
    while (recent.size() > primed + 2 &&
           static_cast<long long>(recent[1].data_start) + RESERVOIR <=
               static_cast<long long>(recent[recent.size() - primed].data_start))
      recent.pop_front();
  }

  // Every frame whose output reaches the target decodes with all of its
  // data: begin at the last frame whose data starts no later than the
  // earliest byte any of them takes from the reservoir. After a break the
  // decoder starts afresh anyway.
  const std::size_t last = recent.size() - 1;
  const std::size_t first_primed = last > primed ? last - primed : 0;
  long long earliest = recent[last].data_begin;
  for (std::size_t i = first_primed; i < last; ++i)
    earliest = std::min(earliest, recent[i].data_begin);
  std::size_t from = first_primed;
  while (from && static_cast<long long>(recent[from].data_start) > earliest)
    --from;

  const Frame target_frame = recent[last];
  const Timeline walked = timeline;
  // libmad measures a free-format stream's rate by the distance to the next
  // frame sync it finds, which a sync pattern in the data can cut short; the
  // rate it found from the stream's start holds.
  const unsigned long free_rate = mad->stream.freerate;
  restart_at(recent[from].offset);
  mad->stream.freerate = free_rate;
  Timeline priming;
  for (;;) {
    Frame frame;
    if (!next_header(priming, frame))
      return end_of_data();
    if (frame.offset >= target_frame.offset)
      break;
    decode_pending(frame);
  }
  timeline = walked;
  decode_pending(target_frame);
  at = target_frame.first_sample - target_frame.lost;
  pass(target - at);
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
    if (!silence && position >= pcm.length) {
      Frame frame;
      if (ended || !next_header(timeline, frame)) {
        ended = true;
        eof_flag = true;
        break;
      }
      decode_pending(frame);
      continue;
    }
    unsigned long long count = silence ? silence : pcm.length - position;
    if (at < skip) {
      // Silence of the encoder and the synthesis, in front of the music.
      pass(std::min<unsigned long long>(count, skip - at));
      continue;
    }
    if (length != NO_LENGTH) {
      const unsigned long long remaining = skip + length - at;
      if (!remaining) {
        ended = true;
        eof_flag = true;
        break;
      }
      count = std::min(count, remaining);
    }
    const unsigned n = static_cast<unsigned>(std::min<unsigned long long>(count, (size - written) / frame_bytes));
    char *out = buffer + written;
    if (silence) {
      std::memset(out, 0, std::size_t(n) * frame_bytes);
      silence -= n;
    } else {
      const mad_fixed_t *left = pcm.samples[0] + position;
      if (channels == 1) {
        for (unsigned i = 0; i < n; ++i)
          store_sample(out + 2 * i, left[i]);
      } else {
        // A single-channel frame in a stereo stream plays on both sides.
        const mad_fixed_t *right = pcm.channels > 1 ? pcm.samples[1] + position : left;
        for (unsigned i = 0; i < n; ++i) {
          store_sample(out + 4 * i, left[i]);
          store_sample(out + 4 * i + 2, right[i]);
        }
      }
      position += n;
    }
    written += n * frame_bytes;
    at += n;
  }
  return written;
}

} // namespace AL
} // namespace Kvt
