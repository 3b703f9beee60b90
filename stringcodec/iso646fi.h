#ifndef KVT_STRINGCODEC_ISO646FI_H
#define KVT_STRINGCODEC_ISO646FI_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// The Finnish 7-bit national variant of ISO 646: ASCII with nine punctuation
// positions holding the letters ÄÅÖÜäåéöü. Transliteration writes "?".
class Iso646Fi : public StandardCodec<Iso646Fi> {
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

  explicit Iso646Fi(ErrorMode em = DEFAULT) : StandardCodec<Iso646Fi>(em) {}

  const char *get_name() const override { return "ISO-646-FI"; }
};

} // namespace StringCodec
} // namespace Kvt

#endif
