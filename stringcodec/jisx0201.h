#ifndef KVT_STRINGCODEC_JISX0201_H
#define KVT_STRINGCODEC_JISX0201_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// JIS X 0201, one byte: the Roman set (ASCII with the yen sign at 0x5C and
// the overline at 0x7E) and the halfwidth katakana at 0xA1 to 0xDF.
// Transliteration writes "?".
class JisX0201 : public SimpleCodec<JisX0201> {
public:
  explicit JisX0201(ErrorMode em = DEFAULT) : SimpleCodec<JisX0201>(em) {}

  const char *get_name() const override { return "JIS X 0201"; }
};

KVT_SIMPLE_CODEC_RULES(JisX0201);

} // namespace StringCodec
} // namespace Kvt

#endif
