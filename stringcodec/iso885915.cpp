/*
 * Specializes the simple encoder and decoder for Latin-9 as Latin-1 plus the eight reassigned
 * pairs in the table, which are applied in both directions.
 */
#include "stringcodec/iso885915.h"

#include "stringcodec/codecutils.h"

namespace Kvt {
namespace StringCodec {

namespace {

// Where ISO-8859-15 differs from ISO-8859-1: (code point, byte).
const std::int32_t latin9_pairs[][2] = {
  {0x0152, 0xBC}, {0x0153, 0xBD}, {0x0160, 0xA6}, {0x0161, 0xA8},
  {0x0178, 0xBE}, {0x017D, 0xB4}, {0x017E, 0xB8}, {0x20AC, 0xA4}};
const unsigned latin9_count = sizeof(latin9_pairs) / sizeof(latin9_pairs[0]);

} // namespace

template <>
void SimpleEncoder<Iso885915>::encode_char(UnicodeChar c, std::string &out) {
  UnicodeChar b = map_char(latin9_pairs, latin9_count, c, false);
  // A result above 0xFF is not a byte, so it goes to the error handling under the ISO-8859-15
  // name.
  if (b >= 0 && b <= 0xFF)
    out += static_cast<char>(b);
  else
    error(c, out, "ISO-8859-15");
}

template <>
void SimpleEncoder<Iso885915>::transliterate(UnicodeChar, std::string &out) {
  out += '?';
}

template <>
UnicodeChar SimpleDecoder<Iso885915>::decode_char(const std::string &data, std::string::const_iterator &it) {
  if (it == data.end())
    return -1;
  // The unsigned char cast makes bytes such as 0xA4 look up as 0x80 to 0xFF rather than as
  // negative values.
  return map_char(latin9_pairs, latin9_count, static_cast<unsigned char>(*it++), true);
}

} // namespace StringCodec
} // namespace Kvt
