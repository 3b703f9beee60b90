#ifndef KVT_STRINGCODEC_JISX0208_H
#define KVT_STRINGCODEC_JISX0208_H

#include "stringcodec/codec.h"

#include <cstdint>

namespace Kvt {
namespace StringCodec {

// A JIS X 0208 position, row (ku) and cell (ten), each 1 to 94; 0 in either
// means no position.
struct Kuten {
  std::uint16_t ku;
  std::uint16_t ten;

  Kuten() : ku(0), ten(0) {}
  Kuten(std::uint16_t k, std::uint16_t t) : ku(k), ten(t) {}

  explicit operator bool() const { return ku != 0 && ten != 0; }
};

// The character at a position: -1 outside the table, 0 for an empty position.
UnicodeChar jisx0208_to_ucs(Kuten k);
// The position of a character, or no position.
Kuten ucs_to_jisx0208(UnicodeChar c);

// JIS X 0208 (1990), two bytes per character, each 0x21 to 0x7E (row and
// cell plus 0x20). Row 1 cell 32 is the reverse solidus U+005C.
// Transliteration writes the full-width question mark, row 1 cell 9.
class JisX0208 : public SimpleCodec<JisX0208> {
public:
  explicit JisX0208(ErrorMode em = DEFAULT) : SimpleCodec<JisX0208>(em) {}

  const char *get_name() const override { return "JIS X 0208"; }
};

KVT_SIMPLE_CODEC_RULES(JisX0208);

} // namespace StringCodec
} // namespace Kvt

#endif
