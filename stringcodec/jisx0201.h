#ifndef KVT_STRINGCODEC_JISX0201_H
#define KVT_STRINGCODEC_JISX0201_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// JIS X 0201, one byte: the Roman set (ASCII with the yen sign at 0x5C and
// the overline at 0x7E) and the halfwidth katakana at 0xA1 to 0xDF.
// Transliteration writes "?".
class JisX0201 : public StandardCodec<JisX0201> {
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

  explicit JisX0201(ErrorMode em = DEFAULT) : StandardCodec<JisX0201>(em) {}

  const char *get_name() const override { return "JIS X 0201"; }
};

} // namespace StringCodec
} // namespace Kvt

#endif
