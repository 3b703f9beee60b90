#ifndef KVT_STRINGCODEC_ASCII_H
#define KVT_STRINGCODEC_ASCII_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// 7-bit ASCII. Transliteration spells the Latin-1 letters without their
// accents ("AE" for U+00C6) and writes "?" for everything else.
class Ascii : public SimpleCodec<Ascii> {
public:
  explicit Ascii(ErrorMode em = DEFAULT) : SimpleCodec<Ascii>(em) {}

  const char *get_name() const override { return "ASCII"; }
};

KVT_SIMPLE_CODEC_RULES(Ascii);

} // namespace StringCodec
} // namespace Kvt

#endif
