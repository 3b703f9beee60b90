#ifndef KVT_STRINGCODEC_UTF16_H
#define KVT_STRINGCODEC_UTF16_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// UTF-16 in either byte order. The encoder starts its output with a byte-order
// mark; an AUTO decoder settles the order from a mark at the start of the
// data (big-endian without one).
class Utf16 : public StandardCodec<Utf16> {
public:
  enum Endian {
    AUTO = 0,
    BIG = 1,
    LITTLE = 2
  };

  class Encoder : public Codec::Encoder {
  public:
    // AUTO is written big-endian.
    explicit Encoder(ErrorMode em = DEFAULT, Endian en = AUTO);

    void encode_char(UnicodeChar c, std::string &out) override;
    void transliterate(UnicodeChar c, std::string &out) override;

  private:
    void write_unit(unsigned unit, std::string &out) const;

    Endian endian;
    bool emit_bom;
  };

  class Decoder : public Codec::Decoder {
  public:
    explicit Decoder(ErrorMode em = DEFAULT, Endian en = AUTO) : Codec::Decoder(em), endian(en) {}

    UnicodeChar decode_char(const std::string &data, std::string::const_iterator &it) override;

    Endian get_endian() const { return endian; }

  private:
    // One 16-bit unit at it, or -1 after the error of a lone last byte (which
    // is then taken) in a mode that doesn't throw. start is where the
    // character began, for the error's dump.
    int decode_unit(const std::string &data, std::string::const_iterator &it,
                    std::string::const_iterator start);

    Endian endian;
  };

  explicit Utf16(ErrorMode em = DEFAULT, Endian en = AUTO) : StandardCodec<Utf16>(em), endian(en) {}

  const char *get_name() const override;
  Codec::Encoder *create_encoder(ErrorMode em = DEFAULT) const override;
  Codec::Decoder *create_decoder(ErrorMode em = DEFAULT) const override;

  Endian get_endian() const { return endian; }

private:
  Endian endian;
};

// UTF-16 whose decoder has its byte order fixed: it never looks for a
// byte-order mark and decodes U+FEFF and U+FFFE as characters.
template <Utf16::Endian E>
class Utf16E {
public:
  class Decoder : public Utf16::Decoder {
  public:
    explicit Decoder(ErrorMode em = DEFAULT) : Utf16::Decoder(em, E) {}
  };
};

} // namespace StringCodec
} // namespace Kvt

#endif
