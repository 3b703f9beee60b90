/*
 * Encodes and decodes UTF-16 in a chosen byte order. The encoder writes a byte-order mark before
 * its first encoded character and splits code points above U+FFFF into surrogate pairs. The
 * decoder reads 16-bit units through decode_unit, settles an AUTO order from the first unit, and
 * joins surrogate pairs, reporting lone surrogates as errors. The codec object holds an order and
 * error mode, which it hands to each encoder and decoder it creates.
 */
#include "stringcodec/utf16.h"

namespace Kvt {
namespace StringCodec {

Utf16::Encoder::Encoder(ErrorMode em, Endian en)
    : Codec::Encoder(em), endian(en == AUTO ? BIG : en), emit_bom(true) {}

void Utf16::Encoder::write_unit(unsigned unit, std::string &out) const {
  char bytes[2];
  if (endian == LITTLE) {
    bytes[0] = static_cast<char>(unit & 0xFF);
    bytes[1] = static_cast<char>(unit >> 8);
  } else {
    bytes[0] = static_cast<char>(unit >> 8);
    bytes[1] = static_cast<char>(unit & 0xFF);
  }
  out.append(bytes, 2);
}

void Utf16::Encoder::encode_char(UnicodeChar c, std::string &out) {
  // This check comes before the mark, so a refused first character leaves the mark pending for the
  // next character.
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || (c & 0xFFFE) == 0xFFFE)
    return error(c, out, "UTF-16");

  if (emit_bom) {
    write_unit(0xFEFF, out);
    emit_bom = false;
  }
  if (c < 0x10000)
    write_unit(c, out);
  else {
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives a high unit of 0xD800 + 0x3D = 0xD83D
    // and a low unit of 0xDC00 + 0x200 = 0xDE00.
    write_unit(0xD800 + ((c - 0x10000) >> 10), out);
    write_unit(0xDC00 + ((c - 0x10000) & 0x3FF), out);
  }
}

void Utf16::Encoder::transliterate(UnicodeChar, std::string &out) {
  // Deliberately without the byte-order mark: a pending one still goes before
  // the next character that encode_char writes.
  write_unit(0xFFFD, out);
}

int Utf16::Decoder::decode_unit(const std::string &data, std::string::const_iterator &it,
                                std::string::const_iterator start) {
  // A lone last byte is taken into the error's range, so the caller moves past it.
  if (data.end() - it < 2) {
    ++it;
    error(start, it, "incomplete UTF-16 character");
    return -1;
  }
  unsigned first = static_cast<unsigned char>(it[0]);
  unsigned second = static_cast<unsigned char>(it[1]);
  it += 2;
  // An unsettled order reads big-endian.
  return endian == LITTLE ? (second << 8 | first) : (first << 8 | second);
}

UnicodeChar Utf16::Decoder::decode_char(const std::string &data, std::string::const_iterator &it) {
  const auto end = data.end();
  if (it == end)
    return -1;

  auto i = it;
  auto start = i;
  int unit = decode_unit(data, i, start);
  if (unit < 0) {
    it = i;
    return err_mode == TRANSLITERATE ? 0xFFFD : -1;
  }

  if (endian == AUTO) {
    if (unit == 0xFFFE || unit == 0xFEFF) {
      // Bytes FF FE read big-endian are a little-endian mark.
      endian = unit == 0xFFFE ? LITTLE : BIG;
      // A mark with nothing after it gives -1, as at the end of the data, with the iterator moved
      // past the mark.
      if (i == end) {
        it = i;
        return -1;
      }
      // The mark is taken even when the character after it is in error.
      start = i;
      unit = decode_unit(data, i, start);
      if (unit < 0) {
        it = i;
        return err_mode == TRANSLITERATE ? 0xFFFD : -1;
      }
    } else
      endian = BIG;
  }

  if (unit >= 0xD800 && unit <= 0xDBFF) {
    auto after_high = i;
    int low = -1;
    if (i != end)
      low = decode_unit(data, i, start);
    if (low < 0xDC00 || low > 0xDFFF) {
      // Only the high unit is taken, so that whatever follows it decodes on
      // its own.
      UnicodeChar r = low < 0 && i != after_high && err_mode == IGNORE_ERRORS
                          ? -1
                          : error(start, after_high, "incomplete UTF-16 surrogate pair");
      it = after_high;
      return r;
    }
    it = i;
    // Example: the units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((unit & 0x3FF) << 10) + (low & 0x3FF);
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    UnicodeChar r = error(start, i, "stray UTF-16 trail surrogate");
    it = i;
    return r;
  }
  it = i;
  return unit;
}

const char *Utf16::get_name() const {
  switch (endian) {
  case BIG:
    return "UTF-16-BE";
  case LITTLE:
    return "UTF-16-LE";
  default:
    return "UTF-16";
  }
}

Codec::Encoder *Utf16::create_encoder(ErrorMode em) const {
  // DEFAULT falls back to the codec's own error mode.
  return new Encoder(em == DEFAULT ? err_mode : em, endian);
}

Codec::Decoder *Utf16::create_decoder(ErrorMode em) const {
  return new Decoder(em == DEFAULT ? err_mode : em, endian);
}

} // namespace StringCodec
} // namespace Kvt
