#ifndef KVT_STRINGCODEC_ISO88591_H
#define KVT_STRINGCODEC_ISO88591_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// ISO-8859-1 (Latin-1): each byte is the code point of the same value.
// Transliteration writes "?".
class Iso88591 : public StandardCodec<Iso88591> {
public:
  class Encoder : public Codec::Encoder {
  public:
    explicit Encoder(ErrorMode em = DEFAULT) : Codec::Encoder(em) {}

    void encode_char(UnicodeChar c, std::string &out) override;
    void transliterate(UnicodeChar c, std::string &out) override;
  };

  class Decoder : public Codec::Decoder {
  public:
    explicit Decoder(ErrorMode em = DEFAULT) : Codec::Decoder(em) {}

    UnicodeChar decode_char(const std::string &data, std::string::const_iterator &it) override;
  };

  explicit Iso88591(ErrorMode em = DEFAULT) : StandardCodec<Iso88591>(em) {}

  const char *get_name() const override { return "ISO-8859-1"; }
};

} // namespace StringCodec
} // namespace Kvt

#endif
