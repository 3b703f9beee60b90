/*
 * Builds and compares the parsed-statement types: StatementKey ordering for keyword tables, the
 * constructors that mark "__" keywords as control statements, signature and location strings, and
 * the conversion of text tokens into typed arguments. append_from_token takes a fast path for
 * short plain decimal integers and otherwise hands the text to lexical_cast.
 */
#include "datafile/statement.h"

#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <stdexcept>

namespace Kvt {
namespace DataFile {

// The keyword decides first, so all signatures of one keyword sort together: ("a","s") < ("b","")
// and ("a","i") < ("a","s").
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
  // Each argument adds exactly one signature character.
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

namespace {

// A plain decimal integer of up to 18 digits, which cannot overflow, read
// without the general conversion; false for anything else.
bool read_small_decimal(const std::string &text, long long &value) {
  const char *p = text.data();
  const char *end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+'))
    negative = *p++ == '-';
  std::size_t digits = static_cast<std::size_t>(end - p);
  // Leading zeros are refused so that "010" reaches the general conversion, where base 0 reads it
  // as octal; 18 digits stay below 10^18, inside long long.
  if (digits == 0 || digits > 18 || (*p == '0' && digits > 1))
    return false;
  long long v = 0;
  for (; p != end; ++p) {
    if (*p < '0' || *p > '9')
      return false;
    v = v * 10 + (*p - '0');
  }
  value = negative ? -v : v;
  return true;
}

} // namespace

void Statement::append_from_token(const Token &token) {
  // The first argument reserves room for four, so short argument lists don't regrow one by one.
  if (args.capacity() == 0)
    args.reserve(4);
  switch (token.type) {
  case Token::INTEGER: {
    long long value;
    if (read_small_decimal(token.text, value)) {
      // For example, "-42" becomes ('i', -42) without calling lexical_cast.
      args.emplace_back('i', value);
      break;
    }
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
    // Only the exact words true and false become booleans; any other identifier becomes a Symbol.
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
