#ifndef KVT_STRINGCODEC_ISO646FI_H
#define KVT_STRINGCODEC_ISO646FI_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// The Finnish 7-bit national variant of ISO 646: ASCII with nine punctuation
// positions holding the letters ÄÅÖÜäåéöü. Transliteration writes "?".
class Iso646Fi : public SimpleCodec<Iso646Fi> {
public:
  explicit Iso646Fi(ErrorMode em = DEFAULT) : SimpleCodec<Iso646Fi>(em) {}

  const char *get_name() const override { return "ISO-646-FI"; }
};

KVT_SIMPLE_CODEC_RULES(Iso646Fi);

} // namespace StringCodec
} // namespace Kvt

#endif
