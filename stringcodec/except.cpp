/*
 * Builds the messages of the codec exceptions: bad input bytes as a hex dump with the decoder's
 * detail, and an unconvertible character as its code point with the codec's name.
 */
#include "stringcodec/except.h"

#include "core/fmt.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"

namespace Kvt {
namespace StringCodec {

invalid_sequence::invalid_sequence(const std::string::const_iterator &begin,
                                   const std::string::const_iterator &end, const std::string &detail)
    : codec_error(make_what(begin, end, detail)) {}

std::string invalid_sequence::make_what(std::string::const_iterator begin, std::string::const_iterator end,
                                        const std::string &detail) {
  static const Fmt byte_fmt("%02X");
  std::string dump;
  for (auto i = begin; i != end; ++i) {
    if (i != begin)
      dump += ' ';
    LexicalConverter conv(byte_fmt);
    // Going through unsigned char keeps bytes from 0x80 up as two digits when char is signed.
    conv << static_cast<unsigned>(static_cast<unsigned char>(*i));
    dump += conv.get();
  }
  // Bytes C3 A9 with detail "x" give "C3 A9 (x)".
  return format("%s (%s)", dump, detail);
}

// c = 0xE9 with "ASCII" gives "U+00E9 (ASCII)".
invalid_character::invalid_character(UnicodeChar c, const std::string &codec_name)
    : codec_error(format("U+%04X (%s)", c, codec_name)) {}

} // namespace StringCodec
} // namespace Kvt
