/*
 * Maps a character through a short table of exceptions to an otherwise identity mapping.
 */
#include "stringcodec/codecutils.h"

namespace Kvt {
namespace StringCodec {

UnicodeChar map_char(const std::int32_t (*pairs)[2], unsigned count, UnicodeChar c, bool reverse) {
  const unsigned from = reverse ? 1 : 0;
  const unsigned to = 1 - from;
  for (unsigned i = 0; i < count; ++i) {
    // The first pair holding c on either side decides, so table order matters.
    if (pairs[i][from] == c)
      return pairs[i][to];
    if (pairs[i][to] == c)
      return -1;
  }
  return c;
}

} // namespace StringCodec
} // namespace Kvt
