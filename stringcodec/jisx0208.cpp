/*
 * Converts between code points and JIS X 0208 row and cell positions through a forward table
 * indexed by position and a reverse table searched by code point, and builds the two-byte simple
 * codec on top of them, with each byte being the row or cell plus 0x20.
 */
#include "stringcodec/jisx0208.h"

#include "stringcodec/codectables.h"

namespace Kvt {
namespace StringCodec {

UnicodeChar jisx0208_to_ucs(Kuten k) {
  if (k.ku < 1 || k.ku > 94 || k.ten < 1 || k.ten > 94)
    return -1;
  // Rows and cells both run from 1 to 94, so row 1 cell 1 is index 0 and row 94 cell 94 is index
  // 8835.
  return Tables::jisx0208_forward[(k.ku - 1) * 94 + (k.ten - 1)];
}

Kuten ucs_to_jisx0208(UnicodeChar c) {
  if (c < 0 || c > 0xFFFF)
    return Kuten();
  unsigned low = 0;
  unsigned high = Tables::jisx0208_size;
  while (low < high) {
    // The binary search relies on jisx0208_reverse being sorted by ucs; the packed kuten holds the
    // row in its high byte and the cell in its low byte.
    unsigned mid = (low + high) / 2;
    const Tables::JisX0208Entry &e = Tables::jisx0208_reverse[mid];
    if (e.ucs < c)
      low = mid + 1;
    else if (e.ucs > c)
      high = mid;
    else
      return Kuten(e.kuten >> 8, e.kuten & 0xFF);
  }
  return Kuten();
}

template <>
void SimpleEncoder<JisX0208>::encode_char(UnicodeChar c, std::string &out) {
  Kuten k = ucs_to_jisx0208(c);
  if (!k)
    return error(c, out, "JIS X 0208");
  char bytes[2] = {static_cast<char>(k.ku + 0x20), static_cast<char>(k.ten + 0x20)};
  out.append(bytes, 2);
}

template <>
void SimpleEncoder<JisX0208>::transliterate(UnicodeChar, std::string &out) {
  out.append("\x21\x29", 2);
}

template <>
UnicodeChar SimpleDecoder<JisX0208>::decode_char(const std::string &data, std::string::const_iterator &it) {
  const auto end = data.end();
  if (it == end)
    return -1;
  if (end - it < 2)
    return error_taking(it, 1, "incomplete JIS X 0208 character");
  auto start = it;
  unsigned char first = it[0];
  unsigned char second = it[1];
  UnicodeChar c = -1;
  const char *detail = nullptr;
  if (first < 0x21 || first > 0x7E || second < 0x21 || second > 0x7E)
    detail = "invalid JIS X 0208 ku-ten";
  else {
    c = Tables::jisx0208_forward[(first - 0x21) * 94 + (second - 0x21)];
    if (!c)
      detail = "undefined JIS X 0208 character";
  }
  if (detail)
    c = error(start, start + 2, detail);
  // When error returns rather than throws, both bytes are still taken, which keeps the decoder
  // aligned on byte pairs.
  it += 2;
  return c;
}

} // namespace StringCodec
} // namespace Kvt
