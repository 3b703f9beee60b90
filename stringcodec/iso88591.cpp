/*
 * Specializes the simple encoder and decoder for Latin-1, where each byte equals its code point,
 * so no table is needed.
 */
#include "stringcodec/iso88591.h"

namespace Kvt {
namespace StringCodec {

template <>
void SimpleEncoder<Iso88591>::encode_char(UnicodeChar c, std::string &out) {
  if (c >= 0 && c <= 0xFF)
    out += static_cast<char>(c);
  else
    error(c, out, "ISO-8859-1");
}

template <>
void SimpleEncoder<Iso88591>::transliterate(UnicodeChar, std::string &out) {
  out += '?';
}

template <>
UnicodeChar SimpleDecoder<Iso88591>::decode_char(const std::string &data, std::string::const_iterator &it) {
  if (it == data.end())
    return -1;
  // The cast keeps bytes from 0x80 up from becoming negative through signed char.
  return static_cast<unsigned char>(*it++);
}

} // namespace StringCodec
} // namespace Kvt
