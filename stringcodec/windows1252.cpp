/*
 * Specializes the simple encoder and decoder for Windows-1252, where bytes below 0x80 and from
 * 0xA0 up equal their code points, and 0x80 to 0x9F go through a 32-entry table in which 0 marks
 * an unassigned byte.
 */
#include "stringcodec/windows1252.h"

#include "stringcodec/codectables.h"

namespace Kvt {
namespace StringCodec {

template <>
void SimpleEncoder<Windows1252>::encode_char(UnicodeChar c, std::string &out) {
  if ((c >= 0 && c < 0x80) || (c >= 0xA0 && c <= 0xFF)) {
    out += static_cast<char>(c);
    return;
  }
  // Encoding searches the table linearly, and because code point 0 is handled above, a zero entry
  // never matches.
  for (unsigned i = 0; i < 32; ++i)
    if (Tables::windows1252_upper[i] == c) {
      out += static_cast<char>(0x80 + i);
      return;
    }
  error(c, out, "Windows-1252");
}

template <>
void SimpleEncoder<Windows1252>::transliterate(UnicodeChar, std::string &out) {
  out += '?';
}

template <>
UnicodeChar SimpleDecoder<Windows1252>::decode_char(const std::string &data, std::string::const_iterator &it) {
  if (it == data.end())
    return -1;
  unsigned char b = *it;
  if (b >= 0x80 && b < 0xA0) {
    UnicodeChar c = Tables::windows1252_upper[b - 0x80];
    if (!c)
      return error_taking(it, 1, "undefined Windows-1252 character");
    ++it;
    return c;
  }
  ++it;
  return b;
}

} // namespace StringCodec
} // namespace Kvt
