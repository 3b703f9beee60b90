#ifndef KVT_STRINGCODEC_CODEC_H
#define KVT_STRINGCODEC_CODEC_H

#include <cstdint>
#include <string>

namespace Kvt {
namespace StringCodec {

// A code point, 0 to 0x10FFFF. -1 is no character: a decoder's answer at the
// end of its input and for an error that it was told to ignore.
typedef std::int32_t UnicodeChar;
typedef std::basic_string<UnicodeChar> UnicodeString;

// What a coder does with something it can't convert. DEFAULT never lives in a
// coder: constructors store it as THROW_ON_ERROR, and given to a factory it
// means "the codec's own mode".
enum ErrorMode {
  DEFAULT = 0,
  THROW_ON_ERROR = 1,
  IGNORE_ERRORS = 2,
  TRANSLITERATE = 3
};

// An encoding between Unicode text and bytes, with a factory for its encoders
// and decoders.
class Codec {
public:
  // Turns characters into bytes.
  class Encoder {
  public:
    virtual ~Encoder() {}

    ErrorMode get_error_mode() const { return err_mode; }

    // Appends the bytes of one character.
    virtual void encode_char(UnicodeChar c, std::string &out) = 0;
    // Appends the bytes of every character of text; the output is never
    // replaced.
    virtual void encode(const UnicodeString &text, std::string &out);
    // A whole text, closed with sync.
    std::string encode(const UnicodeString &text);
    // Appends what a stateful encoding needs to end a text.
    virtual void sync(std::string &) {}
    // Forgets the state of the text so far, without output.
    virtual void reset() {}
    // Appends a stand-in for a character that the encoding can't represent.
    virtual void transliterate(UnicodeChar c, std::string &out) = 0;

  protected:
    explicit Encoder(ErrorMode em) : err_mode(em == DEFAULT ? THROW_ON_ERROR : em) {}

    // What to do with an unrepresentable character: transliterate it, drop
    // it, or throw invalid_character naming the codec.
    void error(UnicodeChar c, std::string &out, const char *codec_name);

    ErrorMode err_mode;
  };

  // Turns bytes into characters.
  class Decoder {
  public:
    virtual ~Decoder() {}

    ErrorMode get_error_mode() const { return err_mode; }

    // Decodes the character at it and moves it past the bytes taken. Returns
    // -1 at the end of data (leaving it there) and for an ignored error. When
    // it throws, it is where it was before the call.
    virtual UnicodeChar decode_char(const std::string &data, std::string::const_iterator &it) = 0;
    // Appends every character of data to out.
    virtual void decode(const std::string &data, UnicodeString &out);
    UnicodeString decode(const std::string &data);
    // Forgets the state of the text so far.
    virtual void reset() {}

  protected:
    explicit Decoder(ErrorMode em) : err_mode(em == DEFAULT ? THROW_ON_ERROR : em) {}

    // The decoder error rule for the bytes from begin to end (the bytes
    // taken): throws invalid_sequence, or returns U+FFFD or -1 as the mode
    // says.
    UnicodeChar error(std::string::const_iterator begin, std::string::const_iterator end,
                      const char *detail) const;
    // The same for the size bytes at it, which are taken unless the rule
    // throws.
    UnicodeChar error_taking(std::string::const_iterator &it, unsigned size, const char *detail) const;

    ErrorMode err_mode;
  };

  virtual ~Codec() {}

  ErrorMode get_error_mode() const { return err_mode; }

  virtual const char *get_name() const = 0;
  // New coders, owned by the caller. DEFAULT gives the codec's own mode.
  virtual Encoder *create_encoder(ErrorMode em = DEFAULT) const = 0;
  virtual Decoder *create_decoder(ErrorMode em = DEFAULT) const = 0;
  // Whether data decodes without a single error.
  virtual bool detect(const std::string &data) const;

protected:
  explicit Codec(ErrorMode em) : err_mode(em == DEFAULT ? THROW_ON_ERROR : em) {}

  ErrorMode err_mode;
};

// A codec whose coders are its nested C::Encoder and C::Decoder.
template <typename C>
class StandardCodec : public Codec {
public:
  Encoder *create_encoder(ErrorMode em = DEFAULT) const override {
    return new typename C::Encoder(em == DEFAULT ? err_mode : em);
  }
  Decoder *create_decoder(ErrorMode em = DEFAULT) const override {
    return new typename C::Decoder(em == DEFAULT ? err_mode : em);
  }

protected:
  explicit StandardCodec(ErrorMode em) : Codec(em) {}
};

// The coders of a codec without state, which converts one character at a
// time. They are the same for every such codec C: C gives only its tables
// and its rules, as specialisations of the conversions below, declared in
// its header (KVT_SIMPLE_CODEC_RULES) and defined in its source.
template <typename C>
class SimpleEncoder : public Codec::Encoder {
public:
  explicit SimpleEncoder(ErrorMode em = DEFAULT) : Codec::Encoder(em) {}

  void encode_char(UnicodeChar c, std::string &out) override;
  void transliterate(UnicodeChar c, std::string &out) override;
};

template <typename C>
class SimpleDecoder : public Codec::Decoder {
public:
  explicit SimpleDecoder(ErrorMode em = DEFAULT) : Codec::Decoder(em) {}

  UnicodeChar decode_char(const std::string &data, std::string::const_iterator &it) override;
};

template <typename C>
class SimpleCodec : public StandardCodec<C> {
public:
  typedef SimpleEncoder<C> Encoder;
  typedef SimpleDecoder<C> Decoder;

protected:
  explicit SimpleCodec(ErrorMode em) : StandardCodec<C>(em) {}
};

// The rules of a codec's simple coders must be declared wherever the coders
// may be made, so that no source takes them for undefined members of the
// templates.
#define KVT_SIMPLE_ENCODER_RULES(C)                                                                            \
  template <>                                                                                                  \
  void SimpleEncoder<C>::encode_char(UnicodeChar c, std::string &out);                                         \
  template <>                                                                                                  \
  void SimpleEncoder<C>::transliterate(UnicodeChar c, std::string &out)
#define KVT_SIMPLE_CODEC_RULES(C)                                                                              \
  KVT_SIMPLE_ENCODER_RULES(C);                                                                                 \
  template <>                                                                                                  \
  UnicodeChar SimpleDecoder<C>::decode_char(const std::string &data, std::string::const_iterator &it)

// The codec that spec names: a name such as "UTF-8", "utf_16le" or "Latin-1",
// optionally followed by ':' and an error mode ("throw", "ignore", "trans" or
// "transliterate"). Throws std::invalid_argument for an unknown name or mode.
Codec *create_codec(const std::string &spec);

// A guess at the encoding of data: ASCII, UTF-8, ISO-8859-1 or Windows-1252,
// in the throwing mode.
Codec *detect_codec(const std::string &data);

} // namespace StringCodec
} // namespace Kvt

#endif
