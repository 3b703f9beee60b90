#ifndef KVT_STRINGCODEC_ISO885915_H
#define KVT_STRINGCODEC_ISO885915_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// ISO-8859-15 (Latin-9): Latin-1 with eight positions reassigned, among them
// the euro sign at 0xA4. Transliteration writes "?".
class Iso885915 : public StandardCodec<Iso885915> {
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

  explicit Iso885915(ErrorMode em = DEFAULT) : StandardCodec<Iso885915>(em) {}

  const char *get_name() const override { return "ISO-8859-15"; }
};

} // namespace StringCodec
} // namespace Kvt

#endif
