// Checks against the system's iconv, which the mapping tables are made from
// and which other programs on the machine use to read and write our text.

#include "codeccases.h"

#include "stringcodec/iso2022jp.h"
#include "stringcodec/jisx0208.h"
#include "stringcodec/utf16.h"
#include "stringcodec/utf8.h"
#include "stringcodec/windows1252.h"

#include <gtest/gtest.h>

#include <iconv.h>

using namespace Kvt::StringCodec;
using namespace CodecCases;

namespace {

// Converts a whole text with iconv; false when iconv refuses any of it.
bool iconv_convert(const char *from, const char *to, const std::string &in, std::string &out) {
  // iconv_open takes the target encoding first and returns (iconv_t)-1 on failure; that case
  // records a test failure so that a missing conversion can't pass silently.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv_open(" << to << ", " << from << ")";
    return false;
  }
  // iconv takes a non-const char** and advances it, hence the copy; an empty input is passed as a
  // null pointer with zero length.
  std::string input = in;
  char *inp = input.empty() ? nullptr : &input[0];
  std::size_t inleft = input.size();
  // Room for four output bytes per input byte plus 16 for escapes and the closing shift; 10 input
  // bytes get 56. Output that needs more makes iconv fail, and ok becomes false.
  out.assign(input.size() * 4 + 16, '\0');
  char *outp = &out[0];
  std::size_t outleft = out.size();
  // Three conditions must all hold: the main call returns no error, all input is consumed, and the
  // flush call with null input succeeds. The flush is where a stateful target such as ISO-2022-JP
  // writes its return to the initial set.
  bool ok = iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1) && inleft == 0 &&
            iconv(cd, nullptr, nullptr, &outp, &outleft) != static_cast<std::size_t>(-1);
  // outleft counts the unused bytes, so this keeps exactly what iconv wrote, even when it failed
  // part way.
  out.resize(out.size() - outleft);
  iconv_close(cd);
  return ok;
}

// Reads the little-endian 32-bit units that "UCS-4LE" produces; a final unit of fewer than four
// bytes is dropped. Bytes 42 30 00 00 give 0x3042.
UnicodeString from_ucs4(const std::string &bytes) {
  UnicodeString r;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
    r += static_cast<UnicodeChar>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                  static_cast<unsigned char>(bytes[i + 2]) << 16 |
                                  static_cast<unsigned char>(bytes[i + 3]) << 24);
  return r;
}

// Kana, kanji, full-width forms and ASCII, as a Japanese text would mix them.
const char sample[] = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x81\xE4\xB8\x96\xE7\x95\x8C"
                      "\xEF\xBC\x81 Hello, world.\n"
                      "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\xE3\x81\xA8\xE6\xBC\xA2\xE5\xAD\x97"
                      "\xE3\x81\xA8 ASCII \xE3\x81\x8C\xE6\xB7\xB7\xE3\x81\x96\xE3\x82\x8B\xE6\x96\x87\xE7\xAB\xA0"
                      "\xE3\x80\x82 \xE2\x80\x95 \xE3\x80\x8C\xE5\xBC\x95\xE7\x94\xA8\xE3\x80\x8D"
                      "\xEF\xBC\x88\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x89\n";

// Walks all 94×94 ku-ten positions and compares each with iconv's EUC-JP decoding, whose two bytes
// are the ku and the ten each plus 0xA0.
TEST(Iconv, JisX0208AgreesWithEucJp) {
  unsigned ours = 0;
  for (int ku = 1; ku <= 94; ++ku)
    for (int ten = 1; ten <= 94; ++ten) {
      // Rows 9 to 15 and rows above 84 must be empty in our table, whatever iconv says about them.
      if ((ku > 8 && ku < 16) || ku > 84) {
        EXPECT_EQ(jisx0208_to_ucs(Kuten(ku, ten)), 0) << ku << "-" << ten;
        continue;
      }
      std::string out;
      bool known = iconv_convert("EUC-JP", "UCS-4LE", bytes({ku + 0xA0, ten + 0xA0}), out);
      UnicodeChar c = jisx0208_to_ucs(Kuten(ku, ten));
      if (c)
        ++ours;
      // Position 1-32 is kept out of the comparison: our table must give U+005C there, and
      // JisX0208.Lookups checks the same value.
      if (ku == 1 && ten == 32) {
        EXPECT_EQ(c, 0x5C);
        continue;
      }
      // A position iconv refuses counts as empty, so our table must give 0 there as well.
      UnicodeString theirs = known ? from_ucs4(out) : UnicodeString();
      ASSERT_EQ(hex(c ? UnicodeString{c} : UnicodeString()), hex(theirs)) << ku << "-" << ten;
    }
  // The number of non-empty positions seen; JisX0208.EveryCharacterRoundTrips expects the same
  // count.
  EXPECT_EQ(ours, 6879u);
}

// Every one of the 256 bytes is decoded alone. A byte iconv refuses must decode to nothing under
// IGNORE_ERRORS, so unassigned bytes are checked as well.
TEST(Iconv, Windows1252AgreesWithCp1252) {
  Windows1252::Decoder decoder(IGNORE_ERRORS);
  for (int b = 0; b <= 0xFF; ++b) {
    std::string byte(1, static_cast<char>(b)), out;
    bool known = iconv_convert("CP1252", "UCS-4LE", byte, out);
    UnicodeString theirs = known ? from_ucs4(out) : UnicodeString();
    EXPECT_EQ(hex(decoder.decode(byte)), hex(theirs)) << b;
  }
}

// iconv's ISO-2022-JP output must contain an escape, which shows a set other than ASCII was used,
// and our decoder must read it back as the same text.
TEST(Iconv, Iso2022JpBothWays) {
  Utf8::Decoder utf8;
  UnicodeString text = utf8.decode(sample);

  std::string theirs;
  ASSERT_TRUE(iconv_convert("UTF-8", "ISO-2022-JP", sample, theirs));
  ASSERT_NE(theirs.find('\x1B'), std::string::npos);
  Iso2022Jp::Decoder decoder;
  EXPECT_EQ(hex(decoder.decode(theirs)), hex(text));

  Iso2022Jp::Encoder encoder;
  // Our output must pass back through iconv to the original UTF-8 and must also equal iconv's
  // bytes exactly, escapes and closing shift included.
  std::string ours = encoder.encode(text);
  std::string back;
  ASSERT_TRUE(iconv_convert("ISO-2022-JP", "UTF-8", ours, back));
  EXPECT_EQ(back, sample);
  EXPECT_EQ(hex(ours), hex(theirs));
}

// The decode check uses the sample alone; the UTF-16 checks append the same extra bytes to both
// the decoded text and iconv's input, so both sides convert one string.
TEST(Iconv, UnicodeCodecsAgree) {
  Utf8::Decoder utf8;
  UnicodeString text = utf8.decode(std::string(sample) + "\xC3\xA9\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD");

  std::string ucs4;
  ASSERT_TRUE(iconv_convert("UTF-8", "UCS-4LE", sample, ucs4));
  EXPECT_EQ(hex(utf8.decode(sample)), hex(from_ucs4(ucs4)));

  std::string theirs;
  ASSERT_TRUE(iconv_convert("UTF-8", "UTF-16LE", std::string(sample) + "\xC3\xA9\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD",
                            theirs));
  // Our little-endian encoder starts with the FF FE byte order mark, which iconv's UTF-16LE output
  // lacks, so the mark is put in front of theirs before comparing.
  Utf16::Encoder encoder(THROW_ON_ERROR, Utf16::LITTLE);
  EXPECT_EQ(hex(encoder.encode(text)), hex("\xFF\xFE" + theirs));
  // This decoder is given iconv's bytes, which carry no byte order mark, and must still read them
  // as little-endian.
  Utf16E<Utf16::LITTLE>::Decoder decoder;
  EXPECT_EQ(hex(decoder.decode(theirs)), hex(text));
}

} // namespace
