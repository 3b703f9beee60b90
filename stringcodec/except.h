#ifndef KVT_STRINGCODEC_EXCEPT_H
#define KVT_STRINGCODEC_EXCEPT_H

#include "stringcodec/codec.h"

#include <stdexcept>
#include <string>

namespace Kvt {
namespace StringCodec {

// Text that can't be converted.
class codec_error : public std::runtime_error {
public:
  explicit codec_error(const std::string &what) : std::runtime_error(what) {}
};

// Bytes that don't decode: "C3 (incomplete UTF-8 character)", the bytes from
// begin to end in hexadecimal and the reason.
class invalid_sequence : public codec_error {
public:
  invalid_sequence(const std::string::const_iterator &begin, const std::string::const_iterator &end,
                   const std::string &detail);

private:
  static std::string make_what(std::string::const_iterator begin, std::string::const_iterator end,
                               const std::string &detail);
};

// A character that an encoding can't represent: "U+00E9 (ASCII)".
class invalid_character : public codec_error {
public:
  invalid_character(UnicodeChar c, const std::string &codec_name);
};

} // namespace StringCodec
} // namespace Kvt

#endif
