/*
 * Holds what every codec shares: whole-text encoding and decoding built on the per-character
 * calls, the error rule that a coder's mode selects, and two factories. create_codec splits a spec
 * into a name and an error mode and returns a new codec that the caller owns. detect_codec scans
 * the bytes once and picks the narrowest of four encodings that fits them. detect asks a codec's
 * own decoder, in ignoring mode, whether any sequence fails.
 */
#include "stringcodec/codec.h"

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

#include <memory>
#include <stdexcept>

namespace Kvt {
namespace StringCodec {

void Codec::Encoder::encode(const UnicodeString &text, std::string &out) {
  for (UnicodeChar c : text)
    encode_char(c, out);
}

std::string Codec::Encoder::encode(const UnicodeString &text) {
  std::string out;
  encode(text, out);
  // Only this overload calls sync; the appending overload leaves it to its caller, so a text can
  // be encoded in pieces.
  sync(out);
  return out;
}

void Codec::Encoder::error(UnicodeChar c, std::string &out, const char *codec_name) {
  if (err_mode == TRANSLITERATE)
    transliterate(c, out);
  else if (err_mode != IGNORE_ERRORS)
    throw invalid_character(c, codec_name);
}

void Codec::Decoder::decode(const std::string &data, UnicodeString &out) {
  // Characters gather in a small buffer and join the text a block at a time,
  // which is much cheaper than growing the text by each one.
  UnicodeChar buffer[256];
  std::size_t count = 0;
  const auto end = data.end();
  try {
    for (auto i = data.begin(); i != end;) {
      UnicodeChar c = decode_char(data, i);
      // The loop stops before the end of data, so -1 here can only be an ignored error, and it
      // adds nothing.
      if (c != -1) {
        buffer[count++] = c;
        if (count == 256) {
          out.append(buffer, count);
          count = 0;
        }
      }
    }
  } catch (...) {
    // What was decoded before the error stays in the output.
    out.append(buffer, count);
    throw;
  }
  out.append(buffer, count);
}

UnicodeString Codec::Decoder::decode(const std::string &data) {
  UnicodeString out;
  decode(data, out);
  return out;
}

UnicodeChar Codec::Decoder::error(std::string::const_iterator begin, std::string::const_iterator end,
                                  const char *detail) const {
  // The message is composed only when it is thrown; the other modes would
  // discard it at once.
  if (err_mode == TRANSLITERATE)
    return 0xFFFD;
  if (err_mode == IGNORE_ERRORS)
    return -1;
  throw invalid_sequence(begin, end, detail);
}

UnicodeChar Codec::Decoder::error_taking(std::string::const_iterator &it, unsigned size, const char *detail) const {
  // error gets the range before it is moved past, so a thrown invalid_sequence names exactly those
  // size bytes and it stays where it was.
  UnicodeChar r = error(it, it + size, detail);
  it += size;
  return r;
}

bool Codec::detect(const std::string &data) const {
  std::unique_ptr<Decoder> decoder(create_decoder(IGNORE_ERRORS));
  const auto end = data.end();
  // In ignoring mode a bad sequence gives -1, so the first one ends the check.
  for (auto i = data.begin(); i != end;)
    if (decoder->decode_char(data, i) == -1)
      return false;
  return true;
}

namespace {

std::string normalize_name(const std::string &name) {
  std::string result;
  // Capitals are lowered and anything other than a letter or digit is dropped, so "UTF-8",
  // "utf_16le" and "Latin-1" become "utf8", "utf16le" and "latin1".
  for (char c : name) {
    if (c >= 'A' && c <= 'Z')
      result += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      result += c;
  }
  return result;
}

} // namespace

Codec *create_codec(const std::string &spec) {
  std::string::size_type colon = spec.find(':');
  ErrorMode em = DEFAULT;
  if (colon != std::string::npos) {
    // The mode word is compared exactly as written, so "Throw" throws invalid_argument.
    std::string word = spec.substr(colon + 1);
    if (word == "throw")
      em = THROW_ON_ERROR;
    else if (word == "ignore")
      em = IGNORE_ERRORS;
    else if (word == "trans" || word == "transliterate")
      em = TRANSLITERATE;
    else
      throw std::invalid_argument("invalid error mode");
  }

  std::string name = normalize_name(spec.substr(0, colon));
  if (name == "ascii")
    return new Ascii(em);
  if (name == "iso2022jp")
    return new Iso2022Jp(em);
  if (name == "iso646fi")
    return new Iso646Fi(em);
  if (name == "iso88591" || name == "latin1")
    return new Iso88591(em);
  if (name == "iso885915" || name == "latin9")
    return new Iso885915(em);
  if (name == "jisx0201")
    return new JisX0201(em);
  if (name == "jisx0208")
    return new JisX0208(em);
  if (name == "utf8")
    return new Utf8(em);
  if (name == "utf16")
    return new Utf16(em, Utf16::AUTO);
  if (name == "utf16be")
    return new Utf16(em, Utf16::BIG);
  if (name == "utf16le")
    return new Utf16(em, Utf16::LITTLE);
  if (name == "windows1252" || name == "cp1252")
    return new Windows1252(em);
  throw std::invalid_argument("unknown string codec");
}

Codec *detect_codec(const std::string &data) {
  bool is_ascii = true;
  bool is_utf8 = true;
  bool is_latin1 = true;
  // pending counts the continuation bytes that the last UTF-8 lead byte still calls for; an ASCII
  // or lead byte arriving while any are pending rules out UTF-8.
  unsigned pending = 0;
  for (char ch : data) {
    unsigned char b = ch;
    if (b < 0x80) {
      if (pending)
        is_utf8 = false;
      pending = 0;
    } else if (b < 0xC0) {
      is_ascii = false;
      // Bytes 0x80 to 0x9F are control codes in ISO-8859-1, so data holding them falls through to
      // Windows-1252.
      if (b < 0xA0)
        is_latin1 = false;
      if (pending)
        --pending;
      else
        is_utf8 = false;
    } else {
      is_ascii = false;
      if (pending) {
        is_utf8 = false;
        pending = 0;
      } else {
        pending = 0;
        // The count is the run of one bits below the top bit: 0xC3 gives 1, 0xE2 gives 2.
        for (unsigned mask = 0x40; mask && (b & mask); mask >>= 1)
          ++pending;
      }
    }
  }

  // Traced: C3 A9 passes as UTF-8; E9 followed by 'x' fails UTF-8 but passes Latin-1; a lone 0x93
  // fails both and gives Windows-1252.
  if (is_ascii)
    return new Ascii(THROW_ON_ERROR);
  if (is_utf8)
    return new Utf8(THROW_ON_ERROR);
  if (is_latin1)
    return new Iso88591(THROW_ON_ERROR);
  return new Windows1252(THROW_ON_ERROR);
}

} // namespace StringCodec
} // namespace Kvt
