#ifndef KVT_STRINGCODEC_CODECUTILS_H
#define KVT_STRINGCODEC_CODECUTILS_H

#include "stringcodec/codec.h"

#include <cstdint>

namespace Kvt {
namespace StringCodec {

// Looks c up in count pairs of (code point, byte), read from code point to
// byte, or from byte to code point when reverse is set. The side that c is
// looked up on gives the other side; c found on the other side has been moved
// elsewhere by the mapping and gives -1; anything else maps to itself.
UnicodeChar map_char(const std::int32_t (*pairs)[2], unsigned count, UnicodeChar c, bool reverse);

} // namespace StringCodec
} // namespace Kvt

#endif
