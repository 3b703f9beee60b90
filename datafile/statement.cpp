#include "datafile/statement.h"

#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <stdexcept>

namespace Kvt {
namespace DataFile {

bool operator<(const StatementKey &a, const StatementKey &b) {
  int c = a.keyword.compare(b.keyword);
  if (c)
    return c < 0;
  return a.signature.compare(b.signature) < 0;
}

Statement::Statement() : valid(false), control(false), line(0) {}

Statement::Statement(const std::string &k)
    : keyword(k), valid(true), control(k.compare(0, 2, "__") == 0), line(0) {}

std::string Statement::get_signature() const {
  std::string result;
  result.reserve(args.size());
  for (const Value &v : args)
    result += v.signature;
  return result;
}

std::string Statement::get_location() const {
  if (line)
    return source + format(":%d", line);
  return source;
}

void Statement::append_from_token(const Token &token) {
  switch (token.type) {
  case Token::INTEGER: {
    Fmt fmt;
    // Base 0: the text's own prefix decides (0x hexadecimal, 0 octal).
    fmt.base = 0;
    args.emplace_back('i', lexical_cast<long long>(token.text, fmt));
    break;
  }
  case Token::FLOAT:
    args.emplace_back('f', lexical_cast<double>(token.text));
    break;
  case Token::STRING:
    args.emplace_back('s', token.text);
    break;
  case Token::IDENTIFIER:
    if (token.text == "true")
      args.emplace_back('b', true);
    else if (token.text == "false")
      args.emplace_back('b', false);
    else
      args.emplace_back('e', Symbol(token.text));
    break;
  default:
    throw std::invalid_argument("Statement::append_from_token");
  }
}

} // namespace DataFile
} // namespace Kvt
