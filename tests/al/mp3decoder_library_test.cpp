// The MP3 decoder over files as a music library holds them: tags in front
// of the music and behind it whose data holds frame syncs (cover art) or
// whole runs of frames, the tag frame as ffmpeg writes it, and files cut
// short. Each decodes as the stream alone does, or as mpg123 decodes it.

#include "al/mp3decoder.h"
#include "mp3streams.h"

#include <gtest/gtest.h>

#include <random>

using namespace Kvt;
using namespace Kvt::AL;
using namespace Mp3Streams;

namespace {

std::string syncsafe(std::size_t v)
{
  return std::string{char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

std::string little_endian32(uint32_t v)
{
  return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// An ID3v2 tag of one frame; a version 4 tag may have a footer.
std::string id3v2(unsigned version, unsigned flags, const std::string &id, const std::string &content)
{
  const std::size_t size = content.size();
  const std::string frame_size =
      version == 4 ? syncsafe(size) : SoundFiles::big_endian32(static_cast<uint32_t>(size));
  const std::string body = id + frame_size + std::string(2, '\0') + content;
  const std::string head = std::string("ID3") + char(version) + '\0' + char(flags) + syncsafe(body.size());
  std::string tag = head + body;
  if (flags & 0x10)
    tag += std::string("3DI") + head.substr(3);
  return tag;
}

// Bytes of a PNG file as a picture in a tag holds it: the signature, a
// header chunk and a data chunk of bytes that look random, with frame
// syncs in them: a run of two frames at 12 kHz mono (libmad takes a frame
// for the first when another sync follows where it ends), a pair of
// free-format headers (whose rate libmad measures by the distance between
// them) and a run of two frames of the music's own kind.
std::string png_like(std::size_t size, uint32_t seed)
{
  std::mt19937 random(seed);
  std::string data("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x04\0\0\0\x03\0\x08\x06\0\0\0\0\0\0\0", 33);
  data += SoundFiles::big_endian32(static_cast<uint32_t>(size)) + "IDAT";
  std::string idat(size, '\0');
  for (char &c : idat)
    c = char(random());
  auto plant = [&idat](std::size_t at, const std::string &header, std::size_t frame, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
      idat.replace(at + i * frame, 4, header);
    // Nothing where a third would begin.
    idat[at + count * frame] = '\0';
  };
  for (std::size_t at = 100; at + 4000 < size; at += size / 7) {
    plant(at, std::string("\xFF\xE3\x44\xC0", 4), 192, 2);
    plant(at + 1000, std::string("\xFF\xFB\x00\x64", 4), 300, 2);
    plant(at + 2000, std::string("\xFF\xFB\x90\x64", 4), 417, 2);
  }
  return data + idat + std::string(4, '\0') + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
}

// A picture frame of an ID3v2.3 tag holding the bytes.
std::string apic(const std::string &picture)
{
  return id3v2(3, 0, "APIC", std::string("\0image/png\0\x03\0", 13) + picture);
}

// The first frames of a stream of another kind (8 kHz mono), as a tag's
// attached object may hold a preview: a run of real frames.
const std::string &other_frames()
{
  static std::string frames;
  if (frames.empty()) {
    const Stream &s = stream("--cbr -b 16 -m m --resample 8", 1, 1.0);
    const std::vector<FrameAt> walked = walk_frames(s.data);
    frames = s.data.substr(walked.at(1).offset, walked.at(12).offset - walked.at(1).offset);
  }
  return frames;
}

// Random bytes with the same false frames as the picture's, and no tag.
std::string garbage(std::size_t size, uint32_t seed)
{
  return png_like(size, seed).substr(41);
}

} // namespace

// Every ID3v2 tag in front is passed over, however many, with or without a
// footer (flag 0x10, which no other flag is taken for), and the stream is
// taken to begin only where three frames follow one another, so neither
// the false syncs of cover art nor a run of frames of another kind in a tag
// nor random bytes in front are taken for the music.
TEST(Mp3DecoderLibrary, WhateverStandsInFrontTheMusicIsTheStreamAlone)
{
  const Stream &plain = stream("--cbr -b 128");
  const std::string small = id3v2(3, 0, "TIT2", std::string("\0Plasma", 7));
  const std::string art = apic(png_like(120000, 1));
  const std::string preview = id3v2(3, 0, "GEOB", std::string("\0audio/mpeg\0\0\0", 14) + other_frames());
  const struct {
    const char *name;
    std::string front;
  } cases[] = {
      {"small tag, cover art", small + art},
      {"small tag, cover art, tag with a footer", small + art + id3v2(4, 0x10, "TIT2", std::string("\0x", 2))},
      {"tag with a footer, preview frames", id3v2(4, 0x10, "TIT2", std::string("\0x", 2)) + preview + art},
      // Flags beside the footer's: unsynchronisation, an extended header
      // and experimental.
      {"tags of other flags, preview frames",
       id3v2(4, 0x80, "TIT2", std::string("\0a", 2)) + id3v2(4, 0x40, "TIT2", std::string("\0b", 2)) +
           id3v2(4, 0x20, "TIT2", std::string("\0c", 2)) + id3v2(3, 0xE0, "TIT2", std::string("\0d", 2)) +
           preview},
      {"random bytes with false frames", garbage(200000, 2)},
      {"a tag, random bytes", small + garbage(30000, 3)},
  };
  ASSERT_GT(other_frames().size(), 500u);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Opened o(c.front + plain.data);
    EXPECT_EQ(44100u, o.decoder->get_frequency());
    EXPECT_EQ(STEREO16, o.decoder->get_format());
    EXPECT_EQ(plain.pcm.size(), o.decoder->get_size());
    const std::string pcm = decode_all(*o.decoder, 4000);
    EXPECT_EQ(plain.pcm.size(), pcm.size());
    EXPECT_TRUE(pcm == plain.pcm);
    const long long middle = plain.pcm.size() / plain.unit / 2;
    EXPECT_TRUE(read_from(*o.decoder, plain.unit, middle, 3000) == plain.pcm.substr(middle * plain.unit, 3000 * 4));
  }
}

namespace {

// APEv2 tag of one binary item, with its footer and, if asked, its header.
std::string apev2(const std::string &key, const std::string &value, bool header)
{
  const std::string item = little_endian32(static_cast<uint32_t>(value.size())) + little_endian32(2) + key +
                           std::string(1, '\0') + value;
  auto frame = [&](bool is_header) {
    uint32_t flags = (header ? 0x80000000u : 0) | (is_header ? 0x20000000u : 0);
    return std::string("APETAGEX") + little_endian32(2000) + little_endian32(static_cast<uint32_t>(item.size() + 32)) +
           little_endian32(1) + little_endian32(flags) + std::string(8, '\0');
  };
  return (header ? frame(true) : std::string()) + item + frame(false);
}

std::string id3v1()
{
  std::string tag = "TAG" + std::string("Plasma") + std::string(30 - 6, '\0');
  tag += std::string(125 - tag.size() + 3, '\0');
  return tag;
}

std::string lyrics3v2(const std::string &text)
{
  const std::string field = "LYR" + std::string(5 - std::to_string(text.size()).size(), '0') +
                            std::to_string(text.size()) + text;
  const std::string body = "LYRICSBEGIN" + field;
  const std::string size = std::to_string(body.size());
  return body + std::string(6 - size.size(), '0') + size + "LYRICS200";
}

// Frames of the music's own kind, copied from its middle, in a run of five.
std::string own_frames(const Stream &s)
{
  const std::vector<FrameAt> walked = walk_frames(s.data);
  const std::size_t from = walked.size() / 2;
  return s.data.substr(walked.at(from).offset, walked.at(from + 5).offset - walked.at(from).offset);
}

} // namespace

// The tags a library puts behind the music end it where they begin: cover
// art in them, even with a run of the music's own frames inside, adds
// nothing to the music, at its end or in its size, and seeks near the end
// equal the continuous decoding. Bytes behind the music that are no tag
// add nothing either unless a run of frames begins in them.
TEST(Mp3DecoderLibrary, WhateverStandsBehindTheMusicIsNotPlayed)
{
  for (const char *options : {"--cbr -b 128", "-V 2"}) {
    SCOPED_TRACE(options);
    const Stream &plain = stream(options);
    const std::string art = png_like(150000, 4);
    const std::string art_with_frames = art.substr(0, 60000) + own_frames(plain) + art.substr(60000);
    const struct {
      const char *name;
      std::string back;
    } cases[] = {
        {"APEv2 with header", apev2("Cover Art (Front)", std::string("cover.png\0", 10) + art_with_frames, true)},
        {"APEv2 without header, ID3v1",
         apev2("Cover Art (Front)", std::string("cover.png\0", 10) + art_with_frames, false) + id3v1()},
        {"ID3v2 with footer", id3v2(4, 0x10, "APIC", std::string("\0image/png\0\x03\0", 13) + art_with_frames)},
        {"ID3v2 with footer, APEv2, Lyrics3, ID3v1",
         id3v2(4, 0x10, "APIC", std::string("\0image/png\0\x03\0", 13) + art) +
             apev2("Cover Art (Front)", art_with_frames, true) + lyrics3v2("la la") + id3v1()},
        {"Lyrics3 of the first version, ID3v1", "LYRICSBEGINla la" + own_frames(plain) + "LYRICSEND" + id3v1()},
        {"bytes that are no tag", garbage(50000, 5)},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      Opened o(plain.data + c.back);
      EXPECT_EQ(plain.pcm.size(), o.decoder->get_size());
      const std::string pcm = decode_all(*o.decoder, 4000);
      EXPECT_EQ(plain.pcm.size(), pcm.size());
      EXPECT_TRUE(pcm == plain.pcm);
      const long long total = plain.pcm.size() / plain.unit;
      for (long long p : {total - 3000, total - 1152, total - 1}) {
        EXPECT_TRUE(read_from(*o.decoder, plain.unit, p, 4000) == plain.pcm.substr(p * plain.unit)) << p;
      }
    }
  }
}

namespace {

unsigned crc16(const std::string &data, std::size_t size)
{
  unsigned crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= uint8_t(data[i]);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// A lame-made stream with its tag frame made anew the way ffmpeg makes it:
// a frame without check word of the stream's layer, rate and channels at
// the bit rate nearest the given one that holds the tag (the next higher
// ones otherwise), zeros but for the tag: "Xing" or "Info" as lame wrote
// it, the frame and byte counts, the table of times, a quality of 0, then
// the extension: the encoder's name in 9 bytes, zeros, the encoder's delay
// and padding (lame's), zeros, the byte count again, the CRC of the music's
// frames, and the check word over the frame's first 190 bytes with the
// check word itself 0.
std::string as_ffmpeg_makes_it(const std::string &lame_made, unsigned kbits, const std::string &name)
{
  const std::vector<FrameAt> frames = walk_frames(lame_made);
  const unsigned char *h = reinterpret_cast<const unsigned char *>(lame_made.data());
  const unsigned version = (h[1] >> 3) & 3;
  const bool lsf = version != 3, mono = (h[3] >> 6) == 3;
  const unsigned rate_index = (h[2] >> 2) & 3;
  const unsigned rate = (rate_index == 0 ? 44100 : rate_index == 1 ? 48000 : 32000) >> (lsf ? (version == 2 ? 1 : 2) : 0);
  const SoundFiles::TagFrame lame_tag = SoundFiles::find_tag_frame(lame_made);
  const std::size_t xing = 4 + (lsf ? (mono ? 9 : 17) : (mono ? 17 : 32));
  EXPECT_EQ(xing, lame_tag.tag);
  static const unsigned short table[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                              {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  unsigned index = 1;
  for (unsigned i = 1; i < 15; ++i)
    if (std::abs(int(table[lsf][i]) - int(kbits)) < std::abs(int(table[lsf][index]) - int(kbits)))
      index = i;
  std::size_t size = 0;
  for (;; ++index) {
    size = (lsf ? 72 : 144) * 1000 * table[lsf][index] / rate;
    if (size >= xing + 156)
      break;
  }
  const std::string music = lame_made.substr(frames.at(1).offset);
  std::string f(size, '\0');
  f[0] = '\xFF';
  f[1] = char(0xE0 | (version << 3) | 0x02 | 0x01);
  f[2] = char((index << 4) | (rate_index << 2));
  f[3] = char((mono ? 3 : 0) << 6);
  f.replace(xing, 4, lame_made.substr(xing, 4));
  f.replace(xing + 4, 4, SoundFiles::big_endian32(0x0F));
  f.replace(xing + 8, 4, lame_made.substr(xing + 8, 4));
  const uint32_t bytes = static_cast<uint32_t>(size + music.size());
  f.replace(xing + 12, 4, SoundFiles::big_endian32(bytes));
  f.replace(xing + 16, 100, lame_made.substr(xing + 16, 100));
  const std::size_t extension = xing + 120;
  f.replace(extension, name.size(), name);
  f.replace(extension + 21, 3, lame_made.substr(lame_tag.extension + 21, 3));
  f.replace(extension + 28, 4, SoundFiles::big_endian32(bytes));
  const unsigned music_crc = crc16(music, music.size());
  f[extension + 32] = char(music_crc >> 8);
  f[extension + 33] = char(music_crc & 0xFF);
  // Shorter frames (from the lowest bit rates that hold the tag) are not
  // made here: ffmpeg's check word would cover bytes beyond them.
  EXPECT_GE(size, 190u);
  if (size < 190)
    return f + music;
  const unsigned check = crc16(f, 190);
  f[extension + 34] = char(check >> 8);
  f[extension + 35] = char(check & 0xFF);
  return f + music;
}

} // namespace

// ffmpeg's tag frame at every version, mono and stereo: its check word is
// over another span than LAME's but for MPEG-1 stereo, so the check word
// and the encoder's name each tell the extension. The music is mpg123's
// decoding of the file and our decoding of the stream as lame made it.
TEST(Mp3DecoderLibrary, FfmpegsTagFrameIsReadAtEveryRate)
{
  const struct {
    unsigned rate, channels, kbits;
  } cases[] = {
      {8000, 1, 24},  {8000, 2, 32},  {22050, 1, 64}, {22050, 2, 64},
      {24000, 1, 64}, {24000, 2, 80}, {44100, 1, 64}, {44100, 2, 128},
  };
  for (const auto &c : cases) {
    const std::string options = "--cbr -b " + std::to_string(c.kbits) + (c.channels == 1 ? " -m m" : "") +
                                " --resample " + std::to_string(c.rate / 1000.0).substr(0, 5);
    SCOPED_TRACE(options);
    const Stream &lame = stream(options, c.channels, 2.0);
    // Under the name ffmpeg writes, and under one no encoder writes, which
    // only the check word vouches for.
    for (const char *name : {"Lavc60.31", "Xyzzy1.00"}) {
      SCOPED_TRACE(name);
      const std::string data = as_ffmpeg_makes_it(lame.data, c.kbits, name);
      const Changed ours = decode_changed("ffmpeg_" + std::to_string(c.rate) + "_" + std::to_string(c.channels), data);
      const std::string theirs = SoundFiles::mpg123_raw(ours.file);
      EXPECT_EQ(theirs.size(), ours.pcm.size());
      EXPECT_EQ(theirs.size(), ours.size);
      EXPECT_GE(1, worst_difference(ours.pcm, theirs));
      EXPECT_TRUE(ours.pcm == lame.pcm);
      EXPECT_EQ(std::size_t(2.0 * c.rate + 0.5) * lame.unit, ours.pcm.size());
    }
  }
}

// A file cut short has none of the encoder's padding at its end, which the
// tag frame would cut: all of its music is played, at least as much as
// mpg123 plays, each sample that of the whole file's decoding.
TEST(Mp3DecoderLibrary, AFileCutShortPlaysAllItsMusic)
{
  const Stream &whole = stream("-V 2", 2, 8.0);
  for (double part : {0.6, 0.3, 0.95}) {
    SCOPED_TRACE(part);
    const std::string cut = whole.data.substr(0, std::size_t(whole.data.size() * part));
    const Changed ours = decode_changed("cut_" + std::to_string(int(part * 100)), cut);
    const std::string theirs = SoundFiles::mpg123_raw(ours.file);
    EXPECT_GE(ours.pcm.size(), theirs.size());
    EXPECT_EQ(ours.size, ours.pcm.size());
    EXPECT_TRUE(ours.pcm == whole.pcm.substr(0, ours.pcm.size()));
    // Up to the last whole frame's samples and the overlap it leaves.
    EXPECT_LE(ours.pcm.size(), whole.pcm.size());
    Opened o(cut);
    const long long end = ours.pcm.size() / whole.unit;
    EXPECT_TRUE(read_from(*o.decoder, whole.unit, end - 2000, 3000) == ours.pcm.substr((end - 2000) * whole.unit));
  }
}
