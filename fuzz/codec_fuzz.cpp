// Runs every decoder, in every error mode, over arbitrary bytes; whatever a
// decoder returns must then encode again without trouble.

#include "stringcodec/ascii.h"
#include "stringcodec/except.h"
#include "stringcodec/iso2022jp.h"
#include "stringcodec/iso646fi.h"
#include "stringcodec/iso88591.h"
#include "stringcodec/iso885915.h"
#include "stringcodec/jisx0201.h"
#include "stringcodec/jisx0208.h"
#include "stringcodec/utf16.h"
#include "stringcodec/utf8.h"
#include "stringcodec/windows1252.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace Kvt::StringCodec;

namespace {

void check(bool condition) {
  if (!condition)
    std::abort();
}

void run(const Codec &codec, const std::string &data) {
  const ErrorMode modes[] = {THROW_ON_ERROR, IGNORE_ERRORS, TRANSLITERATE};
  UnicodeString results[3];
  bool threw = false;
  for (int m = 0; m < 3; ++m) {
    std::unique_ptr<Codec::Decoder> decoder(codec.create_decoder(modes[m]));
    UnicodeString &text = results[m];
    auto it = data.cbegin();
    while (it != data.cend()) {
      auto before = it;
      UnicodeChar c;
      try {
        c = decoder->decode_char(data, it);
      } catch (const invalid_sequence &) {
        threw = true;
        break;
      }
      check(it > before && it <= data.cend());
      check(c == -1 || (c >= 0 && c <= 0x10FFFF));
      if (c != -1)
        text += c;
    }
    if (!threw || m != 0)
      check(decoder->decode_char(data, it) == -1 && it == data.cend());

    // A whole-text decode gives the same characters, up to the same throw.
    std::unique_ptr<Codec::Decoder> whole(codec.create_decoder(modes[m]));
    UnicodeString all{0x41};
    bool whole_threw = false;
    try {
      whole->decode(data, all);
    } catch (const invalid_sequence &) {
      whole_threw = true;
    }
    check(whole_threw == (threw && m == 0));
    check(all == UnicodeString{0x41} + text);
  }

  // Errors never add characters where the ignoring mode has none, and a
  // transliterating decoder never returns fewer.
  check(results[1].size() <= results[2].size());
  bool clean = codec.detect(data);
  if (clean) {
    check(!threw);
    check(results[0] == results[1] && results[1] == results[2]);
  }

  // What was decoded encodes again in the modes that don't throw, and a clean
  // text that the throwing encoder accepts survives a round trip. (UTF-16
  // decodes U+FFFE and U+FFFF and its fixed orders keep a mark as a
  // character; an ESC decoded as a character can form an escape with the
  // characters after it.)
  for (ErrorMode em : {IGNORE_ERRORS, TRANSLITERATE}) {
    std::unique_ptr<Codec::Encoder> encoder(codec.create_encoder(em));
    encoder->encode(results[1]);
  }
  if (clean && std::string(codec.get_name()).compare(0, 6, "UTF-16") != 0 &&
      results[1].find(0x1B) == UnicodeString::npos) {
    std::unique_ptr<Codec::Encoder> encoder(codec.create_encoder(THROW_ON_ERROR));
    std::string bytes;
    try {
      bytes = encoder->encode(results[1]);
    } catch (const invalid_character &) {
      return;
    }
    std::unique_ptr<Codec::Decoder> decoder(codec.create_decoder(THROW_ON_ERROR));
    check(decoder->decode(bytes) == results[1]);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  static const Utf8 utf8;
  static const Utf16 utf16(DEFAULT, Utf16::AUTO);
  static const Utf16 utf16be(DEFAULT, Utf16::BIG);
  static const Utf16 utf16le(DEFAULT, Utf16::LITTLE);
  static const Ascii ascii;
  static const Iso88591 latin1;
  static const Iso885915 latin9;
  static const Iso646Fi finnish;
  static const Windows1252 cp1252;
  static const JisX0201 jis0201;
  static const JisX0208 jis0208;
  static const Iso2022Jp iso2022jp;
  static const Codec *const codecs[] = {&utf8,   &utf16,  &utf16be, &utf16le, &ascii,   &latin1,
                                        &latin9, &finnish, &cp1252, &jis0201, &jis0208, &iso2022jp};

  std::string data(reinterpret_cast<const char *>(bytes), size);
  for (const Codec *codec : codecs)
    run(*codec, data);

  // Byte detection must name a codec under which the data is plausible.
  std::unique_ptr<Codec> guess(detect_codec(data));
  check(guess != nullptr);
  return 0;
}
