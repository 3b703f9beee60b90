#ifndef KVT_TESTS_DATAFILE_BINARY_HELPERS_H
#define KVT_TESTS_DATAFILE_BINARY_HELPERS_H

#include "datafile/except.h"
#include "datafile/loader.h"
#include "datafile/parser.h"
#include "io/memory.h"
#include "tools/datatool/binarywriter.h"

#include <cstdlib>
#include <functional>
#include <sstream>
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

// The binary form of a text, floats in the given width.
inline std::string to_binary(const std::string &text, unsigned float_bits = 64) {
  std::ostringstream out;
  Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  Kvt::DataTool::BinaryWriter writer(out, float_bits);
  writer.write_all(mem, "writer");
  return out.str();
}

// Loads an input into a loader; the data_error text, or "" when none.
inline std::string load_input(Kvt::DataFile::Loader &loader, const std::string &input,
                              const std::string &source = "t") {
  Kvt::IO::Memory mem(input.data(), static_cast<unsigned>(input.size()));
  Kvt::DataFile::Parser parser(mem, source);
  try {
    loader.load(parser);
  } catch (const Kvt::DataFile::data_error &e) {
    return e.what();
  }
  return "";
}

// An error text without its "source:line: " or "source: " prefix, so that
// text and binary loads compare equal.
inline std::string without_location(const std::string &text) {
  std::size_t p = text.find(": ");
  return p == std::string::npos ? text : text.substr(p + 2);
}

} // namespace DataFileTest

#endif
