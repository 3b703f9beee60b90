/*
 * Gives the shared simple coders their ASCII rules: bytes below 0x80 map one to one to code
 * points, and anything else goes to the error rule of the coder's mode.
 */
#include "stringcodec/ascii.h"

namespace Kvt {
namespace StringCodec {

template <>
void SimpleEncoder<Ascii>::encode_char(UnicodeChar c, std::string &out) {
  // c is signed, so the lower bound sends -1 and other negative values to the error rule as well.
  if (c >= 0 && c < 0x80)
    out += static_cast<char>(c);
  else
    error(c, out, "ASCII");
}

template <>
void SimpleEncoder<Ascii>::transliterate(UnicodeChar c, std::string &out) {
  // U+00C0 to U+00FF, in order.
  static const char *const latin1[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O", "x", "O", "U", "U", "U", "U", "Y", "T", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "t", "y"};
  // The index c - 0xC0 runs from 0 to 63, within the table's 64 entries.
  if (c >= 0xC0 && c <= 0xFF)
    out += latin1[c - 0xC0];
  else
    out += '?';
}

template <>
UnicodeChar SimpleDecoder<Ascii>::decode_char(const std::string &data, std::string::const_iterator &it) {
  if (it == data.end())
    return -1;
  unsigned char b = *it;
  if (b < 0x80) {
    ++it;
    return b;
  }
  // A byte from 0x80 up counts as one bad byte; unless the mode throws, it is taken and decoding
  // resumes at the next byte.
  return error_taking(it, 1, "undefined ASCII character");
}

} // namespace StringCodec
} // namespace Kvt
