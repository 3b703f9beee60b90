#include "datafile/textparser.h"

#include "core/formatter.h"
#include "core/strutils.h"
#include "datafile/except.h"
#include "datafile/parserinput.h"

#include <stdexcept>

namespace Kvt {
namespace DataFile {

namespace {

enum CharClass : unsigned char { SPACE = 1, STOP = 2 };

struct CharTable {
  unsigned char cls[257];

  // Constant-initialised, so that statics of other files may parse data
  // during start-up.
  constexpr CharTable() : cls() {
    // Index 0 is -1, the end of the input: neither blank nor a terminator.
    const char blanks[] = " \t\n\v\f\r";
    for (char c : blanks)
      if (c)
        cls[static_cast<unsigned char>(c) + 1] = SPACE | STOP;
    const char stops[] = "};{/";
    for (char c : stops)
      if (c)
        cls[static_cast<unsigned char>(c) + 1] = STOP;
  }
};

constexpr CharTable table;

inline bool is_space(int c) { return table.cls[c + 1] & SPACE; }
// What ends a number, string or identifier token without being part of it.
inline bool ends_token(int c) { return table.cls[c + 1] & STOP; }

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_identifier_char(int c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; }
inline bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

enum State {
  START,
  SIGN,
  ZERO,
  DECIMAL,
  HEXADECIMAL,
  OCTAL,
  FRACTION,
  EXPONENT_LETTER,
  EXPONENT_SIGN,
  EXPONENT,
  STRING,
  STRING_ESCAPE,
  STRING_END,
  IDENTIFIER,
  // A one-character token: ";", "{" or "}".
  PUNCTUATION
};

// The text a token shows in an error; an empty quoted string is not the end
// of the input.
std::string error_text(const Token &token) {
  if (token.type == Token::STRING && token.text.empty())
    return "\"\"";
  return token.text;
}

// Skips white space and comments; the first character of the next token,
// or -1 at the end of the input. parse_error "at end of input" when the
// input ends inside a comment.
int skip_blanks_and_comments(ParserInput &in) {
  enum { NONE, LINE, BLOCK } comment = NONE;
  bool comment_ends = false;
  for (;;) {
    // Bytes that only continue what the loop below is in: blanks outside a
    // comment, anything but a line feed in a line comment, anything but an
    // asterisk in a block comment.
    if (comment == NONE)
      in.skip_while([](int b) { return is_space(b); });
    else if (comment == LINE)
      in.skip_while([](int b) { return b != '\n'; });
    else if (!comment_ends)
      in.skip_while([](int b) { return b != '*'; });
    if (!in) {
      if (comment != NONE)
        throw parse_error(std::string());
      return -1;
    }
    const int c = in.get();
    const int n = in.peek();
    if (c == '/' && n == '/') {
      if (comment == NONE) {
        comment = LINE;
        continue;
      }
    } else if (c == '/' && n == '*') {
      if (comment == NONE) {
        comment = BLOCK;
        continue;
      }
    } else if (c == '\n' && comment == LINE) {
      comment = NONE;
      continue;
    }
    // The asterisk of the opening pair may also close the comment, so "/*/"
    // is a whole comment.
    if (comment == BLOCK && c == '*' && n == '/') {
      comment_ends = true;
      continue;
    }
    if (comment_ends) {
      comment = NONE;
      comment_ends = false;
      continue;
    }
    if (c < 0 || is_space(c) || comment != NONE)
      continue;
    return c;
  }
}

// The state after character c, which buf already ends with; PUNCTUATION for
// a token of that one character. may_end tells whether the token may end
// after c, escaped is raised by a backslash in a string. parse_error with
// buf when c can't continue the token.
inline State advance(State state, int c, const std::string &buf, bool &may_end, bool &escaped) {
  may_end = false;
  switch (state) {
  case START:
    if (c == '0')
      state = ZERO, may_end = true;
    else if (c == '+' || c == '-')
      state = SIGN;
    else if (c == '.')
      state = FRACTION, may_end = true;
    else if (c == '"')
      state = STRING;
    else if (c == ';' || c == '{' || c == '}')
      state = PUNCTUATION;
    else if (c >= '1' && c <= '9')
      state = DECIMAL, may_end = true;
    else if (is_letter(c) || c == '_' || c == '\\')
      state = IDENTIFIER, may_end = true;
    else
      throw parse_error(buf);
    break;
  case SIGN:
    if (c == '0')
      state = ZERO;
    else if (c >= '1' && c <= '9')
      state = DECIMAL;
    else if (c == '.')
      state = FRACTION;
    else
      throw parse_error(buf);
    may_end = true;
    break;
  case ZERO:
    // "08" is as malformed a number as "078": both fail here rather than
    // one of them later in the conversion.
    if (c == 'x')
      state = HEXADECIMAL;
    else if (c >= '0' && c <= '7')
      state = OCTAL;
    else if (c == '.')
      state = FRACTION;
    else
      throw parse_error(buf);
    may_end = true;
    break;
  case DECIMAL:
    if (c == '.')
      state = FRACTION, may_end = true;
    else if (c == 'e' || c == 'E')
      state = EXPONENT_LETTER;
    else if (is_digit(c))
      may_end = true;
    else
      throw parse_error(buf);
    break;
  case HEXADECIMAL:
    if (!is_hex(c))
      throw parse_error(buf);
    may_end = true;
    break;
  case OCTAL:
    if (c < '0' || c > '7')
      throw parse_error(buf);
    may_end = true;
    break;
  case FRACTION:
    if (c == 'e' || c == 'E')
      state = EXPONENT_LETTER;
    else if (is_digit(c))
      may_end = true;
    else
      throw parse_error(buf);
    break;
  case EXPONENT_LETTER:
    if (c == '+' || c == '-')
      state = EXPONENT_SIGN;
    else if (is_digit(c))
      state = EXPONENT, may_end = true;
    else
      throw parse_error(buf);
    break;
  case EXPONENT_SIGN:
  case EXPONENT:
    if (!is_digit(c))
      throw parse_error(buf);
    state = EXPONENT;
    may_end = true;
    break;
  case STRING:
    if (c == '\\')
      state = STRING_ESCAPE, escaped = true;
    else if (c == '"')
      state = STRING_END, may_end = true;
    break;
  case STRING_ESCAPE:
    state = STRING;
    break;
  case STRING_END:
  case PUNCTUATION:
    throw parse_error(buf);
  case IDENTIFIER:
    if (!is_identifier_char(c))
      throw parse_error(buf);
    may_end = true;
    break;
  }
  return state;
}

// Runs of characters that keep the state need no transition: they are taken
// at once. None of them can end a token.
inline void take_run(ParserInput &in, std::string &buf, State state) {
  switch (state) {
  case DECIMAL:
  case FRACTION:
  case EXPONENT:
    in.take_while<false>(buf, [](int b) { return is_digit(b); });
    break;
  case IDENTIFIER:
    in.take_while<false>(buf, [](int b) { return is_identifier_char(b); });
    break;
  case STRING:
    in.take_while(buf, [](int b) { return b != '"' && b != '\\'; });
    break;
  default:
    break;
  }
}

// The type and text of a token whose characters ended in the state.
void finish_token(Token &tok, State state, bool escaped) {
  std::string &buf = tok.text;
  switch (state) {
  case ZERO:
  case DECIMAL:
  case HEXADECIMAL:
  case OCTAL:
    tok.type = Token::INTEGER;
    return;
  case FRACTION:
  case EXPONENT:
    tok.type = Token::FLOAT;
    return;
  case STRING_END:
    tok.type = Token::STRING;
    buf.erase(buf.size() - 1);
    buf.erase(0, 1);
    // Most strings have no escapes; decoding them would only copy them.
    if (escaped)
      buf = c_unescape(buf);
    return;
  case IDENTIFIER:
    tok.type = Token::IDENTIFIER;
    if (buf[0] == '\\')
      buf.erase(0, 1);
    return;
  default:
    throw std::logic_error("bad parser state");
  }
}

} // namespace

void TextParser::read_token(Token &tok) {
  token_cut_off = false;
  tok.type = Token::SPECIAL;
  std::string &buf = tok.text;
  buf.clear();
  int c = skip_blanks_and_comments(in);
  if (c < 0)
    return;
  buf += static_cast<char>(c);
  bool may_end = false, escaped = false;
  State state = advance(START, c, buf, may_end, escaped);
  if (state == PUNCTUATION)
    return;
  for (;;) {
    take_run(in, buf, state);
    if (may_end && ends_token(in.peek()))
      break;
    // A token that runs into the end of the input is dropped.
    c = in.get();
    if (c < 0) {
      buf.clear();
      token_cut_off = true;
      return;
    }
    buf += static_cast<char>(c);
    state = advance(state, c, buf, may_end, escaped);
  }
  finish_token(tok, state, escaped);
}

Statement TextParser::parse() { return parse_statement(nullptr); }

Token TextParser::parse_token() {
  Token tok;
  read_token(tok);
  return tok;
}

Statement TextParser::parse_statement(const Token *first, unsigned depth) {
  Statement st;
  parse_statement(st, first, depth);
  return st;
}

void TextParser::parse_statement(Statement &st, const Token *first, unsigned depth) {
  enum { ARGUMENTS, BLOCK, CLOSING } phase = ARGUMENTS;
  // One token object for the whole statement keeps its text's buffer.
  Token tok;
  for (;;) {
    if (!in) {
      // A statement cut off inside its block is refused rather than loaded
      // in part; one that ended after its block closed is complete.
      if (phase == BLOCK || (phase == ARGUMENTS && st.valid))
        throw syntax_error(std::string());
      return;
    }
    if (first) {
      tok = *first;
      first = nullptr;
    } else {
      read_token(tok);
    }

    if (!st.valid) {
      // A keyword cut off by the end of the input is a statement cut off like
      // any other: a truncated file must not load silently short.
      if (tok.is_end()) {
        if (token_cut_off)
          throw syntax_error(std::string());
        return;
      }
      if (tok.type != Token::IDENTIFIER)
        throw syntax_error(error_text(tok));
      // Not through the keyword constructor: only the front marks control
      // statements, so a "__" keyword inside a block stays ordinary.
      st.keyword = std::move(tok.text);
      st.valid = true;
      st.source = source;
      st.line = in.get_line();
      continue;
    }

    switch (phase) {
    case ARGUMENTS:
      if (tok.type != Token::SPECIAL)
        st.append_from_token(tok);
      else if (tok.is_special(';'))
        return;
      else if (tok.is_special('{')) {
        if (depth >= MAX_NESTING)
          throw syntax_error(tok.text, format("blocks nested deeper than %d levels", MAX_NESTING));
        phase = BLOCK;
      } else
        throw syntax_error(tok.text);
      break;
    case BLOCK:
      if (tok.is_special('}'))
        phase = CLOSING;
      else if (tok.is_end())
        throw syntax_error(std::string());
      else {
        // Read in place: a finished substatement would otherwise be moved
        // into the list.
        st.sub.emplace_back();
        parse_statement(st.sub.back(), &tok, depth + 1);
      }
      break;
    case CLOSING:
      if (tok.is_special(';'))
        return;
      throw syntax_error(error_text(tok));
    }
  }
}

} // namespace DataFile
} // namespace Kvt
