#ifndef KVT_STRINGCODEC_ISO885915_H
#define KVT_STRINGCODEC_ISO885915_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// ISO-8859-15 (Latin-9): Latin-1 with eight positions reassigned, among them
// the euro sign at 0xA4. Transliteration writes "?".
class Iso885915 : public SimpleCodec<Iso885915> {
public:
  explicit Iso885915(ErrorMode em = DEFAULT) : SimpleCodec<Iso885915>(em) {}

  const char *get_name() const override { return "ISO-8859-15"; }
};

KVT_SIMPLE_CODEC_RULES(Iso885915);

} // namespace StringCodec
} // namespace Kvt

#endif
