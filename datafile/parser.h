#ifndef KVT_DATAFILE_PARSER_H
#define KVT_DATAFILE_PARSER_H

#include "core/noncopyable.h"
#include "datafile/parserinput.h"
#include "datafile/statement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace IO {
class Base;
}

namespace DataFile {

class Loader;
class LoaderAction;
class ParserMode;

// Reads statements from one stream. The first byte chooses the text or the
// JSON form; the control statements "__bin", "__text", "__z", "__src" and
// "__end" switch forms, decompress, rename the source and end the input.
class Parser : private NonCopyable {
public:
  // The stream is not owned and must outlive the parser.
  Parser(IO::Base &in, const std::string &source);
  ~Parser();

  // The next statement; an invalid one at the end of the input. Control
  // statements are handled here and returned only when raw is set. Any
  // failure ends the parser and arrives as a data_error naming the source
  // and line.
  Statement parse(bool raw = false);
  // The key of the next statement at a nesting level, after handling the
  // control statements before it; null when the mode cannot look ahead.
  const StatementKey *peek(unsigned level);
  // Direct loading of the next statement at a level; false when the mode
  // does not load directly.
  bool parse_and_load(unsigned level, Loader &loader, const LoaderAction &action);

  // True while the parser is good and the input has more.
  explicit operator bool() const { return good && in; }

  const std::string &get_source() const { return source; }
  const std::string &get_main_source() const { return main_source; }
  unsigned get_line() const { return in.get_line(); }
  // Bytes that compressed sections may inflate to in all; set before parsing.
  void set_inflate_limit(std::uint64_t limit) { in.set_inflate_limit(limit); }

private:
  void process_control_statement(const Statement &statement);
  void take_control_statement();

  ParserInput in;
  std::string main_source;
  std::string source;
  bool good;
  std::unique_ptr<ParserMode> mode;
  // Modes replaced while a direct load was running inside them: the frames
  // of that load still stand in their code and read their keyword layouts,
  // so they live until the outermost direct load returns.
  std::vector<std::unique_ptr<ParserMode>> retired_modes;
  unsigned direct_loads = 0;
  void replace_mode(ParserMode *next);
};

} // namespace DataFile
} // namespace Kvt

#endif
