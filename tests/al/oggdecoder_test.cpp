/*
 * Tests the Ogg Vorbis decoder against reference PCM decoded alongside each file, then checks its
 * seeking, eof state and error reporting. Most tests open the cached one-second stereo file
 * through SoundDecoder, so the decoder type is picked by content. Damaged inputs are built by
 * editing bytes of a real stream and recomputing the page CRC, so the library gets past the
 * checksum and reaches the edited field. FailingStream wraps an in-memory stream to throw at a
 * chosen offset, so I/O errors raised inside the library's read callbacks can be tested.
 */
#include "al/except.h"
#include "al/oggdecoder.h"
#include "al/sounddecoder.h"
#include "io/memory.h"
#include "soundfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace Kvt;
using namespace Kvt::AL;
using SoundFiles::decode_all;

namespace {

// Built on first use and shared by every test that calls it, so the encoder runs once per test run
// for this file.
const SoundFiles::Ogg &stereo()
{
  static SoundFiles::Ogg ogg = SoundFiles::make_ogg("stereo", 44100, 2, 1.0);
  return ogg;
}

// A memory stream that fails once reading reaches a given offset, as a disk
// error would.
class FailingStream : public IO::Seekable {
public:
  // Copies the bytes into its own string before the memory stream is set over them; this relies on
  // data being declared before memory.
  FailingStream(const std::string &d, IO::SeekOffset fail) : data(d), memory(data.data(), data.size()), fail_at(fail) {}

  void set_block(bool) override {}
  void set_inherit(bool) override {}
  unsigned write(const char *, unsigned) override { throw std::logic_error("write"); }
  unsigned read(char *buffer, unsigned size) override
  {
    // Fails only when the read would end past fail_at: at tell 90 with fail_at 100, a 10-byte read
    // succeeds and an 11-byte read throws.
    if (memory.tell() + size > fail_at)
      throw std::runtime_error("disk on fire");
    return memory.read(buffer, size);
  }
  const IO::Handle &get_handle(IO::Mode m) override { return memory.get_handle(m); }
  IO::SeekOffset seek(IO::SeekOffset offset, IO::SeekType type) override { return memory.seek(offset, type); }
  IO::SeekOffset tell() const override { return memory.tell(); }

private:
  // Must stay declared above memory, whose constructor takes a pointer into this string.
  std::string data;
  IO::Memory memory;
  IO::SeekOffset fail_at;
};

} // namespace

TEST(OggDecoder, ErrorTexts)
{
  struct Case {
    int code;
    const char *text;
  } cases[] = {{-1, "No data available"},      {-3, "Missing or corrupt data"}, {-128, "Read error"},
               {-129, "Internal inconsistency"}, {-130, "Not implemented"},       {-131, "Invalid argument"},
               {-132, "Not Vorbis data"},        {-133, "Corrupt Vorbis header"},  {-134, "Unsupported version"},
               {-137, "Bad link"},               {-138, "Stream is not seekable"}, {-135, "Unknown error (-135)"},
               {0, "Unknown error (0)"},         {-2, "Unknown error (-2)"}};
  // Codes outside the known set, including 0 and -2, must produce "Unknown error (n)" with the
  // code itself.
  for (const Case &c : cases)
    EXPECT_EQ(std::string("ov_read: ") + c.text, ogg_error("ov_read", c.code).what()) << c.code;
}

TEST(OggDecoder, DecodesLikeVorbisfileItself)
{
  const SoundFiles::Ogg &ogg = stereo();
  // One second of two 16-bit channels is 4 bytes per sample frame, 44100 × 4 = 176400 bytes.
  ASSERT_EQ(44100u * 4, ogg.raw.size());
  std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_file(ogg.file));
  // open_file picks the decoder from the file's content; this checks that the Ogg one was chosen.
  ASSERT_NE(nullptr, dynamic_cast<OggDecoder *>(decoder.get()));
  EXPECT_EQ(44100u, decoder->get_frequency());
  EXPECT_EQ(STEREO16, decoder->get_format());
  EXPECT_EQ(44100u * 4, decoder->get_size());
  EXPECT_FALSE(decoder->eof());

  std::string pcm = decode_all(*decoder);
  EXPECT_TRUE(decoder->eof());
  ASSERT_EQ(ogg.raw.size(), pcm.size());
  // Expects byte-for-byte equality with the reference, with no tolerance as the MP3 tests allow.
  EXPECT_TRUE(pcm == ogg.raw);
}

TEST(OggDecoder, SeekLandsOnTheSampleFrame)
{
  const SoundFiles::Ogg &ogg = stereo();
  std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_file(ogg.file));
  // Decoding to the end first makes the first seek go backwards from eof, which must clear the eof
  // state.
  decode_all(*decoder);
  ASSERT_TRUE(decoder->eof());
  // Backwards from the end, forwards, to an odd sample frame, and a byte
  // position inside a sample frame (rounded down to its start).
  for (unsigned position : {4u * 30000, 4u * 1000, 4u * 12345, 4u * 20001 + 3, 0u}) {
    decoder->seek(position);
    EXPECT_FALSE(decoder->eof()) << position;
    std::string pcm = decode_all(*decoder, 1000);
    // Rounds a byte position down to its sample frame: 4 × 20001 + 3 = 80007 gives 80004.
    unsigned start = position / 4 * 4;
    EXPECT_TRUE(pcm == ogg.raw.substr(start)) << position;
  }
  decoder->rewind();
  EXPECT_TRUE(decode_all(*decoder) == ogg.raw);
}

TEST(OggDecoder, FailedSeekIsAnError)
{
  std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_file(stereo().file));
  try {
    // Ten seconds into a one-second file; the library's refusal must come out as ogg_error naming
    // ov_pcm_seek.
    decoder->seek(4u * 44100 * 10);
    FAIL() << "seek past the end succeeded";
  } catch (const ogg_error &e) {
    EXPECT_EQ(0u, std::string(e.what()).find("ov_pcm_seek: ")) << e.what();
  }
}

TEST(OggDecoder, MonoFile)
{
  SoundFiles::Ogg ogg = SoundFiles::make_ogg("mono", 22050, 1, 0.5);
  std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_file(ogg.file));
  EXPECT_EQ(22050u, decoder->get_frequency());
  EXPECT_EQ(MONO16, decoder->get_format());
  EXPECT_EQ(ogg.raw.size(), decoder->get_size());
  EXPECT_TRUE(decode_all(*decoder) == ogg.raw);
}

TEST(OggDecoder, MoreThanTwoChannelsAreRefused)
{
  std::string wav = SoundFiles::path("three.wav");
  std::string file = SoundFiles::path("three.ogg");
  // Three channels fit no format the decoder can create, so open_file must throw invalid_argument
  // from create_format.
  SoundFiles::run("sox -n -r 8000 -c 3 -b 16 '" + wav + "' synth 0.2 sine 300 sine 400 sine 500");
  SoundFiles::run("oggenc -Q -o '" + file + "' '" + wav + "'");
  try {
    delete SoundDecoder::open_file(file);
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("create_format", e.what());
  }
}

TEST(OggDecoder, HoleInTheStreamIsSkipped)
{
  SoundFiles::Ogg ogg = SoundFiles::make_ogg("long", 44100, 2, 6.0);
  std::string data = SoundFiles::read_file(ogg.file);
  std::vector<SoundFiles::Page> pages = SoundFiles::ogg_pages(data);
  ASSERT_GT(pages.size(), 6u);
  // Drop a page from the middle: its sequence number goes missing.
  const SoundFiles::Page &gone = pages[pages.size() / 2];
  // Joins the bytes before and after the page, leaving a gap in the page sequence numbers.
  std::string holed = data.substr(0, gone.offset) + data.substr(gone.offset + gone.length);

  IO::Memory memory(holed.data(), holed.size());
  std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_io(memory));
  std::string pcm = decode_all(*decoder);
  EXPECT_TRUE(decoder->eof());
  // Sound before the hole and sound after it both arrive.
  EXPECT_GT(pcm.size(), ogg.raw.size() / 2);
  // Less than the whole but more than half arrives, and both ends match the reference, so decoding
  // resumed after the gap.
  EXPECT_LT(pcm.size(), ogg.raw.size());
  EXPECT_TRUE(pcm.substr(0, 4096) == ogg.raw.substr(0, 4096));
  EXPECT_TRUE(pcm.substr(pcm.size() - 4096) == ogg.raw.substr(ogg.raw.size() - 4096));
}

TEST(OggDecoder, StreamErrorsComeThroughTheLibrary)
{
  std::string data = SoundFiles::read_file(stereo().file);
  // While opening (the headers), and while decoding.
  for (IO::SeekOffset fail_at : {IO::SeekOffset(100), IO::SeekOffset(data.size() / 2)}) {
    FailingStream stream(data, fail_at);
    try {
      std::unique_ptr<SoundDecoder> decoder(SoundDecoder::open_io(stream));
      decode_all(*decoder);
      FAIL() << "no error at " << fail_at;
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ("disk on fire", e.what()) << fail_at;
    }
  }
}

TEST(OggDecoder, NotVorbis)
{
  // An Ogg page that holds no Vorbis stream; the Ogg test comes first, so
  // nothing is tried as MP3.
  std::string data = SoundFiles::read_file(stereo().file);
  std::vector<SoundFiles::Page> pages = SoundFiles::ogg_pages(data);
  std::string page = data.substr(0, pages[0].length);
  page[28] = 'X'; // "\x01vorbis" becomes "\x01vXrbis"
  // Without a valid CRC the page would be dropped as corrupt, and the Vorbis header check would
  // never run.
  SoundFiles::fix_ogg_crc(page, 0, page.size());
  IO::Memory memory(page.data(), page.size());
  try {
    delete SoundDecoder::open_io(memory);
    FAIL();
  } catch (const ogg_error &e) {
    EXPECT_STREQ("ov_open_callbacks: Not Vorbis data", e.what());
  }
}

TEST(OggDecoder, ImpossibleSizesAreRefused)
{
  std::string data = SoundFiles::read_file(stereo().file);
  std::vector<SoundFiles::Page> pages = SoundFiles::ogg_pages(data);

  // The identification header's sample rate (bytes 12 to 15 of the packet,
  // which begins right after the first page's one-entry segment table).
  std::string huge_rate = data;
  std::size_t rate_at = pages[0].offset + 28 + 12;
  for (int i = 0; i < 4; ++i)
    huge_rate[rate_at + i] = char(i == 3 ? 0x7F : 0xFF);
  SoundFiles::fix_ogg_crc(huge_rate, pages[0].offset, pages[0].length);

  // The last page's granule position: the claimed length of the stream.
  std::string huge_length = data;
  const SoundFiles::Page &last = pages.back();
  for (int i = 0; i < 8; ++i)
    huge_length[last.offset + 6 + i] = char(i == 5 ? 0x10 : 0);
  SoundFiles::fix_ogg_crc(huge_length, last.offset, last.length);
  // One whose byte count wraps round to a small number in 64 bits.
  std::string wrapping_length = data;
  for (int i = 0; i < 8; ++i)
    wrapping_length[last.offset + 6 + i] = char(i == 7 ? 0x40 : i == 1 ? 0x01 : 0);
  SoundFiles::fix_ogg_crc(wrapping_length, last.offset, last.length);

  struct Case {
    const char *name;
    const std::string &data;
    const char *what;
  } cases[] = {{"rate", huge_rate, "ov_info: Corrupt Vorbis header"},
               {"length", huge_length, "ov_pcm_total: Corrupt Vorbis header"},
               {"wrapping length", wrapping_length, "ov_pcm_total: Corrupt Vorbis header"}};
  // Each case must be refused with ogg_error naming the call that saw the bad value: ov_info for
  // the rate, ov_pcm_total for both lengths.
  for (const Case &c : cases) {
    IO::Memory memory(c.data.data(), c.data.size());
    try {
      delete SoundDecoder::open_io(memory);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const ogg_error &e) {
      EXPECT_STREQ(c.what, e.what()) << c.name;
    }
  }
}
