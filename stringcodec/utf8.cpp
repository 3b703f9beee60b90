#include "stringcodec/utf8.h"

#include <cstdint>

namespace Kvt {
namespace StringCodec {

namespace {

// Surrogates, values beyond U+10FFFF (negative ones included) and the
// noncharacters that end in FFFE or FFFF have no UTF form.
inline bool is_encodable(UnicodeChar c) {
  return c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && (c & 0xFFFE) != 0xFFFE;
}

} // namespace

void Utf8::Encoder::encode_char(UnicodeChar c, std::string &out) {
  if (c < 0x80 && c >= 0) {
    out += static_cast<char>(c);
    return;
  }
  if (!is_encodable(c))
    return error(c, out, "UTF-8");

  char bytes[4];
  std::size_t n;
  if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    n = 2;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    n = 4;
  }
  for (std::size_t i = 1; i < n; ++i)
    bytes[i] = static_cast<char>(0x80 | ((c >> (6 * (n - 1 - i))) & 0x3F));
  out.append(bytes, n);
}

void Utf8::Encoder::transliterate(UnicodeChar, std::string &out) {
  out.append("\xEF\xBF\xBD", 3);
}

UnicodeChar Utf8::Decoder::decode_char(const std::string &data, std::string::const_iterator &it) {
  if (it == data.end())
    return -1;
  unsigned char head = *it;
  if (head < 0x80) {
    ++it;
    return head;
  }
  return decode_sequence(data, it);
}

UnicodeChar Utf8::Decoder::decode_sequence(const std::string &data, std::string::const_iterator &it) {
  const auto end = data.end();
  auto i = it;
  unsigned char head = *i++;
  if (head < 0xC0) {
    UnicodeChar r = error(it, i, "stray UTF-8 head byte");
    it = i;
    return r;
  }

  // The length is the number of leading one bits, 2 to 8; the value starts
  // with the bits below the first zero bit. Eight bytes carry 42 bits, so the
  // value is kept in 64 bits and nothing is lost before the checks.
  unsigned n = 2;
  while (n < 8 && (head & (0x80 >> n)))
    ++n;
  std::uint64_t value = head & (0xFFu >> (n + 1));
  for (unsigned k = 1; k < n; ++k) {
    if (i == end || (static_cast<unsigned char>(*i) & 0xC0) != 0x80) {
      UnicodeChar r = error(it, i, "incomplete UTF-8 character");
      it = i;
      return r;
    }
    value = (value << 6) | (static_cast<unsigned char>(*i++) & 0x3F);
  }

  const char *detail = nullptr;
  if (value < 0x80 || value < (std::uint64_t(1) << (5 * n - 4)))
    detail = "denormalized UTF-8 sequence";
  else if (value > 0x10FFFF || !is_encodable(static_cast<UnicodeChar>(value)))
    detail = "undefined UTF-8 character";
  if (detail) {
    UnicodeChar r = error(it, i, detail);
    it = i;
    return r;
  }
  it = i;
  return static_cast<UnicodeChar>(value);
}

} // namespace StringCodec
} // namespace Kvt
