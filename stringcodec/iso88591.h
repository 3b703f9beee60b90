#ifndef KVT_STRINGCODEC_ISO88591_H
#define KVT_STRINGCODEC_ISO88591_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// ISO-8859-1 (Latin-1): each byte is the code point of the same value.
// Transliteration writes "?".
class Iso88591 : public SimpleCodec<Iso88591> {
public:
  explicit Iso88591(ErrorMode em = DEFAULT) : SimpleCodec<Iso88591>(em) {}

  const char *get_name() const override { return "ISO-8859-1"; }
};

KVT_SIMPLE_CODEC_RULES(Iso88591);

} // namespace StringCodec
} // namespace Kvt

#endif
