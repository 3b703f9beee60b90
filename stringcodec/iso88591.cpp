#include "stringcodec/iso88591.h"

namespace Kvt {
namespace StringCodec {

void Iso88591::Encoder::encode_char(UnicodeChar c, std::string &out) {
  if (c >= 0 && c <= 0xFF)
    out += static_cast<char>(c);
  else
    error(c, out, "ISO-8859-1");
}

void Iso88591::Encoder::transliterate(UnicodeChar, std::string &out) {
  out += '?';
}

UnicodeChar Iso88591::Decoder::decode_char(const std::string &data, std::string::const_iterator &it) {
  if (it == data.end())
    return -1;
  return static_cast<unsigned char>(*it++);
}

} // namespace StringCodec
} // namespace Kvt
