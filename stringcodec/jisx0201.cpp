/*
 * Specializes the simple encoder and decoder for single-byte JIS X 0201, where 0x5C and 0x7E hold
 * the yen sign and overline, and 0xA1 to 0xDF hold halfwidth katakana U+FF61 to U+FF9F.
 */
#include "stringcodec/jisx0201.h"

namespace Kvt {
namespace StringCodec {

template <>
void SimpleEncoder<JisX0201>::encode_char(UnicodeChar c, std::string &out) {
  if (c == 0xA5)
    out += '\x5C';
  else if (c == 0x203E)
    out += '\x7E';
  else if (c >= 0xFF61 && c <= 0xFF9F)
    out += static_cast<char>(c - 0xFEC0);
  else if (c >= 0 && c < 0x80 && c != 0x5C && c != 0x7E)
    out += static_cast<char>(c);
  else
    error(c, out, "JIS X 0201");
}

template <>
void SimpleEncoder<JisX0201>::transliterate(UnicodeChar, std::string &out) {
  out += '?';
}

template <>
UnicodeChar SimpleDecoder<JisX0201>::decode_char(const std::string &data, std::string::const_iterator &it) {
  if (it == data.end())
    return -1;
  unsigned char b = *it;
  if (b == 0x5C) {
    ++it;
    return 0xA5;
  }
  if (b == 0x7E) {
    ++it;
    return 0x203E;
  }
  if (b < 0x80) {
    ++it;
    return b;
  }
  if (b >= 0xA1 && b <= 0xDF) {
    ++it;
    // Adding 0xFEC0 maps 0xA1 to U+FF61 and 0xDF to U+FF9F, which undoes the encoder's
    // subtraction.
    return b + 0xFEC0;
  }
  return error_taking(it, 1, "undefined JIS X 0201 character");
}

} // namespace StringCodec
} // namespace Kvt
