#include "al/mp3decoder.h"

#include "al/except.h"

#include <mad.h>

#include <algorithm>
#include <cmath>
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

// Reads as many bytes as there are, up to size, at the offset.
unsigned read_at(IO::Seekable &stream, IO::SeekOffset offset, unsigned char *out, unsigned size)
{
  stream.seek(offset, IO::FROM_START);
  unsigned got = 0;
  while (got < size) {
    unsigned n = stream.read(reinterpret_cast<char *>(out) + got, size - got);
    if (!n)
      break;
    got += n;
  }
  return got;
}

IO::SeekOffset syncsafe(const unsigned char *p)
{
  IO::SeekOffset v = 0;
  for (unsigned i = 0; i < 4; ++i) {
    if (p[i] & 0x80)
      return -1;
    v = (v << 7) | p[i];
  }
  return v;
}

// The length of an ID3v2 tag whose header is at the offset, 0 if none.
IO::SeekOffset id3v2_length(IO::Seekable &stream, IO::SeekOffset offset)
{
  unsigned char head[10];
  if (read_at(stream, offset, head, sizeof(head)) < sizeof(head) || std::memcmp(head, "ID3", 3) ||
      head[3] == 0xFF || head[4] == 0xFF)
    return 0;
  const IO::SeekOffset length = syncsafe(head + 6);
  if (length < 0)
    return 0;
  // A footer repeats the header after the tag.
  return 10 + length + ((head[5] & 0x10) ? 10 : 0);
}

// Where the tags that end at the offset begin (APEv2, ID3v2 with a footer,
// Lyrics3 and ID3v1, in any order), no earlier than floor.
IO::SeekOffset trailing_tags_start(IO::Seekable &stream, IO::SeekOffset floor, IO::SeekOffset end)
{
  for (;;) {
    unsigned char tail[32];
    const unsigned n = end - floor >= 32 ? 32 : static_cast<unsigned>(end - floor);
    if (read_at(stream, end - n, tail, n) < n)
      return end;
    const unsigned char *last = tail + (32 - n);
    IO::SeekOffset begin = end;
    unsigned char id3v1[3];
    if (end - floor >= 128 && read_at(stream, end - 128, id3v1, 3) == 3 && !std::memcmp(id3v1, "TAG", 3)) {
      begin = end - 128;
    } else if (n == 32 && !std::memcmp(last, "APETAGEX", 8)) {
      // The size counts the items and the footer; a header may stand in
      // front of them.
      const IO::SeekOffset size = IO::SeekOffset(last[12]) | IO::SeekOffset(last[13]) << 8 |
                                  IO::SeekOffset(last[14]) << 16 | IO::SeekOffset(last[15]) << 24;
      const bool header = last[23] & 0x80;
      begin = end - size - (header ? 32 : 0);
    } else if (n >= 10 && !std::memcmp(last + n - 10, "3DI", 3) && last[n - 7] != 0xFF &&
               syncsafe(last + n - 4) >= 0) {
      begin = end - 20 - syncsafe(last + n - 4);
      unsigned char head[3];
      if (begin < floor || read_at(stream, begin, head, 3) < 3 || std::memcmp(head, "ID3", 3))
        begin = end;
    } else if (n >= 15 && !std::memcmp(last + n - 9, "LYRICS200", 9)) {
      IO::SeekOffset size = 0;
      for (unsigned i = n - 15; i < n - 9; ++i)
        size = size * 10 + (last[i] >= '0' && last[i] <= '9' ? last[i] - '0' : 1000000);
      begin = end - 15 - size;
      unsigned char head[11];
      if (size >= 1000000 || begin < floor || read_at(stream, begin, head, 11) < 11 ||
          std::memcmp(head, "LYRICSBEGIN", 11))
        begin = end;
    } else if (n >= 9 && !std::memcmp(last + n - 9, "LYRICSEND", 9)) {
      // The first version has no size: its text is at most 5100 bytes.
      const IO::SeekOffset from = std::max(floor, end - 9 - 5100 - 11);
      std::vector<unsigned char> text(static_cast<std::size_t>(end - from));
      text.resize(read_at(stream, from, text.data(), static_cast<unsigned>(text.size())));
      static const char mark[] = "LYRICSBEGIN";
      auto found = std::search(text.begin(), text.end(), mark, mark + 11);
      if (found != text.end())
        begin = from + (found - text.begin());
    }
    if (begin >= end || begin < floor)
      return end;
    end = begin;
  }
}

// A frame header read by itself, as libmad would take it.
struct Header {
  int layer = 0;
  unsigned rate = 0;
  bool mono = false;
  unsigned long bitrate = 0;
  // 0 in free format, where only the next frame tells the size.
  unsigned size = 0;
  unsigned padding = 0;
};

bool parse_header(const unsigned char *h, Header &header)
{
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
    return false;
  const unsigned version = (h[1] >> 3) & 3, layer_bits = (h[1] >> 1) & 3, index = h[2] >> 4,
                 rate_index = (h[2] >> 2) & 3;
  if (version == 1 || !layer_bits || index == 15 || rate_index == 3 || (h[3] & 3) == 2)
    return false;
  static const unsigned rates[] = {44100, 48000, 32000};
  static const unsigned short kbits[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  const bool lsf = version != 3;
  header.layer = 4 - int(layer_bits);
  header.rate = rates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  header.mono = (h[3] >> 6) == 3;
  header.bitrate = 1000UL * kbits[lsf][header.layer - 1][index];
  header.padding = (h[2] >> 1) & 1;
  if (header.layer == 1)
    header.size = static_cast<unsigned>((12 * header.bitrate / header.rate + header.padding) * 4);
  else
    header.size = static_cast<unsigned>(((header.layer == 3 && lsf) ? 72 : 144) * header.bitrate / header.rate +
                                        header.padding);
  return true;
}

// The bytes that the padding slot adds to the header's frame.
unsigned padding_bytes(const Header &header)
{
  return header.layer == 1 ? 4 * header.padding : header.padding;
}

// The rate at which libmad takes a free-format frame of the header's layer
// and sample rate to hold free_data bytes besides its padding. It sizes a
// frame as the rate times the slots a frame holds per bit over the sample
// rate, rounded down, so the least rate that reaches the size gives it
// exactly. 0 where no rate gives it: Layer I counts in slots of 4 bytes,
// and libmad decodes no free format above 640 kbit/s (nor does an encoder
// write one).
unsigned long free_format_rate(const Header &header, unsigned free_data)
{
  const unsigned slot = header.layer == 1 ? 4 : 1;
  if (!free_data || free_data % slot)
    return 0;
  const unsigned long long per = header.layer == 1 ? 12 : (header.layer == 3 && header.rate < 32000) ? 72 : 144;
  const unsigned long long rate = (free_data / slot * static_cast<unsigned long long>(header.rate) + per - 1) / per;
  return rate <= 640000 ? static_cast<unsigned long>(rate) : 0;
}

// The least and the most bytes a frame of the header's layer and rate takes
// (but in free format, whose rate can be up to 640 kbit/s).
void frame_size_range(const Header &header, double &least, double &most)
{
  const double per_bit = (header.layer == 1 ? 48.0 : (header.layer == 3 && header.rate < 32000) ? 72.0 : 144.0) /
                         header.rate;
  const bool lsf = header.rate < 32000;
  least = per_bit * (lsf && header.layer != 1 ? 8000 : 32000);
  most = per_bit * (lsf && header.layer != 1 ? 160000 : 640000) + 4;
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
  // "Xing" rather than "Info": the encoder varied the bit rate.
  bool varying = false;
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
      tag.varying = !std::memcmp(frame + place, "Xing", 4);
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
  // counts at bytes 21 to 23, and at 34 and 35 a check word, which tells an
  // extension from other data. LAME computes it over every byte of the
  // frame in front of it; ffmpeg over the frame's first 190 bytes, with the
  // check word itself still 0 (the two spans are the same only in MPEG-1
  // stereo, where the extension ends at byte 190). The names of the encoders
  // that write it are taken as a sign of one too, for a tag rewritten by a
  // tool that left the check word as it was, or one whose frame is too short
  // for ffmpeg's span.
  if (size >= at + 36) {
    const unsigned char *extension = frame + at;
    const unsigned check = (unsigned(extension[34]) << 8) | extension[35];
    bool holds = crc16(frame, at + 34) == check;
    if (!holds && size >= 190 && at + 36 <= 190) {
      unsigned char span[190];
      std::memcpy(span, frame, sizeof(span));
      span[at + 34] = span[at + 35] = 0;
      holds = crc16(span, sizeof(span)) == check;
    }
    if (holds || !std::memcmp(extension, "LAME", 4) || !std::memcmp(extension, "Lavc", 4) ||
        !std::memcmp(extension, "Lavf", 4)) {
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
    : mad(new Private), stream(s), input(new unsigned char[INPUT_SIZE + MAD_BUFFER_GUARD]), position(0),
      start_offset(0), window_offset(0), read_offset(0), music_end(0), guard_added(false), ended(false), layer(0),
      free_data(0), free_rate(0),
      rate_varies(false), breaks(nullptr), probe_offset(0), silence(0), skip(0), length(NO_LENGTH), at(0), declared_bytes(0),
      stream_bytes(0)
{
  IO::SeekOffset begin = stream.tell();
  const IO::SeekOffset end = stream.seek(0, IO::FROM_END);
  // libmad would walk through a tag byte by byte looking for a frame sync,
  // and could take a sync pattern in the tag's data for the first frame.
  // A tag that claims more than the stream holds leaves no audio behind it.
  while (begin < end) {
    const IO::SeekOffset tag = id3v2_length(stream, begin);
    if (!tag)
      break;
    begin = std::min(end, begin + tag);
  }
  music_end = trailing_tags_start(stream, begin, end);
  start_offset = lock_on(begin);
  restart_at(start_offset);
  if (guard_added || !find_header())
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

const unsigned char *Mp3Decoder::peek(IO::SeekOffset offset, unsigned &available)
{
  const unsigned WANTED = 4096;
  const IO::SeekOffset rest = music_end - offset;
  if (rest <= 0) {
    available = 0;
    return nullptr;
  }
  // Near the music's end fewer bytes are wanted, so that a scan there reads
  // them once.
  if (offset < probe_offset ||
      offset + std::min<IO::SeekOffset>(rest, WANTED) > probe_offset + IO::SeekOffset(probe.size())) {
    probe.resize(static_cast<std::size_t>(std::min<IO::SeekOffset>(rest, 4 * WANTED)));
    probe.resize(read_at(stream, offset, probe.data(), static_cast<unsigned>(probe.size())));
    probe_offset = offset;
  }
  const IO::SeekOffset from = offset - probe_offset;
  const IO::SeekOffset here = IO::SeekOffset(probe.size()) - from;
  available = static_cast<unsigned>(std::max<IO::SeekOffset>(0, std::min<IO::SeekOffset>(here, WANTED)));
  return probe.data() + from;
}

Mp3Decoder::Run Mp3Decoder::run_at(IO::SeekOffset offset, const Kind &kind, unsigned want)
{
  unsigned available;
  const unsigned char *bytes = peek(offset, available);
  Header h;
  if (free_data || available < 4 || !parse_header(bytes, h) || h.bitrate)
    return run_sized(offset, kind, want, free_data);
  // A free-format frame ends where the next one begins, and the first sync
  // pattern after its header may lie in its data: the sizes that the
  // patterns of a free-format header of the same kind up to the longest
  // frame give are tried in turn, and the first that the frames after the
  // first agree with holds.
  Run best;
  const unsigned longest = 6000;
  for (unsigned d = 5; d < longest; ++d) {
    const unsigned char *next = peek(offset + d, available);
    Header n;
    if (available < 4)
      break;
    if (!parse_header(next, n) || n.bitrate || n.layer != h.layer || n.rate != h.rate || d <= padding_bytes(h) ||
        !free_format_rate(h, d - padding_bytes(h)))
      continue;
    const Run run = run_sized(offset, kind, want, d - padding_bytes(h));
    if (run.count == want || run.reaches_end)
      return run;
    if (run.count > best.count)
      best = run;
  }
  return best;
}

Mp3Decoder::Run Mp3Decoder::run_sized(IO::SeekOffset offset, const Kind &kind, unsigned want, unsigned free_size)
{
  Run run;
  run.free_data = free_size;
  while (run.count < want) {
    if (offset >= music_end) {
      run.reaches_end = run.count > 0;
      break;
    }
    unsigned available;
    const unsigned char *bytes = peek(offset, available);
    Header h;
    if (available < 4 || !parse_header(bytes, h) || h.layer != kind.layer || h.rate != kind.rate ||
        (kind.mono >= 0 && h.mono != bool(kind.mono)) || (!h.bitrate && !free_size))
      break;
    const unsigned size = h.bitrate ? h.size : free_size + padding_bytes(h);
    if (run.count < Timeline::NEIGHBOURS) {
      run.sizes[run.count] = size;
      run.bitrates[run.count] = h.bitrate ? h.bitrate : free_size;
    }
    ++run.count;
    offset += size;
  }
  if (run.count == want)
    run.reaches_end = offset >= music_end;
  return run;
}

IO::SeekOffset Mp3Decoder::lock_on(IO::SeekOffset from)
{
  // A sync pattern in other data is followed by another where its frame
  // would end by chance once in a few thousand times, so runs of two turn up
  // in a megabyte of such data, runs of three hardly ever. A stream of fewer
  // than three frames runs to the music's end.
  IO::SeekOffset ends_the_stream = -1;
  Header ending;
  unsigned ending_free_data = 0;
  auto take = [this](IO::SeekOffset offset, const Header &h, unsigned size) {
    free_data = h.bitrate ? 0 : size;
    free_rate = h.bitrate ? 0 : free_format_rate(h, size);
    return offset;
  };
  for (IO::SeekOffset offset = from; offset + 4 <= music_end; ++offset) {
    unsigned available;
    const unsigned char *bytes = peek(offset, available);
    Header h;
    if (available < 4 || bytes[0] != 0xFF || !parse_header(bytes, h))
      continue;
    Kind kind;
    kind.layer = h.layer;
    kind.rate = h.rate;
    kind.mono = h.mono;
    const Run run = run_at(offset, kind, 3);
    if (run.count == 3)
      return take(offset, h, run.free_data);
    if (run.reaches_end && ends_the_stream < 0) {
      ends_the_stream = offset;
      ending = h;
      ending_free_data = run.free_data;
    }
  }
  if (ends_the_stream < 0)
    throw std::runtime_error("no mp3 data");
  return take(ends_the_stream, ending, ending_free_data);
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

  const IO::SeekOffset tag_offset = frame_offset();
  start_offset = tag_offset + frame_size;
  if (tag.has_bytes)
    declared_bytes = tag.bytes;
  rate_varies = tag.varying;
  if (tag.toc && tag.has_frames && tag.frames && tag.has_bytes && tag.bytes &&
      std::is_sorted(tag.toc, tag.toc + 100)) {
    time_table.present = true;
    std::copy(tag.toc, tag.toc + 100, time_table.starts);
    time_table.frames = tag.frames;
    time_table.bytes = tag.bytes;
    time_table.origin = tag_offset;
  }
  if (!tag.has_gap && !time_table.present)
    return true;
  // The tag's frame count is what the encoder wrote, not what the stream
  // holds now (cut, joined or edited since, or forged): the frames are
  // counted by their headers, and the padding is cut at their end.
  restart();
  std::vector<Break> found;
  breaks = &found;
  Frame frame;
  while (next_header(timeline, frame)) {
  }
  breaks = nullptr;
  // A stream of exactly the bytes the tag declares was damaged in place, if
  // at all: the frames it lost are those the tag counts and the headers
  // don't, and they are shared out between the breaks by their estimates.
  // Else each break keeps its own estimate.
  const IO::SeekOffset music_bytes = music_end - tag_offset;
  double estimated = 0, least = 0, most = 0;
  for (const Break &b : found) {
    estimated += b.estimate;
    least += b.least;
    most += b.most;
  }
  const double missing = double(tag.frames) - double(timeline.frames);
  const bool counted = time_table.present && music_bytes == IO::SeekOffset(tag.bytes) && missing >= least - 0.5 &&
                       missing <= most + 0.5;
  double before = 0;
  for (const Break &b : found) {
    double lost = b.estimate;
    if (counted) {
      // Each share rounded where the shares so far end, so that they add up
      // to what is missing.
      const double share = estimated > 0 ? b.estimate / estimated : 1.0 / double(found.size());
      const double after = before + share * missing;
      lost = std::floor(after + 0.5) - std::floor(before + 0.5);
      before = after;
    }
    lost_at[b.offset] = static_cast<unsigned long long>(std::max(0.0, std::floor(lost + 0.5)));
  }
  if (!found.empty()) {
    // The walk placed the frames by the first estimates.
    restart();
    while (next_header(timeline, frame)) {
    }
  }
  if (!tag.has_gap)
    return true;
  const unsigned long long total = timeline.next_sample;
  // The synthesis delay pushes the music's last samples past the last
  // frame when the padding is shorter than it: those are never decoded. A
  // stream cut short has none of the padding: its end is music.
  const bool cut_short = tag.has_bytes && music_bytes < IO::SeekOffset(tag.bytes);
  const unsigned end_cut = cut_short ? SYNTHESIS_DELAY : std::max(tag.padding, SYNTHESIS_DELAY);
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

void Mp3Decoder::TimeTable::bounds(IO::SeekOffset from, IO::SeekOffset to, double &least, double &most) const
{
  // Hundredth i begins at a byte that the table gives in 256ths, rounded
  // down by the encoder, and LAME's own reckoning of that byte can be a
  // 256th off again: it lies within a 256th before to two after the entry.
  // So the time at a byte is at least every hundredth surely before it and
  // at most the first one surely after it.
  auto earliest = [this](IO::SeekOffset offset) {
    const double at = double(offset - origin) * 256.0 / bytes;
    unsigned i = 0;
    while (i < 99 && starts[i + 1] + 2.0 <= at)
      ++i;
    return i;
  };
  auto latest = [this](IO::SeekOffset offset) {
    const double at = double(offset - origin) * 256.0 / bytes;
    unsigned i = 100;
    while (i > 0 && starts[i - 1] - 1.0 > at)
      --i;
    return i;
  };
  least = std::max(0.0, (double(earliest(to)) - double(latest(from))) / 100.0 * frames);
  most = (double(latest(to)) - double(earliest(from))) / 100.0 * frames;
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

  // Up to the music's end: the tags behind it are not played. A look ahead
  // may have moved the stream.
  unsigned n = 0;
  const IO::SeekOffset rest = std::max<IO::SeekOffset>(0, music_end - read_offset);
  const unsigned wanted = static_cast<unsigned>(std::min<IO::SeekOffset>(INPUT_SIZE - tail, rest));
  if (!guard_added && wanted) {
    n = read_at(stream, read_offset, input.get() + tail, wanted);
    read_offset += n;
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

bool Mp3Decoder::sync_free_format()
{
  mad_stream &ms = mad->stream;
  const unsigned char *p = ms.next_frame, *end = ms.bufend;
  if (!p)
    return false;
  while (end - p >= 2 && !(p[0] == 0xFF && (p[1] & 0xE0) == 0xE0))
    ++p;
  if (end - p < MAD_BUFFER_GUARD) {
    // The last bytes may begin a sync pattern that the next window ends.
    if (end - ms.next_frame >= MAD_BUFFER_GUARD)
      ms.next_frame = end - MAD_BUFFER_GUARD;
    return false;
  }
  ms.next_frame = p;
  ms.sync = 1;
  return true;
}

bool Mp3Decoder::find_header()
{
  mad_stream &ms = mad->stream;
  for (;;) {
    if (free_rate) {
      // libmad measures a free-format frame by the distance to the next
      // sync pattern it finds whenever it has no rate or has lost sync, and
      // a pattern in the frame's data makes the frame too short: the rest
      // of it is then taken for damage. Found in sync with the stream's
      // rate, every frame has the stream's size.
      ms.freerate = free_rate;
      if (!ms.sync && !sync_free_format()) {
        if (!fill_input())
          return false;
        continue;
      }
    }
    if (!mad_header_decode(&mad->frame.header, &ms))
      return true;
    if (ms.error == MAD_ERROR_BUFLEN) {
      if (!fill_input())
        return false;
      continue;
    }
    if (!MAD_RECOVERABLE(ms.error))
      throw mp3_error("mad_frame_decode", ms.error);
    // libmad has already moved past the bad data.
  }
}

double Mp3Decoder::estimate_lost(const Timeline &line, IO::SeekOffset offset, const Run &after, double &least,
                                 double &most) const
{
  const mad_header &header = mad->frame.header;
  const double gap = static_cast<double>(offset - line.next_offset);
  Header h;
  h.layer = header.layer;
  h.rate = header.samplerate;
  double smallest, largest;
  frame_size_range(h, smallest, largest);
  least = gap / largest;
  most = gap / smallest;
  // Constant-rate frames are as long as their rate makes them, the odd
  // padding byte included on average: the bytes lost then tell the frames
  // lost. Encoders spread the padding bytes so that any run of frames is
  // within a byte of its mean length, which leaves the count exact; a
  // stream whose padding falls anyhow is off by a byte a frame at most,
  // which stays below half a frame in gaps of fewer frames than half a
  // frame's bytes (12 frames of the shortest, 24 bytes). A stream is
  // taken for a constant-rate one while every frame so far and the frames
  // after the gap have one rate, unless its tag frame says "Xing" (which
  // encoders write for a varying rate, "Info" for a constant one): the
  // frames before a break may all have had one rate by chance (a quiet
  // beginning).
  const double bytes_per_bit = double(samples_per_frame(header)) / (8.0 * header.samplerate);
  bool constant = !rate_varies && line.bitrate && header.bitrate == line.bitrate;
  for (unsigned i = 1; i < std::min(after.count, Timeline::NEIGHBOURS); ++i)
    constant = constant && after.bitrates[i] == after.bitrates[0];
  if (constant)
    return gap / (bytes_per_bit * line.bitrate);
  // At a varying rate, where the frames found on both sides of the gap are
  // alike (the largest at most half as long again as the smallest), the
  // music is taken to go on so through the gap: the lost frames are as long
  // as those on average. That is off by the gap's bytes over the wrong mean
  // size where the music in the gap is not like the music around it (the
  // frames of silence and those of a loud passage differ in size tenfold).
  // The tag frame's table of times bounds the time in the gap to within
  // about two hundredths of the stream's whole time, and where the
  // neighbours differ (the music changes there, and may well change in the
  // gap too) its times, read between its hundredths as if the bytes were
  // spread evenly over each, give the estimate: that can be off by what the
  // frames within a hundredth differ from their mean, in a ten-second stream
  // up to some five frames. Without a table the neighbours' mean has to do.
  // Every estimate stays within the fewest and the most frames of the
  // stream's layer and rate that the bytes can hold.
  double sum = 0, smallest_found = 0, largest_found = 0;
  unsigned count = 0;
  auto add = [&](unsigned size) {
    sum += size;
    smallest_found = count ? std::min(smallest_found, double(size)) : size;
    largest_found = std::max(largest_found, double(size));
    ++count;
  };
  for (unsigned i = 0; i < std::min<unsigned long long>(line.sized, Timeline::NEIGHBOURS); ++i)
    add(line.sizes[i]);
  for (unsigned i = 0; i < std::min(after.count, Timeline::NEIGHBOURS); ++i)
    add(after.sizes[i]);
  const bool alike = count && largest_found <= 1.5 * smallest_found;
  double lost = count ? gap * count / sum : least;
  if (time_table.present) {
    double table_least, table_most;
    time_table.bounds(line.next_offset, offset, table_least, table_most);
    if (alike) {
      least = std::max(least, std::min(table_least, most));
      most = std::min(most, std::max(table_most, least));
    } else {
      lost = time_table.frames_at(offset) - time_table.frames_at(line.next_offset);
    }
  }
  return std::min(std::max(lost, least), most);
}

bool Mp3Decoder::next_header(Timeline &line, Frame &frame)
{
  mad_stream &ms = mad->stream;
  const mad_header &header = mad->frame.header;
  Kind kind;
  kind.layer = layer;
  kind.rate = frequency;
  Run after;
  for (;;) {
    if (!find_header())
      return false;
    if (header.layer == layer && header.samplerate == frequency) {
      // A frame where the last one ended continues the stream; one found
      // elsewhere follows lost bytes, and is taken where a run of frames
      // begins.
      const IO::SeekOffset offset = frame_offset();
      if (!line.frames || offset == line.next_offset)
        break;
      after = run_at(offset, kind, Timeline::NEIGHBOURS);
      if (after.count >= 3 || after.reaches_end)
        break;
    }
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
    const auto known = lost_at.find(frame.offset);
    unsigned long long lost;
    if (known != lost_at.end()) {
      lost = known->second;
    } else {
      Break b;
      b.offset = frame.offset;
      b.estimate = estimate_lost(line, frame.offset, after, b.least, b.most);
      if (breaks)
        breaks->push_back(b);
      lost = static_cast<unsigned long long>(b.estimate + 0.5);
    }
    frame.lost = lost * frame.samples;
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
  line.sizes[line.sized++ % Timeline::NEIGHBOURS] = bytes;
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
  // Fresh state: no pending header, no bit reservoir, no overlap or filter
  // memory left from where the decoder was before.
  mad.reset(new Private);
  window_offset = offset;
  read_offset = offset;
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
  restart_at(recent[from].offset);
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
