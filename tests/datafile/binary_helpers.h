#ifndef KVT_TESTS_DATAFILE_BINARY_HELPERS_H
#define KVT_TESTS_DATAFILE_BINARY_HELPERS_H

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace DataFileTest {

// Bytes written as hexadecimal pairs, blanks between them ignored.
inline std::string hex(const std::string &text) {
  std::string out;
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\n')
      continue;
    digits += c;
    if (digits.size() == 2) {
      out += static_cast<char>(std::strtoul(digits.c_str(), nullptr, 16));
      digits.clear();
    }
  }
  if (!digits.empty())
    throw std::invalid_argument("odd number of hex digits");
  return out;
}

} // namespace DataFileTest

#endif
