/*
 * Tests create_codec, which turns a codec name, optionally followed by ':' and an error mode, into
 * a codec of the matching dynamic type, and detect_codec, which picks a codec for a byte sample.
 * Types are compared with typeid through type_of, so only the exact class passes, not a subclass.
 * Each codec's get_name must itself be accepted by create_codec.
 */
#include "codeccases.h"

#include "stringcodec/ascii.h"
#include "stringcodec/iso2022jp.h"
#include "stringcodec/iso646fi.h"
#include "stringcodec/iso88591.h"
#include "stringcodec/iso885915.h"
#include "stringcodec/jisx0201.h"
#include "stringcodec/jisx0208.h"
#include "stringcodec/utf16.h"
#include "stringcodec/utf8.h"
#include "stringcodec/windows1252.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

using namespace Kvt::StringCodec;
using namespace CodecCases;

namespace {

// A codec's dynamic type.
const std::type_info &type_of(const Codec &codec) { return typeid(codec); }

// Names match loosely: case, hyphens, underscores, spaces, dots and bytes above 0x7F are all
// ignored, so "-u.t.f 8-" gives UTF-8. The suffix may be ignore, trans, transliterate or throw,
// and no suffix means THROW_ON_ERROR. UTF-16 names keep their byte order, and plain "UTF-16" stays
// distinct from the LE and BE forms.
TEST(CreateCodec, NamesAndModes) {
  struct Case {
    const char *spec;
    const std::type_info &type;
    const char *name;
    ErrorMode mode;
  } cases[] = {
    {"UTF-8", typeid(Utf8), "UTF-8", THROW_ON_ERROR},
    {"utf_8:ignore", typeid(Utf8), "UTF-8", IGNORE_ERRORS},
    {"Latin-9:trans", typeid(Iso885915), "ISO-8859-15", TRANSLITERATE},
    {"utf8:transliterate", typeid(Utf8), "UTF-8", TRANSLITERATE},
    {"utf8:throw", typeid(Utf8), "UTF-8", THROW_ON_ERROR},
    {"ASCII", typeid(Ascii), "ASCII", THROW_ON_ERROR},
    {"iso-2022-jp", typeid(Iso2022Jp), "ISO-2022-JP", THROW_ON_ERROR},
    {"ISO 646 FI", typeid(Iso646Fi), "ISO-646-FI", THROW_ON_ERROR},
    {"ISO_8859-1", typeid(Iso88591), "ISO-8859-1", THROW_ON_ERROR},
    {"Latin-1", typeid(Iso88591), "ISO-8859-1", THROW_ON_ERROR},
    {"iso8859-15", typeid(Iso885915), "ISO-8859-15", THROW_ON_ERROR},
    {"JIS X 0201", typeid(JisX0201), "JIS X 0201", THROW_ON_ERROR},
    {"jis_x_0208:ignore", typeid(JisX0208), "JIS X 0208", IGNORE_ERRORS},
    {"UTF-16", typeid(Utf16), "UTF-16", THROW_ON_ERROR},
    {"UTF-16-LE", typeid(Utf16), "UTF-16-LE", THROW_ON_ERROR},
    {"utf16be", typeid(Utf16), "UTF-16-BE", THROW_ON_ERROR},
    {"Windows-1252", typeid(Windows1252), "Windows-1252", THROW_ON_ERROR},
    {"CP1252:trans", typeid(Windows1252), "Windows-1252", TRANSLITERATE},
    {"-u.t.f 8-", typeid(Utf8), "UTF-8", THROW_ON_ERROR},
    // Bytes above 0x7F are no letters and are dropped like punctuation.
    {"utf\xC3\xA9" "8", typeid(Utf8), "UTF-8", THROW_ON_ERROR},
  };
  for (const Case &c : cases) {
    std::unique_ptr<Codec> codec(create_codec(c.spec));
    EXPECT_TRUE(type_of(*codec) == c.type) << c.spec;
    EXPECT_STREQ(codec->get_name(), c.name) << c.spec;
    EXPECT_EQ(codec->get_error_mode(), c.mode) << c.spec;
  }
}

// The mode suffix is case-sensitive and must not be empty. A second colon makes it invalid, as
// "utf8:ignore:" shows. A bad mode is reported before a bad name, so "bogus:bogus" names the mode,
// while an empty or unknown name gives "unknown string codec".
TEST(CreateCodec, Errors) {
  struct Case {
    const char *spec;
    const char *error;
  } cases[] = {
    {"utf8:Ignore", "invalid error mode"},
    {"utf8:", "invalid error mode"},
    {"utf8:ignore:", "invalid error mode"},
    {"utf-32", "unknown string codec"},
    {"", "unknown string codec"},
    {"bogus:bogus", "invalid error mode"},
    {":ignore", "unknown string codec"},
  };
  for (const Case &c : cases) {
    try {
      // The delete only matters if create_codec returns instead of throwing.
      delete create_codec(c.spec);
      ADD_FAILURE() << c.spec << ": no throw";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), c.error) << c.spec;
    }
  }
}

TEST(CreateCodec, EveryNameRoundTrips) {
  // UTF-16 appears once for each byte order, since each has its own name.
  std::unique_ptr<Codec> codecs[] = {
    std::unique_ptr<Codec>(new Ascii), std::unique_ptr<Codec>(new Utf8),
    std::unique_ptr<Codec>(new Utf16(DEFAULT, Utf16::AUTO)), std::unique_ptr<Codec>(new Utf16(DEFAULT, Utf16::BIG)),
    std::unique_ptr<Codec>(new Utf16(DEFAULT, Utf16::LITTLE)), std::unique_ptr<Codec>(new Iso88591),
    std::unique_ptr<Codec>(new Iso885915), std::unique_ptr<Codec>(new Iso646Fi),
    std::unique_ptr<Codec>(new Windows1252), std::unique_ptr<Codec>(new JisX0201),
    std::unique_ptr<Codec>(new JisX0208), std::unique_ptr<Codec>(new Iso2022Jp),
  };
  for (const auto &codec : codecs) {
    std::unique_ptr<Codec> again(create_codec(codec->get_name()));
    EXPECT_TRUE(type_of(*again) == type_of(*codec)) << codec->get_name();
    EXPECT_STREQ(again->get_name(), codec->get_name());
    std::unique_ptr<Codec> ignoring(create_codec(std::string(codec->get_name()) + ":ignore"));
    EXPECT_EQ(ignoring->get_error_mode(), IGNORE_ERRORS) << codec->get_name();
    // create_decoder() with no argument takes the codec's own mode.
    std::unique_ptr<Codec::Decoder> decoder(ignoring->create_decoder());
    EXPECT_EQ(decoder->get_error_mode(), IGNORE_ERRORS) << codec->get_name();
  }
}

// Text with no bytes above 0x7F, including empty text, gives Ascii. When the high bytes form UTF-8
// lead and continuation patterns the result is Utf8, even if a sequence is overlong or cut off by
// the end. Otherwise the result is Latin-1, unless a byte from 0x80 to 0x9F occurs outside a UTF-8
// sequence; then it is Windows-1252. C2 85 stays Utf8, while 85 after a Latin-1 letter gives
// Windows-1252.
TEST(DetectCodec, Verdicts) {
  struct Case {
    const char *name;
    std::string data;
    const std::type_info &type;
  } cases[] = {
    {"empty", "", typeid(Ascii)},
    {"plain", "plain text\n", typeid(Ascii)},
    {"utf8", bytes({0x61, 0xC3, 0xA9}), typeid(Utf8)},
    {"space for a continuation", bytes({0xE9, 0x20}), typeid(Iso88591)},
    {"smart quotes", bytes({0x93, 0x94}), typeid(Windows1252)},
    {"cut at the end", bytes({0x61, 0xC3}), typeid(Utf8)},
    {"overlong is not examined", bytes({0xC0, 0x80}), typeid(Utf8)},
    {"four bytes", bytes({0xF0, 0x9F, 0x98, 0x80}), typeid(Utf8)},
    {"head after head", bytes({0xC3, 0xC3, 0xA9}), typeid(Iso88591)},
    {"latin1 letters", bytes({0xE4, 0xF6}), typeid(Iso88591)},
    {"stray continuation", bytes({0x41, 0xA9}), typeid(Iso88591)},
    {"C1 in utf8", bytes({0xC2, 0x85}), typeid(Utf8)},
    {"C1 after latin1", bytes({0xE9, 0x41, 0x85}), typeid(Windows1252)},
  };
  for (const Case &c : cases) {
    std::unique_ptr<Codec> codec(detect_codec(c.data));
    EXPECT_TRUE(type_of(*codec) == c.type) << c.name << ": " << codec->get_name();
    // Every detected codec uses THROW_ON_ERROR, whatever the data.
    EXPECT_EQ(codec->get_error_mode(), THROW_ON_ERROR) << c.name;
  }
}

} // namespace
