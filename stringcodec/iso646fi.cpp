/*
 * Specializes the simple encoder and decoder for the Finnish variant of ISO 646, translating
 * through the nine letter pairs below in both directions, so that bytes from 0x80 up are never
 * decoded or written.
 */
#include "stringcodec/iso646fi.h"

#include "stringcodec/codecutils.h"

namespace Kvt {
namespace StringCodec {

namespace {

// The letters that take the places of ASCII punctuation: (code point, byte).
const std::int32_t finnish_pairs[][2] = {
  {0x00C4, 0x5B}, {0x00C5, 0x5D}, {0x00D6, 0x5C}, {0x00DC, 0x5E}, {0x00E4, 0x7B},
  {0x00E5, 0x7D}, {0x00E9, 0x60}, {0x00F6, 0x7C}, {0x00FC, 0x7E}};
// The count comes from the table, so adding a pair needs no other change.
const unsigned finnish_count = sizeof(finnish_pairs) / sizeof(finnish_pairs[0]);

} // namespace

template <>
void SimpleEncoder<Iso646Fi>::encode_char(UnicodeChar c, std::string &out) {
  UnicodeChar b = map_char(finnish_pairs, finnish_count, c, false);
  // Only a result from 0 to 0x7F becomes a byte; any other result goes to the error handling under
  // the ISO-646-FI name.
  if (b >= 0 && b < 0x80)
    out += static_cast<char>(b);
  else
    error(c, out, "ISO-646-FI");
}

template <>
void SimpleEncoder<Iso646Fi>::transliterate(UnicodeChar, std::string &out) {
  out += '?';
}

template <>
UnicodeChar SimpleDecoder<Iso646Fi>::decode_char(const std::string &data, std::string::const_iterator &it) {
  if (it == data.end())
    return -1;
  unsigned char b = *it;
  if (b >= 0x80)
    return error_taking(it, 1, "undefined ISO-646-FI character");
  ++it;
  return map_char(finnish_pairs, finnish_count, b, true);
}

} // namespace StringCodec
} // namespace Kvt
