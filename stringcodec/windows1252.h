#ifndef KVT_STRINGCODEC_WINDOWS1252_H
#define KVT_STRINGCODEC_WINDOWS1252_H

#include "stringcodec/codec.h"

namespace Kvt {
namespace StringCodec {

// Windows-1252: Latin-1 with printable characters in place of the C1
// controls 0x80 to 0x9F (five of those bytes are unassigned). Transliteration
// writes "?".
class Windows1252 : public SimpleCodec<Windows1252> {
public:
  explicit Windows1252(ErrorMode em = DEFAULT) : SimpleCodec<Windows1252>(em) {}

  const char *get_name() const override { return "Windows-1252"; }
};

KVT_SIMPLE_CODEC_RULES(Windows1252);

} // namespace StringCodec
} // namespace Kvt

#endif
