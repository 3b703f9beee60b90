#ifndef KVT_STRINGCODEC_ASCII_H
#define KVT_STRINGCODEC_ASCII_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// 7-bit ASCII. Transliteration spells the Latin-1 letters without their
// accents ("AE" for U+00C6) and writes "?" for everything else.
class Ascii : public StandardCodec<Ascii> {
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

  explicit Ascii(ErrorMode em = DEFAULT) : StandardCodec<Ascii>(em) {}

  const char *get_name() const override { return "ASCII"; }
};

} // namespace StringCodec
} // namespace Kvt

#endif
