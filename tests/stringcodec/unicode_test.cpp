/*
 * Checks the UTF-8, UTF-16 and ASCII codecs against tables of input, expected output, error
 * message and stopping point, in each of the three error modes. Codec objects come from Maker
 * functions that take an ErrorMode, so one table row fixes both the codec and how it reacts to bad
 * input. The tests drive decoders and encoders directly for the behaviour that tables cannot show:
 * appending to an existing output, keeping what was produced before a throw, and byte-order state
 * that survives reset. The Framework tests cover what all codecs share: resolving DEFAULT, names,
 * exception messages and detect.
 */
#include "codeccases.h"

#include "stringcodec/ascii.h"
#include "stringcodec/utf16.h"
#include "stringcodec/utf8.h"

#include <gtest/gtest.h>

using namespace Kvt::StringCodec;
using namespace CodecCases;

namespace {

// Factory for a UTF-16 codec in AUTO order; the Utf16 tables below show it writes big-endian and,
// when decoding, follows a leading byte-order mark.
Codec *utf16(ErrorMode em) { return new Utf16(em, Utf16::AUTO); }
// Fixed big-endian UTF-16; these encoders still write a mark, as the tables below show.
Codec *utf16be(ErrorMode em) { return new Utf16(em, Utf16::BIG); }
// Fixed little-endian UTF-16, whose encoder puts FF FE before the first character it writes.
Codec *utf16le(ErrorMode em) { return new Utf16(em, Utf16::LITTLE); }

// Makers for codecs whose constructors take only the error mode.
const Maker utf8 = make<Utf8>;
const Maker ascii = make<Ascii>;

TEST(Utf8, DecodeTable) {
  // Each row gives a name, a maker, an error mode, the input bytes and the characters expected.
  // Rows that throw also give the message and a number that, in these rows, is the offset of the
  // first byte of the failing sequence. As an example of the bit arithmetic, C3 A9 gives (0x03 <<
  // 6) | 0x29 = 0xE9. The valid rows sit at the edges of each length: DF BF is 0x7FF, the largest
  // two-byte value, and ED 9F BF and EE 80 80 sit on either side of the surrogate block.
  const DecodeCase cases[] = {
    {"ascii", utf8, THROW_ON_ERROR, "Az~\x7F", {0x41, 0x7A, 0x7E, 0x7F}},
    {"nul byte", utf8, THROW_ON_ERROR, bytes({0x00, 0x41}), {0, 0x41}},
    {"two bytes", utf8, THROW_ON_ERROR, bytes({0xC3, 0xA9, 0xDF, 0xBF}), {0xE9, 0x7FF}},
    {"three bytes", utf8, THROW_ON_ERROR, bytes({0xE0, 0xA0, 0x80, 0xE2, 0x82, 0xAC, 0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}),
     {0x800, 0x20AC, 0xD7FF, 0xE000}},
    {"four bytes", utf8, THROW_ON_ERROR, bytes({0xF0, 0x90, 0x80, 0x80, 0xF0, 0x9F, 0x98, 0x80, 0xF4, 0x8F, 0xBF, 0xBD}),
     {0x10000, 0x1F600, 0x10FFFD}},
    {"replacement character", utf8, THROW_ON_ERROR, bytes({0xEF, 0xBF, 0xBD}), {0xFFFD}},
    // A broken sequence takes the head and its continuation bytes only.
    {"cut by ascii, ignore", utf8, IGNORE_ERRORS, bytes({0x61, 0xC3, 0x62}), {0x61, 0x62}},
    {"cut by ascii, trans", utf8, TRANSLITERATE, bytes({0x61, 0xC3, 0x62}), {0x61, 0xFFFD, 0x62}},
    {"cut by ascii, throw", utf8, THROW_ON_ERROR, bytes({0x61, 0xC3, 0x62}), {0x61},
     "C3 (incomplete UTF-8 character)", 1},
    {"cut by a head, trans", utf8, TRANSLITERATE, bytes({0xE2, 0x82, 0xC3, 0xA9}), {0xFFFD, 0xE9}},
    {"cut by a head, throw", utf8, THROW_ON_ERROR, bytes({0xE2, 0x82, 0xC3, 0xA9}), {},
     "E2 82 (incomplete UTF-8 character)", 0},
    {"cut by the end", utf8, THROW_ON_ERROR, bytes({0x41, 0xF0, 0x9F, 0x98}), {0x41},
     "F0 9F 98 (incomplete UTF-8 character)", 1},
    {"cut by the end, ignore", utf8, IGNORE_ERRORS, bytes({0x41, 0xF0, 0x9F, 0x98}), {0x41}},
    {"stray", utf8, THROW_ON_ERROR, bytes({0x80}), {}, "80 (stray UTF-8 head byte)", 0},
    {"stray after text", utf8, THROW_ON_ERROR, bytes({0x41, 0x42, 0xBF, 0x43}), {0x41, 0x42},
     "BF (stray UTF-8 head byte)", 2},
    {"stray, trans", utf8, TRANSLITERATE, bytes({0xBF, 0x80, 0x43}), {0xFFFD, 0xFFFD, 0x43}},
    {"overlong two", utf8, THROW_ON_ERROR, bytes({0xC0, 0x80}), {}, "C0 80 (denormalized UTF-8 sequence)", 0},
    {"overlong two, C1", utf8, THROW_ON_ERROR, bytes({0xC1, 0xBF}), {}, "C1 BF (denormalized UTF-8 sequence)", 0},
    {"overlong three", utf8, THROW_ON_ERROR, bytes({0xE0, 0x9F, 0xBF}), {},
     "E0 9F BF (denormalized UTF-8 sequence)", 0},
    {"overlong four", utf8, THROW_ON_ERROR, bytes({0xF0, 0x8F, 0xBF, 0xBF}), {},
     "F0 8F BF BF (denormalized UTF-8 sequence)", 0},
    {"overlong, trans takes it whole", utf8, TRANSLITERATE, bytes({0xE0, 0x80, 0x80, 0x41}), {0xFFFD, 0x41}},
    {"surrogate", utf8, THROW_ON_ERROR, bytes({0xED, 0xA0, 0x80}), {}, "ED A0 80 (undefined UTF-8 character)", 0},
    {"FFFE", utf8, THROW_ON_ERROR, bytes({0xEF, 0xBF, 0xBE}), {}, "EF BF BE (undefined UTF-8 character)", 0},
    {"FFFF", utf8, THROW_ON_ERROR, bytes({0xEF, 0xBF, 0xBF}), {}, "EF BF BF (undefined UTF-8 character)", 0},
    {"1FFFE", utf8, THROW_ON_ERROR, bytes({0xF0, 0x9F, 0xBF, 0xBE}), {},
     "F0 9F BF BE (undefined UTF-8 character)", 0},
    {"above 10FFFF", utf8, THROW_ON_ERROR, bytes({0xF4, 0x90, 0x80, 0x80}), {},
     "F4 90 80 80 (undefined UTF-8 character)", 0},
    {"five bytes", utf8, THROW_ON_ERROR, bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), {},
     "F8 88 80 80 80 (undefined UTF-8 character)", 0},
    {"five bytes overlong", utf8, THROW_ON_ERROR, bytes({0xF8, 0x87, 0xBF, 0xBF, 0xBF}), {},
     "F8 87 BF BF BF (denormalized UTF-8 sequence)", 0},
    {"six bytes", utf8, THROW_ON_ERROR, bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), {},
     "FC 84 80 80 80 80 (undefined UTF-8 character)", 0},
    {"seven bytes, 2^31", utf8, THROW_ON_ERROR, bytes({0xFE, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80}), {},
     "FE 82 80 80 80 80 80 (undefined UTF-8 character)", 0},
    {"seven bytes overlong", utf8, THROW_ON_ERROR, bytes({0xFE, 0x81, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), {},
     "FE 81 BF BF BF BF BF (denormalized UTF-8 sequence)", 0},
    {"eight bytes, zero", utf8, THROW_ON_ERROR, bytes({0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}), {},
     "FF 80 80 80 80 80 80 80 (denormalized UTF-8 sequence)", 0},
    {"eight bytes, 2^36", utf8, THROW_ON_ERROR, bytes({0xFF, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}), {},
     "FF 81 80 80 80 80 80 80 (undefined UTF-8 character)", 0},
    // Truncated to 32 bits this value would be the letter A.
    {"eight bytes, A beyond 32 bits", utf8, THROW_ON_ERROR, bytes({0xFF, 0x82, 0x80, 0x80, 0x80, 0x80, 0x81, 0x81}),
     {}, "FF 82 80 80 80 80 81 81 (undefined UTF-8 character)", 0},
    {"eight bytes, all ones", utf8, TRANSLITERATE, bytes({0xFF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0x41}),
     {0xFFFD, 0x41}},
    {"eight bytes cut", utf8, IGNORE_ERRORS, bytes({0xFF, 0xBF, 0xBF, 0x41}), {0x41}},
  };
  // Each row builds its own codec, so no decoder state carries over from one row to the next.
  for (const DecodeCase &c : cases)
    run(c);
}

// Utf8::Decoder decodes whole texts without a call per character; the result
// must be what decode_char gives.
TEST(Utf8, WholeTextDecodeMatchesCharByChar) {
  // Mixes good characters with a cut sequence, a surrogate, a stray continuation byte, an overlong
  // form, a value above 10FFFF, FFFE, a lone FF head and a cut tail, so that many error paths meet
  // in one text.
  std::string data = bytes({0x61, 0xC3, 0xA9, 0xC3, 0x62, 0xE3, 0x81, 0x82, 0xED, 0xA0, 0x80, 0x80, 0xF0, 0x9F, 0x98,
                            0x80, 0xC0, 0x80, 0xF4, 0x90, 0x80, 0x80, 0xEF, 0xBF, 0xBE, 0xFF, 0x41, 0xE3, 0x81});
  // Every prefix length from 0 to the whole text is tried, so the cut falls inside each multi-byte
  // sequence at least once.
  for (std::size_t cut = 0; cut <= data.size(); ++cut)
    for (ErrorMode em : {IGNORE_ERRORS, TRANSLITERATE}) {
      std::string part = data.substr(0, cut);
      Utf8::Decoder decoder(em);
      UnicodeString expected;
      for (auto it = part.cbegin(); it != part.cend();) {
        // decode_char returns -1 when it produces nothing: either the iterator was already at the
        // end, or an ignored error swallowed the bytes. Those results are left out of expected.
        UnicodeChar c = decoder.decode_char(part, it);
        if (c != -1)
          expected += c;
      }
      // Comparing hex strings makes a failure show readable code points; the message gives the cut
      // length and the mode.
      EXPECT_EQ(hex(decoder.decode(part)), hex(expected)) << cut << " " << em;
    }

  // Long enough to pass through the decoder's internal buffer several times.
  std::string long_text;
  UnicodeString long_expected;
  // 1000 copies of six bytes make 6000 bytes and 3000 characters (0x61, 0xE9, 0x3042).
  for (int i = 0; i < 1000; ++i) {
    long_text += "a\xC3\xA9\xE3\x81\x82";
    long_expected += UnicodeString{0x61, 0xE9, 0x3042};
  }
  EXPECT_TRUE(Utf8::Decoder().decode(long_text) == long_expected);
  // A stray continuation byte at the very end makes the decode throw only after all 3000 good
  // characters.
  long_text += "\x80";
  UnicodeString out;
  EXPECT_THROW(Utf8::Decoder().decode(long_text, out), invalid_sequence);
  // The output argument keeps every character that was decoded before the throw.
  EXPECT_TRUE(out == long_expected);

  // A derived decoder's own decode_char is what decode uses.
  struct Upper : Utf8::Decoder {
    // Uppercases only ASCII a to z by subtracting 0x20, so 'a' (0x61) becomes 0x41 and 0xE9 passes
    // through unchanged.
    UnicodeChar decode_char(const std::string &data, std::string::const_iterator &it) override {
      UnicodeChar c = Utf8::Decoder::decode_char(data, it);
      return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    }
  } upper;
  // Upper-case results prove that decode goes through the virtual decode_char.
  EXPECT_EQ(hex(upper.decode("ab\xC3\xA9")), "0041 0042 00E9");
}

TEST(Utf8, EncodeTable) {
  // Each row gives the characters to encode and the bytes expected. Throwing rows add the message;
  // their expected bytes are what was written before the failing character, such as "A" before
  // U+D800. 0x10FFFF is refused because it ends in FFFF. In ignore mode, -5 and 0x1FFFF are
  // dropped just like the surrogate.
  const EncodeCase cases[] = {
    {"ascii", utf8, THROW_ON_ERROR, {0x41, 0x00, 0x7F}, bytes({0x41, 0x00, 0x7F})},
    {"boundaries", utf8, THROW_ON_ERROR, {0x80, 0x7FF, 0x800, 0xFFFD, 0x10000, 0x10FFFD},
     bytes({0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBD, 0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF,
            0xBD})},
    {"mixed", utf8, THROW_ON_ERROR, {0xE9, 0x20AC, 0x3042, 0x1F600},
     bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xE3, 0x81, 0x82, 0xF0, 0x9F, 0x98, 0x80})},
    {"surrogate", utf8, THROW_ON_ERROR, {0x41, 0xD800, 0x42}, "A", "U+D800 (UTF-8)"},
    {"trail surrogate", utf8, THROW_ON_ERROR, {0xDFFF}, "", "U+DFFF (UTF-8)"},
    {"FFFE", utf8, THROW_ON_ERROR, {0xFFFE}, "", "U+FFFE (UTF-8)"},
    {"10FFFF", utf8, THROW_ON_ERROR, {0x10FFFF}, "", "U+10FFFF (UTF-8)"},
    {"above", utf8, THROW_ON_ERROR, {0x110000}, "", "U+110000 (UTF-8)"},
    {"trans", utf8, TRANSLITERATE, {0x41, 0xD800, 0x110000, 0x42},
     bytes({0x41, 0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD, 0x42})},
    {"ignore", utf8, IGNORE_ERRORS, {0x41, 0xD800, -5, 0x1FFFF, 0x42}, "AB"},
  };
  for (const EncodeCase &c : cases)
    run(c);
}

// A negative character is refused like any other out-of-range value, with INT32_MIN as the extreme
// case, and neither failed call writes a byte.
TEST(Utf8, NegativeCharacterIsAnError) {
  Utf8::Encoder encoder(THROW_ON_ERROR);
  std::string out;
  EXPECT_THROW(encoder.encode_char(-1, out), invalid_character);
  EXPECT_THROW(encoder.encode_char(INT32_MIN, out), invalid_character);
  EXPECT_EQ(out, "");
}

TEST(Utf8, EveryEncodableCharacterRoundTrips) {
  Utf8::Encoder encoder;
  Utf8::Decoder decoder;
  UnicodeString all;
  // Keeps every value except surrogates and those whose low 16 bits are FFFE or FFFF: 0x1FFFE &
  // 0xFFFE is 0xFFFE, so it is skipped. That leaves 0x110000 - 0x800 - 34 = 1112030 characters.
  for (UnicodeChar c = 0; c <= 0x10FFFF; ++c)
    if ((c < 0xD800 || c > 0xDFFF) && (c & 0xFFFE) != 0xFFFE)
      all += c;
  std::string encoded = encoder.encode(all);
  // Encoding the whole string at once and decoding it back must return the same characters.
  EXPECT_TRUE(decoder.decode(encoded) == all);
}

TEST(Utf16, EncodeTable) {
  // Pair arithmetic for 0x1F600: subtract 0x10000 to get 0xF600; the high unit is 0xD800 + (0xF600
  // >> 10) = 0xD83D and the low unit is 0xDC00 + (0xF600 & 0x3FF) = 0xDE00. Error messages say
  // "UTF-16" whatever the byte order. A failing character keeps the mark and the characters
  // written before it.
  const EncodeCase cases[] = {
    {"little, BOM once", utf16le, THROW_ON_ERROR, {0x41, 0x41}, bytes({0xFF, 0xFE, 0x41, 0x00, 0x41, 0x00})},
    {"big", utf16be, THROW_ON_ERROR, {0x41}, bytes({0xFE, 0xFF, 0x00, 0x41})},
    {"auto writes big", utf16, THROW_ON_ERROR, {0x41}, bytes({0xFE, 0xFF, 0x00, 0x41})},
    {"surrogate pair", utf16be, THROW_ON_ERROR, {0x1F600}, bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00})},
    {"surrogate pair, little", utf16le, THROW_ON_ERROR, {0x10FFFD, 0x10000},
     bytes({0xFF, 0xFE, 0xFF, 0xDB, 0xFD, 0xDF, 0x00, 0xD8, 0x00, 0xDC})},
    {"error names UTF-16 for every order", utf16le, THROW_ON_ERROR, {0xD800}, "", "U+D800 (UTF-16)"},
    {"big error", utf16be, THROW_ON_ERROR, {0x41, 0xFFFF}, bytes({0xFE, 0xFF, 0x00, 0x41}), "U+FFFF (UTF-16)"},
    {"above", utf16, THROW_ON_ERROR, {0x110000}, "", "U+110000 (UTF-16)"},
    // Transliteration doesn't write the pending byte-order mark; the next
    // real character does.
    {"trans before the mark", utf16le, TRANSLITERATE, {0xD800, 0x41},
     bytes({0xFD, 0xFF, 0xFF, 0xFE, 0x41, 0x00})},
    {"trans, big", utf16be, TRANSLITERATE, {0x41, 0xDC00}, bytes({0xFE, 0xFF, 0x00, 0x41, 0xFF, 0xFD})},
    {"ignore writes no mark", utf16le, IGNORE_ERRORS, {0xD800}, ""},
  };
  for (const EncodeCase &c : cases)
    run(c);
}

TEST(Utf16, EncoderWritesTheMarkOnlyOnce) {
  Utf16::Encoder encoder(THROW_ON_ERROR, Utf16::LITTLE);
  std::string out;
  // The first character writes the FF FE mark before its own two bytes.
  encoder.encode_char(0x41, out);
  encoder.sync(out);
  // reset does not re-arm the mark: 0x42 comes out without a second FF FE.
  encoder.reset();
  encoder.encode_char(0x42, out);
  EXPECT_EQ(hex(out), "FF FE 41 00 42 00");
  // A later encode call on the same encoder also writes no mark.
  EXPECT_EQ(hex(encoder.encode(UnicodeString{0x43})), "43 00");
}

TEST(Utf16, DecodeTable) {
  // A little-endian maker defined here, in the same way as utf16le.
  const Maker fixed_le = [](ErrorMode em) -> Codec * { return new Utf16(em, Utf16::LITTLE); };
  // In AUTO order, only a mark at the very start is taken as a mark: FF FE means little-endian, FE
  // FF means big-endian, and no mark means big-endian. After FF FE, the bytes FF FE read
  // little-endian are 0xFEFF and FE FF are 0xFFFE. A fixed order never takes a mark and returns it
  // as a character.
  const DecodeCase cases[] = {
    {"little mark", utf16, THROW_ON_ERROR, bytes({0xFF, 0xFE, 0x41, 0x00}), {0x41}},
    {"big mark", utf16, THROW_ON_ERROR, bytes({0xFE, 0xFF, 0x00, 0x41}), {0x41}},
    {"no mark is big", utf16, THROW_ON_ERROR, bytes({0x00, 0x41, 0x30, 0x42}), {0x41, 0x3042}},
    {"a mark alone is nothing", utf16, THROW_ON_ERROR, bytes({0xFE, 0xFF}), {}},
    {"second mark is a character", utf16, THROW_ON_ERROR, bytes({0xFF, 0xFE, 0xFF, 0xFE, 0xFE, 0xFF}),
     {0xFEFF, 0xFFFE}},
    {"a mark late is a character", utf16, THROW_ON_ERROR, bytes({0x00, 0x41, 0xFF, 0xFE}), {0x41, 0xFFFE}},
    {"fixed order ignores marks", fixed_le, THROW_ON_ERROR, bytes({0xFF, 0xFE, 0x41, 0x00}), {0xFEFF, 0x41}},
    {"fixed big", utf16be, THROW_ON_ERROR, bytes({0xFF, 0xFE, 0xFE, 0xFF}), {0xFFFE, 0xFEFF}},
    {"pair", utf16, THROW_ON_ERROR, bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), {0x1F600}},
    {"pair little", fixed_le, THROW_ON_ERROR, bytes({0xFF, 0xDB, 0xFD, 0xDF}), {0x10FFFD}},
    {"lone byte", utf16, THROW_ON_ERROR, bytes({0x41}), {}, "41 (incomplete UTF-16 character)", 0},
    {"lone last byte", utf16, THROW_ON_ERROR, bytes({0x00, 0x41, 0x00}), {0x41},
     "00 (incomplete UTF-16 character)", 2},
    {"lone byte after a mark", utf16, THROW_ON_ERROR, bytes({0xFF, 0xFE, 0x41}), {},
     "41 (incomplete UTF-16 character)", 0},
    {"lone byte after a mark, ignore", utf16, IGNORE_ERRORS, bytes({0xFF, 0xFE, 0x41}), {}},
    {"lone byte after a mark, trans", utf16, TRANSLITERATE, bytes({0xFF, 0xFE, 0x41}), {0xFFFD}},
    {"high at the end", utf16, THROW_ON_ERROR, bytes({0xD8, 0x3D}), {}, "D8 3D (incomplete UTF-16 surrogate pair)", 0},
    {"high then a letter", utf16, THROW_ON_ERROR, bytes({0xD8, 0x3D, 0x00, 0x41}), {},
     "D8 3D (incomplete UTF-16 surrogate pair)", 0},
    {"high then a letter, trans", utf16, TRANSLITERATE, bytes({0xD8, 0x3D, 0x00, 0x41}), {0xFFFD, 0x41}},
    {"high then a letter, ignore", utf16, IGNORE_ERRORS, bytes({0xD8, 0x3D, 0x00, 0x41}), {0x41}},
    {"high twice, trans", utf16, TRANSLITERATE, bytes({0xD8, 0x3D, 0xD8, 0x3D, 0xDE, 0x00}), {0xFFFD, 0x1F600}},
    // Reading the low unit fails first: its own error is what is thrown.
    {"high then one byte", utf16, THROW_ON_ERROR, bytes({0xD8, 0x3D, 0x00}), {},
     "D8 3D 00 (incomplete UTF-16 character)", 0},
    {"high then one byte, ignore", utf16, IGNORE_ERRORS, bytes({0xD8, 0x3D, 0x00}), {}},
    {"high then one byte, trans", utf16, TRANSLITERATE, bytes({0xD8, 0x3D, 0x00}), {0xFFFD, 0xFFFD}},
    {"stray trail", utf16, THROW_ON_ERROR, bytes({0x00, 0x41, 0xDC, 0x00}), {0x41},
     "DC 00 (stray UTF-16 trail surrogate)", 2},
    {"stray trail, trans", utf16, TRANSLITERATE, bytes({0xDF, 0xFF, 0x00, 0x41}), {0xFFFD, 0x41}},
  };
  // The rows include modes that throw, ignore and transliterate for the same bytes, so each
  // reaction can be compared on equal input.
  for (const DecodeCase &c : cases)
    run(c);
}

TEST(Utf16, AutoDecoderSettlesTheOrderForGood) {
  Utf16::Decoder little(THROW_ON_ERROR, Utf16::AUTO);
  // The order stays AUTO until the first decode has seen, or failed to see, a mark.
  EXPECT_EQ(little.get_endian(), Utf16::AUTO);
  EXPECT_EQ(hex(little.decode(bytes({0xFF, 0xFE, 0x41, 0x00}))), "0041");
  EXPECT_EQ(little.get_endian(), Utf16::LITTLE);
  // reset leaves the order settled to LITTLE, so the trailing FF FE is then decoded as the
  // character 0xFEFF.
  little.reset();
  EXPECT_EQ(hex(little.decode(bytes({0x42, 0x00, 0xFF, 0xFE}))), "0042 FEFF");

  Utf16::Decoder big(THROW_ON_ERROR, Utf16::AUTO);
  // No mark settles the order to BIG, and a later FF FE is the character 0xFFFE.
  EXPECT_EQ(hex(big.decode(bytes({0x00, 0x41}))), "0041");
  EXPECT_EQ(big.get_endian(), Utf16::BIG);
  EXPECT_EQ(hex(big.decode(bytes({0xFF, 0xFE}))), "FFFE");

  // A mark stays settled even when the character after it fails.
  Utf16::Decoder failed(THROW_ON_ERROR, Utf16::AUTO);
  std::string data = bytes({0xFF, 0xFE, 0x41});
  auto it = data.cbegin();
  // The mark is followed by one lone byte, so decode_char throws invalid_sequence.
  EXPECT_THROW(failed.decode_char(data, it), invalid_sequence);
  // The iterator goes back to before the mark, but the order keeps the value the mark gave it.
  EXPECT_TRUE(it == data.cbegin());
  EXPECT_EQ(failed.get_endian(), Utf16::LITTLE);
}

TEST(Utf16, FixedOrderDecoders) {
  Utf16E<Utf16::LITTLE>::Decoder little(THROW_ON_ERROR);
  // Utf16E fixes the order at compile time, so the mark is returned as 0xFEFF and 3D D8 00 DE is
  // read as the pair D83D DE00, which is 0x1F600.
  EXPECT_EQ(hex(little.decode(bytes({0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}))), "FEFF 0041 1F600");
  Utf16E<Utf16::BIG>::Decoder big(THROW_ON_ERROR);
  // In big-endian order, FF FE becomes 0xFFFE.
  EXPECT_EQ(hex(big.decode(bytes({0xFF, 0xFE, 0x00, 0x41}))), "FFFE 0041");
}

TEST(Utf16, RoundTripInBothOrders) {
  // Includes 0xFEFF as real text, so the mark the encoder writes must be told apart from the
  // character 0xFEFF that follows it.
  UnicodeString text{0x41, 0xE9, 0x3042, 0xFEFF, 0xFFFD, 0x1F600, 0x10FFFD};
  for (Utf16::Endian en : {Utf16::AUTO, Utf16::BIG, Utf16::LITTLE}) {
    SCOPED_TRACE(en);
    Utf16 codec(THROW_ON_ERROR, en);
    std::unique_ptr<Codec::Encoder> encoder(codec.create_encoder());
    // Every encoder writes a mark first, so the encoded bytes start with one in all three orders.
    std::string encoded = encoder->encode(text);
    // An auto decoder follows the mark; a fixed one sees the right order.
    Utf16::Decoder decoder(THROW_ON_ERROR, Utf16::AUTO);
    EXPECT_EQ(hex(decoder.decode(encoded)), hex(text));
    // The codec's own decoder, whose order is the same as the encoder's.
    std::unique_ptr<Codec::Decoder> own(codec.create_decoder());
    UnicodeString decoded = own->decode(encoded);
    // Only the AUTO decoder takes the leading mark; a fixed-order decoder returns it as an extra
    // 0xFEFF in front.
    if (en == Utf16::AUTO)
      EXPECT_EQ(hex(decoded), hex(text));
    else
      EXPECT_EQ(hex(decoded), hex(UnicodeString{0xFEFF} + text));
  }
}

TEST(Ascii, Tables) {
  // Bytes above 0x7F are errors. Ignore mode drops each one separately, so both bytes of C3 A9
  // disappear.
  const DecodeCase decodes[] = {
    {"plain", ascii, THROW_ON_ERROR, bytes({0x00, 0x41, 0x7F}), {0, 0x41, 0x7F}},
    {"high byte", ascii, THROW_ON_ERROR, bytes({0x41, 0xFF}), {0x41}, "FF (undefined ASCII character)", 1},
    {"trans", ascii, TRANSLITERATE, bytes({0x41, 0x80, 0x42}), {0x41, 0xFFFD, 0x42}},
    {"ignore", ascii, IGNORE_ERRORS, bytes({0xC3, 0xA9, 0x42}), {0x42}},
  };
  for (const DecodeCase &c : decodes)
    run(c);

  // Transliteration can write more than one byte (0xC6 gives "AE", 0xDF gives "ss"). Characters
  // without a table entry, such as 0xBF, 0x80 and 0x20AC, become '?'.
  const EncodeCase encodes[] = {
    {"plain", ascii, THROW_ON_ERROR, {0x00, 0x41, 0x7F}, bytes({0x00, 0x41, 0x7F})},
    {"e acute", ascii, THROW_ON_ERROR, {0x41, 0xE9}, "A", "U+00E9 (ASCII)"},
    {"0x80", ascii, THROW_ON_ERROR, {0x80}, "", "U+0080 (ASCII)"},
    {"emoji", ascii, THROW_ON_ERROR, {0x1F600}, "", "U+1F600 (ASCII)"},
    {"trans", ascii, TRANSLITERATE, {0xC6, 0xF8, 0xDF, 0xD7, 0x20AC}, "AEossx?"},
    {"trans below the table", ascii, TRANSLITERATE, {0xBF, 0x80, 0x41}, "??A"},
    {"ignore", ascii, IGNORE_ERRORS, {0x41, 0xE9, 0x42}, "AB"},
  };
  for (const EncodeCase &c : encodes)
    run(c);
}

TEST(Ascii, TransliteratesEveryLatin1Letter) {
  Ascii::Encoder encoder(TRANSLITERATE);
  UnicodeString letters;
  for (UnicodeChar c = 0xC0; c <= 0xFF; ++c)
    letters += c;
  // All 64 characters from 0xC0 to 0xFF have a transliteration of one or two letters, or a sign
  // for 0xD7 and 0xF7.
  EXPECT_EQ(encoder.encode(letters), "AAAAAAAECEEEEIIIIDNOOOOOxOUUUUYTss"
                                     "aaaaaaaeceeeeiiiidnooooo/ouuuuyty");
  std::string out = "x";
  // transliterate appends to the given string, and -1 still gives '?'.
  encoder.transliterate(-1, out);
  EXPECT_EQ(out, "x?");
}

TEST(Framework, ErrorModes) {
  Utf8 codec(DEFAULT);
  // DEFAULT given to a codec or to a standalone coder turns into THROW_ON_ERROR.
  EXPECT_EQ(codec.get_error_mode(), THROW_ON_ERROR);
  EXPECT_EQ(Utf8::Decoder(DEFAULT).get_error_mode(), THROW_ON_ERROR);
  EXPECT_EQ(Ascii::Encoder(DEFAULT).get_error_mode(), THROW_ON_ERROR);

  Ascii ignoring(IGNORE_ERRORS);
  std::unique_ptr<Codec::Encoder> own(ignoring.create_encoder());
  // With no argument, or with DEFAULT, a created coder takes the codec's mode; an explicit mode
  // wins over it.
  std::unique_ptr<Codec::Encoder> given(ignoring.create_encoder(TRANSLITERATE));
  std::unique_ptr<Codec::Decoder> own_decoder(ignoring.create_decoder(DEFAULT));
  EXPECT_EQ(own->get_error_mode(), IGNORE_ERRORS);
  EXPECT_EQ(given->get_error_mode(), TRANSLITERATE);
  EXPECT_EQ(own_decoder->get_error_mode(), IGNORE_ERRORS);

  Utf16 little(TRANSLITERATE, Utf16::LITTLE);
  std::unique_ptr<Codec::Encoder> le(little.create_encoder());
  std::unique_ptr<Codec::Decoder> le_decoder(little.create_decoder(THROW_ON_ERROR));
  EXPECT_EQ(le->get_error_mode(), TRANSLITERATE);
  // The byte order given to the codec reaches its encoder, which writes the little-endian mark.
  EXPECT_EQ(hex(le->encode(UnicodeString{0x41})), "FF FE 41 00");
  EXPECT_EQ(le_decoder->get_error_mode(), THROW_ON_ERROR);
  // The decoder from a LITTLE codec reads 41 00 as 0x41 without needing a mark.
  EXPECT_EQ(hex(le_decoder->decode(bytes({0x41, 0x00}))), "0041");
}

TEST(Framework, Names) {
  EXPECT_STREQ(Utf8().get_name(), "UTF-8");
  EXPECT_STREQ(Ascii().get_name(), "ASCII");
  // The name carries the byte order only when it is fixed.
  EXPECT_STREQ(Utf16(DEFAULT, Utf16::AUTO).get_name(), "UTF-16");
  EXPECT_STREQ(Utf16(DEFAULT, Utf16::BIG).get_name(), "UTF-16-BE");
  EXPECT_STREQ(Utf16(DEFAULT, Utf16::LITTLE).get_name(), "UTF-16-LE");
}

TEST(Framework, DecodeAppendsAndStopsAtAThrow) {
  Utf8::Decoder decoder;
  // An empty input gives an empty result.
  EXPECT_TRUE(decoder.decode(std::string()).empty());
  UnicodeString out{0x7A};
  // The two-argument decode appends to out and never clears it.
  decoder.decode("ab", out);
  EXPECT_EQ(hex(out), "007A 0061 0062");
  EXPECT_THROW(decoder.decode(bytes({0x63, 0x80, 0x64}), out), invalid_sequence);
  // 0x63 is kept, and 0x64 after the bad byte is not reached.
  EXPECT_EQ(hex(out), "007A 0061 0062 0063");

  Utf8::Encoder encoder;
  std::string bytes_out = "z";
  encoder.encode(UnicodeString{0x61}, bytes_out);
  EXPECT_EQ(bytes_out, "za");
  // The encoder works the same way: "b" is written before U+D800 throws.
  EXPECT_THROW(encoder.encode(UnicodeString{0x62, 0xD800, 0x63}, bytes_out), invalid_character);
  EXPECT_EQ(bytes_out, "zab");
}

TEST(Framework, DecodeCharAtTheEnd) {
  Utf8::Decoder decoder;
  std::string data = "a";
  auto it = data.cbegin();
  EXPECT_EQ(decoder.decode_char(data, it), 0x61);
  // At the end, decode_char returns -1 and leaves the iterator at the end.
  EXPECT_EQ(decoder.decode_char(data, it), -1);
  EXPECT_TRUE(it == data.cend());
}

TEST(Framework, ExceptionsAreCodecErrors) {
  try {
    Ascii::Decoder(THROW_ON_ERROR).decode(bytes({0xFF}));
    FAIL() << "no throw";
  } catch (const codec_error &e) {
    // Decoding errors can be caught as codec_error; the message is the bytes in upper-case hex
    // followed by the reason in parentheses.
    EXPECT_STREQ(e.what(), "FF (undefined ASCII character)");
  }
  std::string data = bytes({0xC3, 0x28});
  invalid_sequence seq(data.cbegin(), data.cbegin() + 1, "incomplete UTF-8 character");
  // The iterator pair gives the bytes named in the message: here only C3 of C3 28.
  EXPECT_STREQ(seq.what(), "C3 (incomplete UTF-8 character)");
  // Characters are written as U+ with at least four hex digits.
  EXPECT_STREQ(invalid_character(0xE9, "ASCII").what(), "U+00E9 (ASCII)");
  // An empty byte range still puts a space before the reason.
  EXPECT_STREQ(invalid_sequence(data.cbegin(), data.cbegin(), "x").what(), " (x)");
  // codec_error binds to a std::runtime_error reference, so it is derived from it.
  const std::runtime_error &base = codec_error("plain");
  EXPECT_STREQ(base.what(), "plain");
}

TEST(Framework, Detect) {
  struct Case {
    const char *name;
    Maker maker;
    std::string data;
    bool expected;
  } cases[] = {
    {"utf8 empty", utf8, "", true},
    {"utf8 good", utf8, bytes({0x61, 0xC3, 0xA9}), true},
    {"utf8 cut", utf8, bytes({0x61, 0xC3}), false},
    {"utf8 latin1", utf8, bytes({0xE9, 0x20}), false},
    {"ascii", ascii, "plain text", true},
    {"ascii high", ascii, bytes({0x41, 0x80}), false},
    {"utf16 mark alone", utf16, bytes({0xFE, 0xFF}), false},
    {"utf16 mark and text", utf16, bytes({0xFE, 0xFF, 0x00, 0x41}), true},
    {"utf16 odd", utf16, bytes({0x00, 0x41, 0x00}), false},
    // A transliterating codec still detects by errors.
    {"trans codec", [](ErrorMode) -> Codec * { return new Utf8(TRANSLITERATE); }, bytes({0x80}), false},
  };
  for (const Case &c : cases) {
    // Every maker gets DEFAULT; the last maker ignores it and forces TRANSLITERATE.
    std::unique_ptr<Codec> codec(c.maker(DEFAULT));
    EXPECT_EQ(codec->detect(c.data), c.expected) << c.name;
  }
}

} // namespace
