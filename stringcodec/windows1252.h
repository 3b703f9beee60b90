#ifndef KVT_STRINGCODEC_WINDOWS1252_H
#define KVT_STRINGCODEC_WINDOWS1252_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// Windows-1252: Latin-1 with printable characters in place of the C1
// controls 0x80 to 0x9F (five of those bytes are unassigned). Transliteration
// writes "?".
class Windows1252 : public StandardCodec<Windows1252> {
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

  explicit Windows1252(ErrorMode em = DEFAULT) : StandardCodec<Windows1252>(em) {}

  const char *get_name() const override { return "Windows-1252"; }
};

} // namespace StringCodec
} // namespace Kvt

#endif
