#ifndef KVT_STRINGCODEC_ISO2022JP_H
#define KVT_STRINGCODEC_ISO2022JP_H

#include "stringcodec/codec.h"

#include <memory>

namespace Kvt {
namespace StringCodec {

// ISO-2022-JP: 7-bit text that switches between ASCII (ESC ( B), JIS X 0201
// Roman (ESC ( J) and JIS X 0208 (ESC $ B; ESC $ @ is also read) with escape
// sequences. Every text that the encoder closes with sync ends in ASCII.
// Halfwidth katakana are not encodable; transliteration writes "?".
class Iso2022Jp : public StandardCodec<Iso2022Jp> {
public:
  enum Mode {
    ASCII = 0,
    JISX0201_ROMAN = 1,
    JISX0208 = 2
  };

  class Encoder : public Codec::Encoder {
  public:
    explicit Encoder(ErrorMode em = DEFAULT) : Codec::Encoder(em), mode(ASCII) {}

    void encode_char(UnicodeChar c, std::string &out) override;
    void sync(std::string &out) override;
    void reset() override;
    void transliterate(UnicodeChar c, std::string &out) override;

    Mode get_mode() const { return mode; }
    // Writes the escape of m and makes it the set in force; throws
    // std::invalid_argument for a value that is no mode.
    void switch_mode(Mode m, std::string &out);

  private:
    Mode mode;
  };

  class Decoder : public Codec::Decoder {
  public:
    explicit Decoder(ErrorMode em = DEFAULT);
    ~Decoder() override;

    UnicodeChar decode_char(const std::string &data, std::string::const_iterator &it) override;
    void reset() override;

    Mode get_mode() const { return mode; }
    // Puts a fresh decoder of m's set in force, even when m is in force
    // already. A value that is no mode throws std::invalid_argument and
    // changes nothing.
    void switch_mode(Mode m);

  private:
    Mode mode;
    std::unique_ptr<Codec::Decoder> inner_decoder;
  };

  explicit Iso2022Jp(ErrorMode em = DEFAULT) : StandardCodec<Iso2022Jp>(em) {}

  const char *get_name() const override { return "ISO-2022-JP"; }
  // As for every codec, except that escapes at the very end of the data are
  // no error: every text that the encoder closes ends with one.
  bool detect(const std::string &data) const override;
};

} // namespace StringCodec
} // namespace Kvt

#endif
