#ifndef KVT_DATAFILE_STATEMENT_H
#define KVT_DATAFILE_STATEMENT_H

#include "core/variant.h"

#include <list>
#include <string>
#include <vector>

namespace Kvt {
namespace DataFile {

// A bare word of a data file (an identifier other than true and false), kept
// apart from quoted strings so that actions can recognise enumeration names.
struct Symbol {
  std::string name;

  Symbol() {}
  explicit Symbol(const std::string &n) : name(n) {}
};

inline bool operator==(const Symbol &a, const Symbol &b) { return a.name == b.name; }
inline bool operator!=(const Symbol &a, const Symbol &b) { return a.name != b.name; }

// One argument: its signature character ('i' long long, 'f' double,
// 's' std::string, 'b' bool, 'e' Symbol) and the value of that type.
struct Value {
  char signature;
  Variant value;

  Value() : signature(0) {}
  template <typename T>
  Value(char s, const T &v) : signature(s), value(v) {}
};

// A keyword with its argument signature: the key of a loader's keyword
// table. Ordered by keyword, then signature, byte by byte.
struct StatementKey {
  std::string keyword;
  std::string signature;

  StatementKey() {}
  StatementKey(const std::string &k, const std::string &s) : keyword(k), signature(s) {}
};

bool operator<(const StatementKey &a, const StatementKey &b);
inline bool operator==(const StatementKey &a, const StatementKey &b) {
  return a.keyword == b.keyword && a.signature == b.signature;
}
inline bool operator!=(const StatementKey &a, const StatementKey &b) { return !(a == b); }

// One token of the text and JSON forms. A SPECIAL token with empty text
// stands for the end of the input.
struct Token {
  enum Type { INTEGER = 0, FLOAT = 1, STRING = 2, IDENTIFIER = 3, SPECIAL = 4 };

  Type type;
  std::string text;

  Token() : type(SPECIAL) {}
  Token(Type t, const std::string &x) : type(t), text(x) {}

  // The end of the input, as opposed to punctuation or an empty string.
  bool is_end() const { return type == SPECIAL && text.empty(); }
  bool is_special(char c) const { return type == SPECIAL && text.size() == 1 && text[0] == c; }
};

// One parsed statement: keyword, typed arguments, where it came from, and its
// block of substatements. Copies are deep.
struct Statement {
  std::string keyword;
  std::vector<Value> args;
  // False for the empty statement that stands for the end of the input.
  bool valid;
  // Set for a control statement ("__" keyword) that the parser front handled.
  bool control;
  std::string source;
  // Counted from 1; 0 when unknown.
  unsigned line;
  std::list<Statement> sub;

  Statement();
  explicit Statement(const std::string &keyword);

  // The arguments' signature characters in order ("" without arguments).
  std::string get_signature() const;
  // The source name, with ":line" when the line is known.
  std::string get_location() const;
  // Appends one argument converted from a token; throws
  // std::invalid_argument for punctuation and the conversion's error for a
  // number it rejects.
  void append_from_token(const Token &token);
};

} // namespace DataFile
} // namespace Kvt

#endif
