#ifndef KVT_STRINGCODEC_UTF8_H
#define KVT_STRINGCODEC_UTF8_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// UTF-8, with strict decoding: overlong forms, surrogates, values above
// U+10FFFF and the noncharacters U+xxFFFE/U+xxFFFF are errors.
class Utf8 : public StandardCodec<Utf8> {
public:
  typedef SimpleEncoder<Utf8> Encoder;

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

KVT_SIMPLE_ENCODER_RULES(Utf8);

} // namespace StringCodec
} // namespace Kvt

#endif
