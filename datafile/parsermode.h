#ifndef KVT_DATAFILE_PARSERMODE_H
#define KVT_DATAFILE_PARSERMODE_H

#include "core/noncopyable.h"
#include "datafile/statement.h"

#include <string>

namespace Kvt {
namespace DataFile {

class Loader;
class LoaderAction;
class ParserInput;

// One syntax form of the data language (text, binary, JSON), reading
// statements from the parser's input. The parser front owns the current mode
// and replaces it when a control statement switches forms.
class ParserMode : private NonCopyable {
public:
  // Block nesting that a mode accepts before refusing the input: deeper
  // structures would exhaust the stack of the recursive readers and of the
  // loaders that walk them.
  static constexpr unsigned MAX_NESTING = 2000;

  // The source name is the front's current one, held by reference so that a
  // later "__src" reaches the statements read afterwards.
  ParserMode(ParserInput &in, const std::string &source) : in(in), source(source) {}
  virtual ~ParserMode() {}

  // The next statement with all its substatements; an invalid statement
  // when the input holds no more.
  virtual Statement parse() = 0;
  // A control statement that the front does not handle itself.
  virtual void process_control_statement(const Statement &statement);
  // The key of the next statement at a nesting level without consuming it;
  // null when the level has no more or the mode cannot look ahead.
  virtual const StatementKey *peek(unsigned level);
  // Reads the next statement at a level and runs the action on the loader
  // straight from the input; false when the mode cannot.
  virtual bool parse_and_load(unsigned level, Loader &loader, const LoaderAction &action);

protected:
  ParserInput &in;
  const std::string &source;
};

} // namespace DataFile
} // namespace Kvt

#endif
