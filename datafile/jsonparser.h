#ifndef KVT_DATAFILE_JSONPARSER_H
#define KVT_DATAFILE_JSONPARSER_H

#include "datafile/parsermode.h"
#include "datafile/statement.h"

#include <string>

namespace Kvt {
namespace DataFile {

// The JSON form of the data language. Each member of the top-level object or
// element of the top-level array is one statement: a member's name is its
// keyword, an array element's keyword is the array's keyword followed by
// "[]", a scalar value is the one argument, and arrays and objects become
// substatements. Statements are always built whole; there is no direct
// loading.
class JsonParser : public ParserMode {
public:
  JsonParser(ParserInput &in, const std::string &source);

  // The next top-level statement; an invalid one once the top-level value
  // is closed.
  Statement parse() override;

  // The next token; a SPECIAL token with empty text at the end of the input.
  Token parse_token();

  enum Role { ELEMENT, MEMBER };
  // One member or element whose first token has been read, with everything
  // inside it. An element's keyword is the given one followed by "[]".
  Statement parse_value(const Token &first, Role role, const std::string &keyword);

  // Resolves the escapes of a string's raw text; throws
  // std::invalid_argument "JsonParser::unescape" for a bad escape and the
  // codec's errors for malformed UTF-8 or a code point it refuses.
  static std::string unescape(const std::string &raw);

private:
  enum State { START, ARRAY, OBJECT, DONE };

  // Builds the member or element into st, in place.
  void parse_value(Statement &st, const Token &first, Role role, const std::string &keyword, unsigned depth);
  void begin(Statement &st);
  // The input after the top-level value may hold only white space.
  void finish_input();

  State state;
};

} // namespace DataFile
} // namespace Kvt

#endif
