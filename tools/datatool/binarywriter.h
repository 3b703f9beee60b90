#ifndef KVT_TOOLS_DATATOOL_BINARYWRITER_H
#define KVT_TOOLS_DATATOOL_BINARYWRITER_H

#include "datafile/statement.h"

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace Kvt {
namespace IO {
class Base;
}

namespace DataTool {

// Writes statements in the binary form of the data language: "__bin;" and a
// line feed, then keyword and string definitions, each emitted at the top
// level before the first statement that needs it (definitions inside a block
// would not be seen by a reader that parses whole statements), followed by
// the statements themselves. Floats take the chosen width from 8 to 64 bits;
// 64 keeps every double exactly.
class BinaryWriter {
public:
  explicit BinaryWriter(std::ostream &out, unsigned float_bits = 32);

  // Every statement the input holds, through to its end or "__end".
  // "__src" and "__end" are kept; the other control statements only shape
  // the input's own encoding and are dropped.
  // after_each, when given, runs after each statement is written, to check
  // the output while there is still something to stop.
  void write_all(IO::Base &in, const std::string &source, const std::function<void()> &after_each = nullptr);
  void write(const DataFile::Statement &statement);

  static void encode_int(std::string &out, std::int64_t value);
  static void encode_float(std::string &out, double value, unsigned bits);

private:
  void collect(const DataFile::Statement &st);
  void define(const DataFile::Statement &st, std::string &out);
  void encode(const DataFile::Statement &st, std::string &out);
  void encode_string(std::string &out, const std::string &text);

  std::ostream &out;
  unsigned float_bits;
  bool started;
  std::map<std::pair<std::string, std::string>, std::int32_t> keywords;
  std::map<std::string, std::uint32_t> strings;
  // Strings seen in the current top-level statement, to share the repeated
  // ones.
  std::map<std::string, unsigned> string_uses;
  std::set<std::string> symbols;
  // Strings met so far: one that comes again goes into the table.
  std::set<std::string> seen_strings;
};

} // namespace DataTool
} // namespace Kvt

#endif
