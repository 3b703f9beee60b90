/*
 * Checks how SoundDecoder picks a decoder from a stream's first bytes. The outcome helper turns
 * each open_io result into a short string: either the concrete decoder class, found by
 * dynamic_cast, or the caught exception's kind and message. That lets one loop compare a whole
 * table of byte prefixes. Further tests check that the stream is rewound before decoding and how
 * open_file fails.
 */
#include "al/except.h"
#include "al/mp3decoder.h"
#include "al/oggdecoder.h"
#include "al/sounddecoder.h"
#include "io/except.h"
#include "io/memory.h"
#include "soundfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace Kvt;
using namespace Kvt::AL;

namespace {

// What open_io makes of a stream: the decoder's class, or the exception's
// text.
std::string outcome(const std::string &data)
{
  IO::Memory memory(data.data(), data.size());
  try {
    // The unique_ptr frees the decoder on every return path. Catch clauses are tried in order, so
    // the specific types listed first take precedence over std::runtime_error.
    std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_io(memory));
    if (dynamic_cast<OggDecoder *>(decoder.get()))
      return "ogg";
    if (dynamic_cast<Mp3Decoder *>(decoder.get()))
      return "mp3";
    return "other";
  } catch (const unsupported_sound &e) {
    return std::string("unsupported: ") + e.what();
  } catch (const ogg_error &e) {
    return std::string("ogg_error: ") + e.what();
  } catch (const std::runtime_error &e) {
    return std::string("runtime_error: ") + e.what();
  }
}

} // namespace

TEST(SoundDecoder, Signatures)
{
  std::string ogg = SoundFiles::read_file(SoundFiles::make_ogg("sig", 8000, 1, 0.2).file);
  std::string mp3 = SoundFiles::read_file(SoundFiles::make_mp3("sig", 44100, 1, 0.2).file);
  // The bare file must begin with a frame sync byte rather than an ID3 tag, so the plain MP3 case
  // exercises the sync path.
  ASSERT_EQ(0xFF, uint8_t(mp3[0]));

  struct Case {
    std::string data;
    std::string expected;
  } cases[] = {
      {std::string("RIFF\x24\x08\x00\x00 and more", 17), "unsupported: 52 49 46 46 24 08 00 00"},
      {ogg, "ogg"},
      {mp3, "mp3"},
      // A frame sync with nothing decodable behind it is the MP3 decoder's
      // to refuse.
      {std::string("\xFF\xFB\x00\x00\x00\x00\x00\x00", 8), "runtime_error: no mp3 data"},
      {std::string("\xFF\xDF\x90\x00\x00\x00\x00\x00", 8), "unsupported: FF DF 90 00 00 00 00 00"},
      {std::string("ID4\x03\x00\x00\x00\x00", 8), "unsupported: 49 44 34 03 00 00 00 00"},
      {"ID3", "runtime_error: no mp3 data"},
      // A tag longer than the stream.
      {std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + mp3.substr(0, 500), "runtime_error: no mp3 data"},
      {std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + mp3, "mp3"},
      // "OggS" is never tried as MP3.
      {std::string("OggS\xFF\xFB\x90\x00", 8) + std::string(200, '\0'), "ogg_error: ov_open_callbacks: Not Vorbis data"},
      // Bytes beyond a short stream's end read as zero.
      {"abc", "unsupported: 61 62 63 00 00 00 00 00"},
      {"", "unsupported: 00 00 00 00 00 00 00 00"},
  };
  // The expected string doubles as the failure label, so a mismatch names its case.
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, outcome(c.data)) << "stream beginning " << c.expected;
}

TEST(SoundDecoder, StreamIsRewoundBeforeDecoding)
{
  SoundFiles::Ogg ogg = SoundFiles::make_ogg("rewound", 8000, 1, 0.2);
  std::string data = SoundFiles::read_file(ogg.file);
  IO::Memory memory(data.data(), data.size());
  // Leaving the position at 100 checks that open_io starts decoding from offset 0; otherwise the
  // first 100 bytes would be missing from the result.
  memory.seek(100, IO::FROM_START);
  std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_io(memory));
  // The 100 spare bytes let an over-long decoding show up as a size mismatch instead of being cut
  // off.
  std::string pcm(ogg.raw.size() + 100, '\0');
  unsigned total = 0;
  // Reads until the decoder returns 0, each call writing after what came before.
  while (unsigned n = decoder->read(&pcm[total], pcm.size() - total))
    total += n;
  EXPECT_EQ(ogg.raw.size(), total);
  EXPECT_TRUE(pcm.substr(0, total) == ogg.raw);
}

TEST(SoundDecoder, OpenFileFailures)
{
  // A missing file surfaces as the IO layer's exception rather than as unsupported_sound.
  EXPECT_THROW(SoundDecoder::open_file(SoundFiles::path("missing.ogg")), IO::file_not_found);
  std::string junk = SoundFiles::path("junk.bin");
  // Only six bytes: the message pads the last two with 00, as open_io does for any short stream.
  SoundFiles::write_file(junk, "RIFF\x24\x08");
  try {
    SoundDecoder::open_file(junk);
    FAIL();
  } catch (const unsupported_sound &e) {
    EXPECT_STREQ("52 49 46 46 24 08 00 00", e.what());
  }
}
