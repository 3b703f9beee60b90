#ifndef KVT_STRINGCODEC_CODECTABLES_H
#define KVT_STRINGCODEC_CODECTABLES_H

#include <cstdint>

// Mapping tables that the build generates from the system's own converters.
namespace Kvt {
namespace StringCodec {
namespace Tables {

// The code points of the bytes 0x80 to 0x9F, 0 where a byte is unassigned.
extern const std::uint16_t windows1252_upper[32];

const unsigned jisx0208_size = 6879;

// The code point at each position, indexed by (ku - 1) * 94 + (ten - 1); 0
// where the position is empty.
extern const std::uint16_t jisx0208_forward[94 * 94];

struct JisX0208Entry {
  std::uint16_t ucs;
  std::uint16_t kuten; // ku * 256 + ten
};

// Every character of the forward table with its position, sorted by code
// point.
extern const JisX0208Entry jisx0208_reverse[jisx0208_size];

} // namespace Tables
} // namespace StringCodec
} // namespace Kvt

#endif
