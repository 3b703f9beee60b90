/*
 * Tests the single-byte codecs, JIS X 0208 and the stateful ISO-2022-JP codec, mostly through the
 * shared CodecCases tables. Each Maker builds a codec from the make template. The runners call it
 * with DEFAULT and pass the case's mode to the decoder or encoder they create, so the maker's
 * argument doesn't decide the behaviour. Exhaustive loops check that every byte or ku-ten a codec
 * accepts encodes back to itself. The ISO-2022-JP tests also cover the character set a decoder or
 * encoder keeps across calls, and how reset, sync and switch_mode change it.
 */
#include "codeccases.h"

#include "stringcodec/codecutils.h"
#include "stringcodec/iso2022jp.h"
#include "stringcodec/iso646fi.h"
#include "stringcodec/iso88591.h"
#include "stringcodec/iso885915.h"
#include "stringcodec/jisx0201.h"
#include "stringcodec/jisx0208.h"
#include "stringcodec/windows1252.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Kvt::StringCodec;
using namespace CodecCases;

namespace {

// Function pointers into the make template; each call to one allocates a new codec that the caller
// owns.
const Maker latin1 = make<Iso88591>;
const Maker latin9 = make<Iso885915>;
const Maker finnish = make<Iso646Fi>;
const Maker cp1252 = make<Windows1252>;
const Maker jis0201 = make<JisX0201>;
const Maker jis0208 = make<JisX0208>;
const Maker iso2022jp = make<Iso2022Jp>;

// The table holds {code point, byte} rows. Forward lookup (false) maps the first column to the
// second, and reverse (true) maps the second to the first. A value found only in the other column
// gives -1, while a value in neither column maps to itself. With a count of 0 nothing is looked
// up, so 0xC4 stays 0xC4.
TEST(MapChar, ForwardReverseAndDisplaced) {
  const std::int32_t pairs[][2] = {{0xC4, 0x5B}, {0xE9, 0x60}};
  EXPECT_EQ(map_char(pairs, 2, 0xC4, false), 0x5B);
  EXPECT_EQ(map_char(pairs, 2, 0x5B, false), -1);
  EXPECT_EQ(map_char(pairs, 2, 0x41, false), 0x41);
  EXPECT_EQ(map_char(pairs, 2, 0x60, true), 0xE9);
  EXPECT_EQ(map_char(pairs, 2, 0xE9, true), -1);
  EXPECT_EQ(map_char(pairs, 2, 0x41, true), 0x41);
  EXPECT_EQ(map_char(pairs, 0, 0xC4, false), 0xC4);
}

// Error cases give the message and the offset where the iterator stays, which is the start of the
// bad byte. In "finnish high byte", 41 decodes and E9 throws with the iterator at 1. Under
// TRANSLITERATE a bad byte becomes U+FFFD, and under IGNORE_ERRORS it gives nothing.
TEST(SingleByte, DecodeTable) {
  const DecodeCase cases[] = {
    {"latin1 every high byte", latin1, THROW_ON_ERROR, bytes({0x80, 0xA4, 0xE9, 0xFF}), {0x80, 0xA4, 0xE9, 0xFF}},
    {"latin9 euro", latin9, THROW_ON_ERROR, bytes({0xA4, 0x41}), {0x20AC, 0x41}},
    {"latin9 replaced positions", latin9, THROW_ON_ERROR, bytes({0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE}),
     {0x160, 0x161, 0x17D, 0x17E, 0x152, 0x153, 0x178}},
    {"latin9 unchanged", latin9, THROW_ON_ERROR, bytes({0xA5, 0xE9, 0x80}), {0xA5, 0xE9, 0x80}},
    {"finnish letters", finnish, THROW_ON_ERROR, bytes({0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E, 0x41}),
     {0xC4, 0xD6, 0xC5, 0xDC, 0xE9, 0xE4, 0xF6, 0xE5, 0xFC, 0x41}},
    {"finnish high byte", finnish, THROW_ON_ERROR, bytes({0x41, 0xE9}), {0x41},
     "E9 (undefined ISO-646-FI character)", 1},
    {"finnish high byte, trans", finnish, TRANSLITERATE, bytes({0x80, 0x41}), {0xFFFD, 0x41}},
    {"finnish high byte, ignore", finnish, IGNORE_ERRORS, bytes({0xFF, 0x41}), {0x41}},
    {"finnish 7F, then 80", finnish, THROW_ON_ERROR, bytes({0x7F, 0x80}), {0x7F},
     "80 (undefined ISO-646-FI character)", 1},
    {"cp1252 euro", cp1252, THROW_ON_ERROR, bytes({0x80, 0x99, 0x9F, 0xE9}), {0x20AC, 0x2122, 0x178, 0xE9}},
    {"cp1252 unassigned", cp1252, THROW_ON_ERROR, bytes({0x80, 0x81}), {0x20AC},
     "81 (undefined Windows-1252 character)", 1},
    {"cp1252 every unassigned, trans", cp1252, TRANSLITERATE, bytes({0x81, 0x8D, 0x8F, 0x90, 0x9D}),
     {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"cp1252 unassigned, ignore", cp1252, IGNORE_ERRORS, bytes({0x8D, 0x41}), {0x41}},
    {"jis0201 roman", jis0201, THROW_ON_ERROR, bytes({0x41, 0x5C, 0x7E, 0x7F}), {0x41, 0xA5, 0x203E, 0x7F}},
    {"jis0201 katakana", jis0201, THROW_ON_ERROR, bytes({0xA1, 0xB1, 0xDF}), {0xFF61, 0xFF71, 0xFF9F}},
    {"jis0201 E0", jis0201, THROW_ON_ERROR, bytes({0xE0}), {}, "E0 (undefined JIS X 0201 character)", 0},
    {"jis0201 A0", jis0201, THROW_ON_ERROR, bytes({0xB1, 0xA0}), {0xFF71}, "A0 (undefined JIS X 0201 character)", 1},
    {"jis0201 80, trans", jis0201, TRANSLITERATE, bytes({0x80, 0xFF, 0x41}), {0xFFFD, 0xFFFD, 0x41}},
  };
  for (const DecodeCase &c : cases)
    run(c);
}

// A throwing case lists the bytes appended before the throw, so "latin1 euro" expects "A".
// TRANSLITERATE writes '?' (0x3F) for a character with no byte, and IGNORE_ERRORS drops it, -1
// included. Latin-9 reuses 0xA4 and 0xBC, so U+00A4 and U+00BC throw there. Windows-1252 has no
// byte for U+0081 or U+009D.
TEST(SingleByte, EncodeTable) {
  const EncodeCase cases[] = {
    {"latin1", latin1, THROW_ON_ERROR, {0x00, 0x41, 0x80, 0xFF}, bytes({0x00, 0x41, 0x80, 0xFF})},
    {"latin1 euro", latin1, THROW_ON_ERROR, {0x41, 0x20AC}, "A", "U+20AC (ISO-8859-1)"},
    {"latin1 trans", latin1, TRANSLITERATE, {0x100, 0x41}, "?A"},
    {"latin1 ignore", latin1, IGNORE_ERRORS, {0x100, -1, 0x41}, "A"},
    {"latin9 euro", latin9, THROW_ON_ERROR, {0x20AC, 0x152, 0x178, 0xE9}, bytes({0xA4, 0xBC, 0xBE, 0xE9})},
    {"latin9 currency sign", latin9, THROW_ON_ERROR, {0xA4}, "", "U+00A4 (ISO-8859-15)"},
    {"latin9 one quarter", latin9, THROW_ON_ERROR, {0xBC}, "", "U+00BC (ISO-8859-15)"},
    {"latin9 beyond", latin9, THROW_ON_ERROR, {0x3042}, "", "U+3042 (ISO-8859-15)"},
    {"latin9 trans", latin9, TRANSLITERATE, {0xA4, 0x20AC}, bytes({0x3F, 0xA4})},
    {"finnish", finnish, THROW_ON_ERROR, {0xC4, 0xE9, 0xFC, 0x41}, bytes({0x5B, 0x60, 0x7E, 0x41})},
    {"finnish bracket", finnish, THROW_ON_ERROR, {0x41, 0x5B}, "A", "U+005B (ISO-646-FI)"},
    {"finnish backquote", finnish, THROW_ON_ERROR, {0x60}, "", "U+0060 (ISO-646-FI)"},
    {"finnish other letter", finnish, THROW_ON_ERROR, {0xE8}, "", "U+00E8 (ISO-646-FI)"},
    {"finnish trans", finnish, TRANSLITERATE, {0x7B, 0xE4}, bytes({0x3F, 0x7B})},
    {"finnish 7F", finnish, THROW_ON_ERROR, {0x00, 0x7F}, bytes({0x00, 0x7F})},
    {"finnish 80", finnish, THROW_ON_ERROR, {0x7F, 0x80}, bytes({0x7F}), "U+0080 (ISO-646-FI)"},
    {"finnish 80, trans", finnish, TRANSLITERATE, {0x7F, 0x80, 0x41}, bytes({0x7F, 0x3F, 0x41})},
    {"finnish 80, ignore", finnish, IGNORE_ERRORS, {0x80, 0x41}, "A"},
    {"finnish FF", finnish, THROW_ON_ERROR, {0xFF}, "", "U+00FF (ISO-646-FI)"},
    {"cp1252", cp1252, THROW_ON_ERROR, {0x20AC, 0x2122, 0xE9, 0x41, 0xA0}, bytes({0x80, 0x99, 0xE9, 0x41, 0xA0})},
    {"cp1252 C1 control", cp1252, THROW_ON_ERROR, {0x81}, "", "U+0081 (Windows-1252)"},
    {"cp1252 beyond", cp1252, THROW_ON_ERROR, {0x3042}, "", "U+3042 (Windows-1252)"},
    {"cp1252 ignore", cp1252, IGNORE_ERRORS, {0x9D, 0x178}, bytes({0x9F})},
    {"jis0201", jis0201, THROW_ON_ERROR, {0x41, 0xA5, 0x203E, 0xFF61, 0xFF9F}, bytes({0x41, 0x5C, 0x7E, 0xA1, 0xDF})},
    {"jis0201 backslash", jis0201, THROW_ON_ERROR, {0x5C}, "", "U+005C (JIS X 0201)"},
    {"jis0201 tilde", jis0201, THROW_ON_ERROR, {0x7E}, "", "U+007E (JIS X 0201)"},
    {"jis0201 FF60", jis0201, THROW_ON_ERROR, {0xFF60}, "", "U+FF60 (JIS X 0201)"},
    {"jis0201 trans", jis0201, TRANSLITERATE, {0x5C, 0xFF71}, bytes({0x3F, 0xB1})},
  };
  for (const EncodeCase &c : cases)
    run(c);
}

// The national letters take the nine places of ASCII punctuation; the
// punctuation they displace has no byte, and every other code point below
// U+0080 is its own byte. Nothing from U+0080 on has one, whether or not it
// is a national letter's neighbour.
TEST(SingleByte, FinnishEdges) {
  // The nine national letters and the ASCII bytes they take.
  const struct {
    UnicodeChar letter;
    int byte;
  } national[] = {{0xC4, 0x5B}, {0xD6, 0x5C}, {0xC5, 0x5D}, {0xDC, 0x5E}, {0xE9, 0x60},
                  {0xE4, 0x7B}, {0xF6, 0x7C}, {0xE5, 0x7D}, {0xFC, 0x7E}};
  std::unique_ptr<Codec> codec(finnish(THROW_ON_ERROR));
  std::unique_ptr<Codec::Encoder> encoder(codec->create_encoder());
  std::unique_ptr<Codec::Encoder> trans(codec->create_encoder(TRANSLITERATE));
  std::unique_ptr<Codec::Decoder> decoder(codec->create_decoder());
  // Runs one past U+00FF, so every Latin-1 code point and the first one beyond it are covered.
  for (UnicodeChar c = 0; c <= 0x100; ++c) {
    // Code points below U+0080 start as their own byte, and everything else starts with none.
    int byte = c < 0x80 ? c : -1;
    // A national letter gets its byte, and a code point equal to a displaced byte loses it: U+00C4
    // gets 0x5B, while U+005B gets none.
    for (const auto &n : national) {
      if (c == n.letter)
        byte = n.byte;
      else if (c == n.byte)
        byte = -1;
    }
    // hex pads to four digits, so names read like "U+005B"; the thrown message below must match
    // this form.
    const std::string name = "U+" + hex(UnicodeString{c});
    // A code point with a byte must encode to it and decode back from it.
    if (byte >= 0) {
      EXPECT_EQ(hex(encoder->encode(UnicodeString{c})), hex(bytes({byte}))) << name;
      EXPECT_EQ(hex(decoder->decode(bytes({byte}))), hex(UnicodeString{c})) << name;
      continue;
    }
    // A code point without a byte must throw in the default mode and become a single '?' under
    // TRANSLITERATE.
    try {
      encoder->encode(UnicodeString{c});
      ADD_FAILURE() << name << " encoded";
    } catch (const invalid_character &e) {
      EXPECT_EQ(std::string(e.what()), name + " (ISO-646-FI)");
    }
    EXPECT_EQ(trans->encode(UnicodeString{c}), "?") << name;
  }
}

// Bytes that detect() rejects are skipped. Every byte it accepts must decode to exactly one
// character that encodes back to the same byte. Finnish stops at 0x7F and JIS X 0201 at 0xDF,
// since the decode tables above treat higher bytes there as undefined.
TEST(SingleByte, EveryByteRoundTrips) {
  struct Case {
    const char *name;
    Maker maker;
    int first, last;
  } cases[] = {{"latin1", latin1, 0, 0xFF}, {"latin9", latin9, 0, 0xFF}, {"finnish", finnish, 0, 0x7F},
               {"cp1252", cp1252, 0, 0xFF}, {"jis0201", jis0201, 0, 0xDF}};
  for (const Case &c : cases) {
    std::unique_ptr<Codec> codec(c.maker(THROW_ON_ERROR));
    std::unique_ptr<Codec::Decoder> decoder(codec->create_decoder());
    std::unique_ptr<Codec::Encoder> encoder(codec->create_encoder());
    for (int b = c.first; b <= c.last; ++b) {
      std::string byte(1, static_cast<char>(b));
      if (!codec->detect(byte))
        continue;
      UnicodeString ch = decoder->decode(byte);
      // ASSERT stops the whole test here, because encoding a result of the wrong length would only
      // add noise.
      ASSERT_EQ(ch.size(), 1u) << c.name << " " << b;
      EXPECT_EQ(hex(encoder->encode(ch)), hex(byte)) << c.name;
    }
  }
}

// Each byte is the ku or the ten plus 0x20, so 24 22 is position 4-2. A ku or ten outside 1 to 94
// gives "invalid ku-ten", a position in range but empty gives "undefined", and a lone final byte
// gives "incomplete". The iterator stays at the start of the failing pair, which is offset 2 in
// "ten 95". Under TRANSLITERATE each bad pair costs two bytes and one U+FFFD, and a lone final
// byte costs one byte.
TEST(JisX0208, Table) {
  const DecodeCase decodes[] = {
    {"ideographic space", jis0208, THROW_ON_ERROR, bytes({0x21, 0x21}), {0x3000}},
    {"hiragana a", jis0208, THROW_ON_ERROR, bytes({0x24, 0x22, 0x21, 0x71}), {0x3042, 0xA2}},
    {"backslash", jis0208, THROW_ON_ERROR, bytes({0x21, 0x40}), {0x5C}},
    {"last kanji", jis0208, THROW_ON_ERROR, bytes({0x74, 0x26}), {0x7199}},
    {"ku 0", jis0208, THROW_ON_ERROR, bytes({0x20, 0x21}), {}, "20 21 (invalid JIS X 0208 ku-ten)", 0},
    {"ten 95", jis0208, THROW_ON_ERROR, bytes({0x24, 0x22, 0x21, 0x7F}), {0x3042},
     "21 7F (invalid JIS X 0208 ku-ten)", 2},
    {"eight-bit bytes", jis0208, THROW_ON_ERROR, bytes({0xA1, 0xA1}), {}, "A1 A1 (invalid JIS X 0208 ku-ten)", 0},
    {"empty position", jis0208, THROW_ON_ERROR, bytes({0x22, 0x2F}), {}, "22 2F (undefined JIS X 0208 character)", 0},
    {"empty row", jis0208, THROW_ON_ERROR, bytes({0x29, 0x21}), {}, "29 21 (undefined JIS X 0208 character)", 0},
    {"lone byte", jis0208, THROW_ON_ERROR, bytes({0x30}), {}, "30 (incomplete JIS X 0208 character)", 0},
    {"lone byte after one", jis0208, THROW_ON_ERROR, bytes({0x24, 0x22, 0x30}), {0x3042},
     "30 (incomplete JIS X 0208 character)", 2},
    {"errors take two bytes, trans", jis0208, TRANSLITERATE, bytes({0x20, 0x21, 0x22, 0x2F, 0x24, 0x22, 0x30}),
     {0xFFFD, 0xFFFD, 0x3042, 0xFFFD}},
    {"ignore", jis0208, IGNORE_ERRORS, bytes({0x0A, 0x41, 0x24, 0x22}), {0x3042}},
  };
  for (const DecodeCase &c : decodes)
    run(c);

  // ASCII letters are not in the set. Under TRANSLITERATE such a letter becomes the pair 21 29
  // rather than a byte '?'. U+005C encodes to 21 40, the position that decodes back to it.
  const EncodeCase encodes[] = {
    {"hiragana", jis0208, THROW_ON_ERROR, {0x3042, 0xA2, 0x3000}, bytes({0x24, 0x22, 0x21, 0x71, 0x21, 0x21})},
    {"backslash", jis0208, THROW_ON_ERROR, {0x5C}, bytes({0x21, 0x40})},
    {"ascii letter", jis0208, THROW_ON_ERROR, {0x3042, 0x41}, bytes({0x24, 0x22}), "U+0041 (JIS X 0208)"},
    {"fullwidth backslash", jis0208, THROW_ON_ERROR, {0xFF3C}, "", "U+FF3C (JIS X 0208)"},
    {"beyond 16 bits", jis0208, THROW_ON_ERROR, {0x20000}, "", "U+20000 (JIS X 0208)"},
    {"trans", jis0208, TRANSLITERATE, {0x41, 0x3042}, bytes({0x21, 0x29, 0x24, 0x22})},
    {"ignore", jis0208, IGNORE_ERRORS, {0x41, 0x3042, -1}, bytes({0x24, 0x22})},
  };
  for (const EncodeCase &c : encodes)
    run(c);
}

// jisx0208_to_ucs gives 0 for an empty position within range and -1 outside 1 to 94.
// ucs_to_jisx0208 gives a Kuten that tests false when there is no position: for 0, for -1, and for
// U+13042 even though its low 16 bits are those of U+3042.
TEST(JisX0208, Lookups) {
  EXPECT_EQ(jisx0208_to_ucs(Kuten(1, 1)), 0x3000);
  EXPECT_EQ(jisx0208_to_ucs(Kuten(1, 32)), 0x5C);
  EXPECT_EQ(jisx0208_to_ucs(Kuten(2, 15)), 0);
  EXPECT_EQ(jisx0208_to_ucs(Kuten(0, 1)), -1);
  EXPECT_EQ(jisx0208_to_ucs(Kuten(1, 95)), -1);
  EXPECT_EQ(jisx0208_to_ucs(Kuten(95, 1)), -1);
  Kuten k = ucs_to_jisx0208(0x3042);
  EXPECT_EQ(k.ku, 4);
  EXPECT_EQ(k.ten, 2);
  EXPECT_FALSE(ucs_to_jisx0208(0x41));
  EXPECT_FALSE(ucs_to_jisx0208(-1));
  EXPECT_FALSE(ucs_to_jisx0208(0x10000 + 0x3042));
  EXPECT_FALSE(ucs_to_jisx0208(0));
}

// Every non-empty position must look back up to itself, compared as ku*100+ten, so 4-2 becomes
// 402. No code point can therefore sit at two positions. Its encoding must be ku+0x20 and
// ten+0x20, and that must decode back to the same character.
TEST(JisX0208, EveryCharacterRoundTrips) {
  JisX0208::Encoder encoder;
  JisX0208::Decoder decoder;
  unsigned count = 0;
  for (int ku = 1; ku <= 94; ++ku)
    for (int ten = 1; ten <= 94; ++ten) {
      UnicodeChar c = jisx0208_to_ucs(Kuten(ku, ten));
      if (!c)
        continue;
      ++count;
      Kuten back = ucs_to_jisx0208(c);
      ASSERT_EQ(back.ku * 100 + back.ten, ku * 100 + ten) << "U+" << std::hex << c;
      std::string encoded = encoder.encode(UnicodeString{c});
      ASSERT_EQ(hex(encoded), hex(bytes({ku + 0x20, ten + 0x20})));
      ASSERT_EQ(hex(decoder.decode(encoded)), hex(UnicodeString{c}));
    }
  EXPECT_EQ(count, 6879u);
}

// ESC $ B selects JIS X 0208, ESC ( J the JIS X 0201 roman set, and ESC ( B ASCII. The encoder
// switches only when a character needs another set, and encode(text) closes with ESC ( B unless
// ASCII is already in force. Yen and overline need the roman set, so a later backslash or tilde
// forces a switch back to ASCII. TRANSLITERATE writes its '?' in ASCII and then switches back,
// whereas IGNORE_ERRORS stays in the kanji set.
TEST(Iso2022Jp, EncodeTable) {
  const int ESC = 0x1B;
  const EncodeCase cases[] = {
    {"kana between letters", iso2022jp, THROW_ON_ERROR, {0x41, 0x3042, 0x42},
     bytes({0x41, ESC, '$', 'B', 0x24, 0x22, ESC, '(', 'B', 0x42})},
    {"yen closes in ascii", iso2022jp, THROW_ON_ERROR, {0xA5, 0x41}, bytes({ESC, '(', 'J', 0x5C, 0x41, ESC, '(', 'B'})},
    {"backslash after yen", iso2022jp, THROW_ON_ERROR, {0xA5, 0x5C},
     bytes({ESC, '(', 'J', 0x5C, ESC, '(', 'B', 0x5C})},
    {"tilde after overline", iso2022jp, THROW_ON_ERROR, {0x203E, 0x7E},
     bytes({ESC, '(', 'J', 0x7E, ESC, '(', 'B', 0x7E})},
    {"yen after kanji", iso2022jp, THROW_ON_ERROR, {0x3042, 0xA5},
     bytes({ESC, '$', 'B', 0x24, 0x22, ESC, '(', 'J', 0x5C, ESC, '(', 'B'})},
    {"kana run", iso2022jp, THROW_ON_ERROR, {0x3042, 0x3044, 0x5C},
     bytes({ESC, '$', 'B', 0x24, 0x22, 0x24, 0x24, ESC, '(', 'B', 0x5C})},
    {"ascii only", iso2022jp, THROW_ON_ERROR, {0x41, 0x5C, 0x7E}, "A\\~"},
    {"halfwidth katakana", iso2022jp, THROW_ON_ERROR, {0xFF71}, "", "U+FF71 (ISO-2022-JP)"},
    {"error keeps the mode", iso2022jp, THROW_ON_ERROR, {0x3042, 0xE9}, bytes({ESC, '$', 'B', 0x24, 0x22}),
     "U+00E9 (ISO-2022-JP)"},
    {"trans switches to ascii", iso2022jp, TRANSLITERATE, {0x3042, 0xFF71, 0x3044},
     bytes({ESC, '$', 'B', 0x24, 0x22, ESC, '(', 'B', '?', ESC, '$', 'B', 0x24, 0x24, ESC, '(', 'B'})},
    {"ignore keeps the mode", iso2022jp, IGNORE_ERRORS, {0x3042, 0xFF71, 0x3044},
     bytes({ESC, '$', 'B', 0x24, 0x22, 0x24, 0x24, ESC, '(', 'B'})},
  };
  for (const EncodeCase &c : cases)
    run(c);
}

// encode_char switches sets without closing. reset returns to ASCII without writing anything, so
// the next kanji writes ESC $ B again. The first sync writes ESC ( B, and the second writes
// nothing because ASCII is already in force.
TEST(Iso2022Jp, EncoderStateAcrossCalls) {
  Iso2022Jp::Encoder encoder;
  std::string out;
  encoder.encode_char(0x3042, out);
  EXPECT_EQ(encoder.get_mode(), Iso2022Jp::JISX0208);
  encoder.reset();
  EXPECT_EQ(encoder.get_mode(), Iso2022Jp::ASCII);
  encoder.encode_char(0x3044, out);
  encoder.sync(out);
  encoder.sync(out);
  EXPECT_EQ(out, "\x1B$B$\"\x1B$B$$\x1B(B");
}

// ESC $ @ also selects the kanji set. An escape that is unknown or cut off by the end decodes as
// its own bytes, ESC included. In "control in kanji mode" the pair 0A 41 fails with the iterator
// at 3, just after the escape. In "unknown escape in kanji mode" the ESC stands alone and "$A" is
// read as a kanji pair in the set still in force. Eight-bit bytes are undefined in both ASCII and
// roman.
TEST(Iso2022Jp, DecodeTable) {
  const int ESC = 0x1B;
  const DecodeCase cases[] = {
    {"kana then ascii", iso2022jp, THROW_ON_ERROR, bytes({ESC, '$', 'B', 0x24, 0x22, ESC, '(', 'B', 0x41}),
     {0x3042, 0x41}},
    {"old kanji escape", iso2022jp, THROW_ON_ERROR, bytes({ESC, '$', '@', 0x24, 0x22}), {0x3042}},
    {"roman", iso2022jp, THROW_ON_ERROR, bytes({ESC, '(', 'J', 0x5C, 0x7E, 0x41}), {0xA5, 0x203E, 0x41}},
    {"unknown escape", iso2022jp, THROW_ON_ERROR, bytes({ESC, '(', 'I'}), {0x1B, 0x28, 0x49}},
    {"lone trailing escape", iso2022jp, THROW_ON_ERROR, bytes({0x41, ESC}), {0x41, 0x1B}},
    {"escape cut by the end", iso2022jp, THROW_ON_ERROR, bytes({ESC, '$'}), {0x1B, 0x24}},
    {"escapes only", iso2022jp, THROW_ON_ERROR, bytes({ESC, '$', 'B', ESC, '(', 'B'}), {}},
    {"control in kanji mode", iso2022jp, THROW_ON_ERROR, bytes({ESC, '$', 'B', 0x0A, 0x41}), {},
     "0A 41 (invalid JIS X 0208 ku-ten)", 3},
    {"empty position, trans", iso2022jp, TRANSLITERATE, bytes({ESC, '$', 'B', 0x22, 0x2F}), {0xFFFD}},
    {"eight-bit in ascii", iso2022jp, THROW_ON_ERROR, bytes({0x41, 0xB1}), {0x41}, "B1 (undefined ASCII character)", 1},
    {"eight-bit in roman, ignore", iso2022jp, IGNORE_ERRORS, bytes({ESC, '(', 'J', 0xE0, 0x41}), {0x41}},
    {"unknown escape in kanji mode", iso2022jp, THROW_ON_ERROR,
     bytes({ESC, '$', 'B', ESC, '$', 'A', 0x24, 0x22}), {0x1B, 0x3061, 0x3042}},
    // Only the two bytes after ESC are read: longer sequences never select
    // a set, however their bytes would combine.
    {"long escape", iso2022jp, THROW_ON_ERROR, bytes({ESC, '!', '$', 'B', 0x41}), {0x1B, 0x21, 0x24, 0x42, 0x41}},
    {"long escape with zeros", iso2022jp, THROW_ON_ERROR, bytes({ESC, '!', 0, 0, '$', 'B', 0x24, 0x22}),
     {0x1B, 0x21, 0, 0, 0x24, 0x42, 0x24, 0x22}},
    {"intermediate run", iso2022jp, THROW_ON_ERROR, bytes({ESC, '(', '(', 'B'}), {0x1B, 0x28, 0x28, 0x42}},
  };
  for (const DecodeCase &c : cases)
    run(c);
}

TEST(Iso2022Jp, RunOfUnfinishedEscapesDecodesAsText) {
  // Every ESC here starts an escape that never ends; each stands for itself.
  std::string data;
  // 20000 copies of "ESC $" give 40000 characters, each byte standing for itself. The final
  // complete escape and pair then add U+3042, for 40001 in all.
  for (int i = 0; i < 20000; ++i)
    data += "\x1B$";
  data += "\x1B$B$\"";
  Iso2022Jp::Decoder decoder;
  UnicodeString text = decoder.decode(data);
  ASSERT_EQ(text.size(), 40001u);
  EXPECT_EQ(text[0], 0x1B);
  EXPECT_EQ(text[39999], 0x24);
  EXPECT_EQ(text[40000], 0x3042);
}

TEST(Iso2022Jp, DecoderStateAcrossCalls) {
  Iso2022Jp::Decoder decoder;
  EXPECT_EQ(hex(decoder.decode("\x1B$B$\"")), "3042");
  EXPECT_EQ(decoder.get_mode(), Iso2022Jp::JISX0208);
  // decode doesn't reset: the next text starts in the set left in force.
  EXPECT_EQ(hex(decoder.decode("$$")), "3044");
  decoder.reset();
  EXPECT_EQ(decoder.get_mode(), Iso2022Jp::ASCII);
  // After reset the same two bytes are read in ASCII, as two dollar signs.
  EXPECT_EQ(hex(decoder.decode("$$")), "0024 0024");

  // An error thrown by the set in force leaves the iterator after the escape.
  std::string data = "\x1B(J\xE0";
  auto it = data.cbegin();
  EXPECT_THROW(decoder.decode_char(data, it), invalid_sequence);
  EXPECT_EQ(it - data.cbegin(), 3);
  // The set chosen by the escape stays in force even though the character after it threw.
  EXPECT_EQ(decoder.get_mode(), Iso2022Jp::JISX0201_ROMAN);
}

// switch_mode writes its escape even when that set is already in force. An out-of-range mode
// throws std::invalid_argument named after the method, writes nothing and keeps the current set.
TEST(Iso2022Jp, SwitchMode) {
  Iso2022Jp::Encoder encoder;
  std::string out;
  encoder.switch_mode(Iso2022Jp::JISX0201_ROMAN, out);
  encoder.switch_mode(Iso2022Jp::JISX0201_ROMAN, out);
  EXPECT_EQ(out, "\x1B(J\x1B(J");
  try {
    encoder.switch_mode(static_cast<Iso2022Jp::Mode>(3), out);
    ADD_FAILURE() << "no throw";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "Iso2022Jp::Encoder::switch_mode");
  }
  EXPECT_EQ(encoder.get_mode(), Iso2022Jp::JISX0201_ROMAN);
  EXPECT_EQ(out, "\x1B(J\x1B(J");

  // A bad mode leaves the decoder with the set it had.
  Iso2022Jp::Decoder decoder;
  // The decoder's switch_mode only sets the set in force, so the later "$\"" is read as a kanji
  // pair.
  decoder.switch_mode(Iso2022Jp::JISX0208);
  EXPECT_THROW(decoder.switch_mode(static_cast<Iso2022Jp::Mode>(3)), std::invalid_argument);
  EXPECT_EQ(decoder.get_mode(), Iso2022Jp::JISX0208);
  EXPECT_EQ(hex(decoder.decode("$\"")), "3042");
}

TEST(Iso2022Jp, RoundTrip) {
  // The text uses all three sets and ends with a character that needs the kanji set.
  UnicodeString text{0x41, 0x3042, 0x30AB, 0x6F22, 0x5B57, 0xA5, 0x5C, 0x203E, 0x7E, 0x3000, 0x0A, 0xFF01};
  Iso2022Jp::Encoder encoder;
  Iso2022Jp::Decoder decoder;
  EXPECT_EQ(hex(decoder.decode(encoder.encode(text))), hex(text));
  // detect still reports bad input when the codec's own mode is IGNORE_ERRORS. Each false case
  // fails in one way: an empty position, a lone byte in the kanji set, and an eight-bit byte in
  // ASCII.
  Iso2022Jp codec(IGNORE_ERRORS);
  EXPECT_TRUE(codec.detect(encoder.encode(text)));
  EXPECT_FALSE(codec.detect("\x1B$B\x22\x2F"));
  EXPECT_FALSE(codec.detect("\x1B$B\x30"));
  EXPECT_FALSE(codec.detect("\x1B$B$\"\x1B(B\xB1\x1B(B"));
  // Text that ends with escapes, as every closed text does, decodes cleanly.
  EXPECT_TRUE(codec.detect("\x1B$B"));
  EXPECT_TRUE(codec.detect("\x1B$B$\"\x1B(J\x1B(B"));
  EXPECT_TRUE(codec.detect(""));
}

// create_codec must accept each of these names back, as CreateCodec.EveryNameRoundTrips checks.
TEST(Names, LegacyCodecs) {
  EXPECT_STREQ(Iso88591().get_name(), "ISO-8859-1");
  EXPECT_STREQ(Iso885915().get_name(), "ISO-8859-15");
  EXPECT_STREQ(Iso646Fi().get_name(), "ISO-646-FI");
  EXPECT_STREQ(Windows1252().get_name(), "Windows-1252");
  EXPECT_STREQ(JisX0201().get_name(), "JIS X 0201");
  EXPECT_STREQ(JisX0208().get_name(), "JIS X 0208");
  EXPECT_STREQ(Iso2022Jp().get_name(), "ISO-2022-JP");
}

} // namespace
