#include "stringcodec/utf8.h"

#include <cstdint>
#include <typeinfo>

namespace Kvt {
namespace StringCodec {

namespace {

// Surrogates, values beyond U+10FFFF (negative ones included) and the
// noncharacters that end in FFFE or FFFF have no UTF form.
inline bool is_encodable(UnicodeChar c) {
  return c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && (c & 0xFFFE) != 0xFFFE;
}

} // namespace

template <>
void SimpleEncoder<Utf8>::encode_char(UnicodeChar c, std::string &out) {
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

template <>
void SimpleEncoder<Utf8>::transliterate(UnicodeChar, std::string &out) {
  out.append("\xEF\xBF\xBD", 3);
}

namespace {

// Decodes the well-formed character of two to four bytes at p and moves p past
// it; anything else, errors included, gives -2 and leaves p where it is, for
// the general path.
inline UnicodeChar decode_multibyte(const unsigned char *&p, const unsigned char *end) {
  const unsigned b0 = p[0];
  const std::ptrdiff_t left = end - p;
  if (b0 < 0xE0) {
    if (b0 >= 0xC2 && left >= 2) {
      unsigned b1 = p[1];
      if ((b1 & 0xC0) == 0x80) {
        p += 2;
        return (b0 & 0x1F) << 6 | (b1 & 0x3F);
      }
    }
  } else if (b0 < 0xF0) {
    if (left >= 3) {
      unsigned b1 = p[1], b2 = p[2];
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
        UnicodeChar c = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF) && c < 0xFFFE) {
          p += 3;
          return c;
        }
      }
    }
  } else if (b0 < 0xF5 && left >= 4) {
    unsigned b1 = p[1], b2 = p[2], b3 = p[3];
    if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && (b3 & 0xC0) == 0x80) {
      UnicodeChar c = (b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
      if (c >= 0x10000 && c <= 0x10FFFF && (c & 0xFFFE) != 0xFFFE) {
        p += 4;
        return c;
      }
    }
  }
  return -2;
}

} // namespace

UnicodeChar Utf8::Decoder::decode_char(const std::string &data, std::string::const_iterator &it) {
  const auto end = data.end();
  if (it == end)
    return -1;
  unsigned char b0 = *it;
  if (b0 < 0x80) {
    ++it;
    return b0;
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(&*it);
  const unsigned char *start = p;
  UnicodeChar c = decode_multibyte(p, p + (end - it));
  if (c >= 0) {
    it += p - start;
    return c;
  }
  return decode_sequence(data, it);
}

void Utf8::Decoder::decode(const std::string &data, UnicodeString &out) {
  // A derived decoder may decode characters its own way.
  if (typeid(*this) != typeid(Utf8::Decoder))
    return Codec::Decoder::decode(data, out);

  UnicodeChar buffer[256];
  std::size_t count = 0;
  const unsigned char *const begin = reinterpret_cast<const unsigned char *>(data.data());
  const unsigned char *const end = begin + data.size();
  const unsigned char *p = begin;
  try {
    while (p != end) {
      UnicodeChar c;
      if (*p < 0x80)
        c = *p++;
      else {
        c = decode_multibyte(p, end);
        if (c < 0) {
          auto it = data.begin() + (p - begin);
          c = decode_sequence(data, it);
          p = begin + (it - data.begin());
          if (c == -1)
            continue;
        }
      }
      buffer[count++] = c;
      if (count == 256) {
        out.append(buffer, count);
        count = 0;
      }
    }
  } catch (...) {
    // What was decoded before the error stays in the output.
    out.append(buffer, count);
    throw;
  }
  out.append(buffer, count);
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
