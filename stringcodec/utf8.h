#ifndef KVT_STRINGCODEC_UTF8_H
#define KVT_STRINGCODEC_UTF8_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// UTF-8, with strict decoding: overlong forms, surrogates, values above
// U+10FFFF and the noncharacters U+xxFFFE/U+xxFFFF are errors.
class Utf8 : public StandardCodec<Utf8> {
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
    // The same as calling decode_char for every character, without a call
    // for each.
    void decode(const std::string &data, UnicodeString &out) override;
    using Codec::Decoder::decode;

  private:
    UnicodeChar decode_sequence(const std::string &data, std::string::const_iterator &it);
  };

  explicit Utf8(ErrorMode em = DEFAULT) : StandardCodec<Utf8>(em) {}

  const char *get_name() const override { return "UTF-8"; }
};

} // namespace StringCodec
} // namespace Kvt

#endif
