#ifndef KVT_DATAFILE_TEXTPARSER_H
#define KVT_DATAFILE_TEXTPARSER_H

#include "datafile/parsermode.h"

namespace Kvt {
namespace DataFile {

// The text form: keyword, arguments, then ";" or a block "{ ... };".
class TextParser : public ParserMode {
public:
  TextParser(ParserInput &in, const std::string &source) : ParserMode(in, source) {}

  Statement parse() override;

  // The next token; a SPECIAL token with empty text at the end of the input.
  Token parse_token();
  // One statement, starting with an already read token when first is given.
  Statement parse_statement(const Token *first, unsigned depth = 0);

private:
  void read_token(Token &tok);
  void parse_statement(Statement &st, const Token *first, unsigned depth);

  // Whether the last token read ran into the end of the input and was
  // dropped, as opposed to the input having simply ended.
  bool token_cut_off = false;
};

} // namespace DataFile
} // namespace Kvt

#endif
