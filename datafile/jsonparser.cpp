/*
 * Turns JSON text into statements of the data language. parse_token cuts the bytes into tokens
 * using a class table. parse keeps the top-level container in state (START, then ARRAY or OBJECT,
 * then DONE), checks the commas between items and hands each item's first token to parse_value.
 * parse_value builds that item and everything inside it, recursing once per nesting level up to
 * MAX_NESTING. Strings keep their escapes raw until unescape resolves them, and numbers go through
 * append_number or append_float before the shared token conversion.
 */
#include "datafile/jsonparser.h"

#include "core/formatter.h"
#include "datafile/except.h"
#include "datafile/parserinput.h"
#include "stringcodec/utf8.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

namespace Kvt {
namespace DataFile {

namespace {

// Bit flags: one byte may carry several classes, for example a letter is also PLAIN.
enum CharClass : unsigned char { SPACE = 1, PUNCT = 2, DIGIT = 4, LETTER = 8, PLAIN = 16 };

struct CharTable {
  // Indexed by c + 1, so the end of input (-1) lands on entry 0. That entry has no class at all,
  // so a scalar token cut off by the end of the input is refused.
  unsigned char cls[257];

  CharTable() : cls() {
    // Index 0 is -1, the end of the input.
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'})
      cls[c + 1] = SPACE;
    for (int c : {'[', ']', '{', '}', ',', ':'})
      cls[c + 1] = PUNCT;
    for (int c = '0'; c <= '9'; ++c)
      cls[c + 1] = DIGIT;
    for (int c = 'A'; c <= 'Z'; ++c)
      cls[c + 1] = LETTER;
    for (int c = 'a'; c <= 'z'; ++c)
      cls[c + 1] = LETTER;
    // Bytes that a string takes over as they are.
    for (int c = 0; c < 256; ++c)
      if (c != '"' && c != '\\')
        cls[c + 1] |= PLAIN;
  }
};

// Filled once, during static initialisation, before any parser runs.
const CharTable table;

inline bool is_space(int c) { return table.cls[c + 1] & SPACE; }
inline bool is_digit(int c) { return table.cls[c + 1] & DIGIT; }
inline bool is_letter(int c) { return table.cls[c + 1] & LETTER; }
inline bool is_plain(int c) { return table.cls[c + 1] & PLAIN; }
// What may follow a complete number, word or string.
inline bool ends_token(int c) { return table.cls[c + 1] & (SPACE | PUNCT); }

// Gives -1 for any code point that is not an ASCII hex digit, and callers treat that as a bad
// escape.
int hex_value(StringCodec::UnicodeChar c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The text a token shows in an error; an empty string is not the end of the
// input.
std::string error_text(const Token &token) {
  if (token.type == Token::STRING && token.text.empty())
    return "\"\"";
  return token.text;
}

// JSON numbers are decimal whatever their leading zeros; the general
// conversion would read a leading zero as octal.
void append_number(Statement &st, const Token &token) {
  const std::string &text = token.text;
  // Example: for "-007", digits is 1 and zeros stops at 3, because the last digit is always kept.
  // The token becomes "-7", and "00" becomes "0".
  std::size_t digits = text[0] == '+' || text[0] == '-' ? 1 : 0;
  std::size_t zeros = digits;
  while (zeros + 1 < text.size() && text[zeros] == '0')
    ++zeros;
  if (zeros == digits) {
    st.append_from_token(token);
    return;
  }
  Token plain(Token::INTEGER, text.substr(0, digits) + text.substr(zeros));
  st.append_from_token(plain);
}

// A number needs a digit before its exponent; the general conversion would
// take a lone point for zero. Otherwise it converts as in the text form, so
// one number text gives one double in every form.
void append_float(Statement &st, const Token &token) {
  // Only the part before any exponent letter is searched for a digit. ".e5" and "-." pass the
  // tokenizer as FLOAT but are refused here.
  const char *p = token.text.data();
  const char *end = p + token.text.size();
  if (*p == '+' || *p == '-')
    ++p;
  bool digit = false;
  for (; p != end && *p != 'e' && *p != 'E'; ++p)
    digit |= *p >= '0' && *p <= '9';
  if (!digit)
    throw lexical_error(format("conversion of '%s' to double", token.text));
  st.append_from_token(token);
}

} // namespace

JsonParser::JsonParser(ParserInput &in, const std::string &source) : ParserMode(in, source), state(START) {}

Token JsonParser::parse_token() {
  // Leading white space is skipped; the first byte then decides between punctuation, string, word
  // and number.
  in.skip_while(is_space);
  int c = in.get();
  if (c < 0)
    return Token();
  if (table.cls[c + 1] & PUNCT)
    return Token(Token::SPECIAL, std::string(1, static_cast<char>(c)));

  if (c == '"') {
    std::string raw;
    bool plain = true;
    for (;;) {
      // Copies plain bytes and stops at a quote, a backslash or the end of the input.
      in.take_while(raw, is_plain);
      c = in.get();
      if (c < 0)
        throw parse_error("\"" + raw);
      if (c == '"')
        break;
      // A backslash: the next byte only keeps a quote from closing the
      // string; unescape gives the escape its meaning.
      plain = false;
      // The backslash and the byte after it are both kept for unescape, so an escaped quote never
      // closes the string.
      raw += '\\';
      c = in.get();
      if (c < 0)
        throw parse_error("\"" + raw);
      raw += static_cast<char>(c);
    }
    // A closing quote must be followed by space or punctuation. Example: "ab"x throws parse_error
    // with the text "ab"x.
    int n = in.peek();
    if (!ends_token(n)) {
      std::string text = "\"" + raw + "\"";
      if (n >= 0)
        text += static_cast<char>(n);
      throw parse_error(text);
    }
    // Bytes of 0x80 and above also go through unescape, so the UTF-8 decoder checks them.
    if (plain) {
      // Without escapes and in ASCII the text is its own result.
      for (char ch : raw) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
          plain = false;
          break;
        }
      }
    }
    return Token(Token::STRING, plain ? raw : unescape(raw));
  }

  std::string text(1, static_cast<char>(c));
  // Any run of letters becomes an IDENTIFIER; which words are accepted is left to the token
  // conversion.
  if (is_letter(c)) {
    in.take_while<false>(text, is_letter);
    int n = in.peek();
    if (!ends_token(n)) {
      if (n >= 0)
        text += static_cast<char>(n);
      throw parse_error(text);
    }
    return Token(Token::IDENTIFIER, text);
  }

  // Example: -1.5e+3 moves from SIGN to INTEGER, FRACTION, EXPONENT_LETTER, EXPONENT_SIGN and then
  // EXPONENT. The loop may stop only in the INTEGER, FRACTION or EXPONENT states.
  enum { SIGN, INTEGER, FRACTION, EXPONENT_LETTER, EXPONENT_SIGN, EXPONENT } st;
  if (c == '+' || c == '-')
    st = SIGN;
  else if (c == '.')
    st = FRACTION;
  else if (is_digit(c))
    st = INTEGER;
  else
    throw parse_error(text);
  for (;;) {
    if (st == INTEGER || st == FRACTION || st == EXPONENT)
      in.take_while<false>(text, is_digit);
    int n = in.peek();
    if ((st == INTEGER || st == FRACTION || st == EXPONENT) && ends_token(n))
      break;
    if (n < 0)
      throw parse_error(text);
    // The peeked byte is consumed and kept, then the switch refuses it if the current state does
    // not allow it.
    in.get();
    text += static_cast<char>(n);
    switch (st) {
    case SIGN:
      if (is_digit(n))
        st = INTEGER;
      else if (n == '.')
        st = FRACTION;
      else
        throw parse_error(text);
      break;
    case INTEGER:
      if (n == '.')
        st = FRACTION;
      else if (n == 'e' || n == 'E')
        st = EXPONENT_LETTER;
      else if (!is_digit(n))
        throw parse_error(text);
      break;
    case FRACTION:
      if (n == 'e' || n == 'E')
        st = EXPONENT_LETTER;
      else if (!is_digit(n))
        throw parse_error(text);
      break;
    case EXPONENT_LETTER:
      if (n == '+' || n == '-')
        st = EXPONENT_SIGN;
      else if (is_digit(n))
        st = EXPONENT;
      else
        throw parse_error(text);
      break;
    case EXPONENT_SIGN:
    case EXPONENT:
      if (!is_digit(n))
        throw parse_error(text);
      st = EXPONENT;
      break;
    }
  }
  // Only a run that stayed in INTEGER is an integer; a fraction or an exponent makes it FLOAT.
  return Token(st == INTEGER ? Token::INTEGER : Token::FLOAT, text);
}

std::string JsonParser::unescape(const std::string &raw) {
  // Every code point passes through the codec, so malformed UTF-8 throws even outside escapes.
  StringCodec::Utf8::Decoder decoder(StringCodec::THROW_ON_ERROR);
  StringCodec::Utf8::Encoder encoder(StringCodec::THROW_ON_ERROR);
  std::string out;
  out.reserve(raw.size());
  std::string::const_iterator it = raw.begin();
  const char *const BAD = "JsonParser::unescape";
  while (it != raw.end()) {
    StringCodec::UnicodeChar c = decoder.decode_char(raw, it);
    if (c != '\\') {
      encoder.encode_char(c, out);
      continue;
    }
    // parse_token always puts a byte after a backslash; this guards raw text passed in by other
    // callers.
    if (it == raw.end())
      throw std::invalid_argument(BAD);
    c = decoder.decode_char(raw, it);
    switch (c) {
    case '"':
    case '/':
    case '\\':
      out += static_cast<char>(c);
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'u': {
      StringCodec::UnicodeChar code = 0;
      for (int i = 0; i < 4; ++i) {
        if (it == raw.end())
          throw std::invalid_argument(BAD);
        int v = hex_value(decoder.decode_char(raw, it));
        if (v < 0)
          throw std::invalid_argument(BAD);
        code = code * 16 + v;
      }
      encoder.encode_char(code, out);
      break;
    }
    default:
      throw std::invalid_argument(BAD);
    }
  }
  return out;
}

void JsonParser::begin(Statement &st) {
  st.valid = true;
  st.source = source;
  // The line is the one the input is on after the statement's first token was read.
  st.line = in.get_line();
}

void JsonParser::finish_input() {
  Token tok = parse_token();
  // Example: "[] x" throws here with the text x.
  if (!tok.is_end())
    throw syntax_error(error_text(tok), "text after the top-level value");
}

Statement JsonParser::parse() {
  // Once DONE, every call returns an invalid statement; the loader stops on that.
  if (state == DONE)
    return Statement();
  // The first item of the container takes no comma before it.
  bool first = state == START;
  Token tok = parse_token();
  if (state == START) {
    if (tok.is_special('['))
      state = ARRAY;
    else if (tok.is_special('{'))
      state = OBJECT;
    else {
      // DONE is set before the throw so that a further call cannot read on from a broken start.
      state = DONE;
      throw syntax_error(error_text(tok));
    }
    tok = parse_token();
  }
  if ((state == ARRAY && tok.is_special(']')) || (state == OBJECT && tok.is_special('}'))) {
    state = DONE;
    // Only white space may follow the closing bracket.
    finish_input();
    return Statement();
  }
  if (!first) {
    // Example: in [1 2], the second call sees 2 where a comma is required and throws.
    if (!tok.is_special(','))
      throw syntax_error(error_text(tok));
    tok = parse_token();
  }
  Statement st;
  // A top-level element's keyword becomes "[]", because the keyword passed in is empty.
  parse_value(st, tok, state == ARRAY ? ELEMENT : MEMBER, std::string(), 0);
  return st;
}

Statement JsonParser::parse_value(const Token &first, Role role, const std::string &keyword) {
  Statement st;
  parse_value(st, first, role, keyword, 0);
  return st;
}

void JsonParser::parse_value(Statement &st, const Token &first, Role role, const std::string &keyword,
                             unsigned depth) {
  // An element starts at VALUE, since its keyword comes from the enclosing array. A member starts
  // at NAME, since its keyword is its own name.
  enum Expect { NAME, COLON, VALUE, ELEMENT_OR_END, COMMA_OR_ARRAY_END, ONE_ELEMENT, MEMBER_OR_END,
                COMMA_OR_OBJECT_END, ONE_MEMBER };
  Expect expect;
  if (role == ELEMENT) {
    st.keyword.reserve(keyword.size() + 2);
    st.keyword = keyword;
    // Nesting stacks the suffix: in "a":[[1]], the inner array is "a[]" and its element is
    // "a[][]".
    st.keyword += "[]";
    expect = VALUE;
  } else {
    expect = NAME;
  }
  Token next;
  const Token *tok = &first;
  // tok points at the given first token, then at each token read into next.
  for (;; tok = &(next = parse_token())) {
    if (!st.valid)
      begin(st);
    // The input ending inside a value is an error: loading the part before
    // it as if it were whole would hide a cut-off file.
    if (tok->is_end())
      throw syntax_error(std::string());
    switch (expect) {
    case NAME:
      if (tok->type != Token::STRING)
        throw syntax_error(error_text(*tok));
      st.keyword = tok->text;
      expect = COLON;
      break;
    case COLON:
      if (!tok->is_special(':'))
        throw syntax_error(error_text(*tok));
      expect = VALUE;
      break;
    case VALUE:
      if (tok->type == Token::SPECIAL) {
        if (tok->is_special('[') || tok->is_special('{')) {
          // depth is 0 for a top-level item and grows by one per enclosing array or object.
          if (depth >= MAX_NESTING)
            throw syntax_error(tok->text, format("values nested deeper than %d levels", MAX_NESTING));
          // A container gets no arguments; its contents become substatements.
          expect = tok->text[0] == '[' ? ELEMENT_OR_END : MEMBER_OR_END;
          break;
        }
        throw syntax_error(error_text(*tok));
      }
      // A scalar is exactly one argument and ends the item at once.
      st.args.reserve(1);
      if (tok->type == Token::INTEGER)
        append_number(st, *tok);
      else if (tok->type == Token::FLOAT)
        append_float(st, *tok);
      else
        st.append_from_token(*tok);
      return;
    case ELEMENT_OR_END:
      // An empty array ends here; otherwise this token starts the first element.
      if (tok->is_special(']'))
        return;
      // fall through
    case ONE_ELEMENT:
      st.sub.emplace_back();
      parse_value(st.sub.back(), *tok, ELEMENT, st.keyword, depth + 1);
      expect = COMMA_OR_ARRAY_END;
      break;
    case COMMA_OR_ARRAY_END:
      if (tok->is_special(']'))
        return;
      if (!tok->is_special(','))
        throw syntax_error(error_text(*tok));
      // ONE_ELEMENT does not accept ']', so a trailing comma as in [1,] is refused.
      expect = ONE_ELEMENT;
      break;
    case MEMBER_OR_END:
      if (tok->is_special('}'))
        return;
      // fall through
    case ONE_MEMBER:
      st.sub.emplace_back();
      // A member takes its keyword from its own name token, so no keyword is passed down.
      parse_value(st.sub.back(), *tok, MEMBER, std::string(), depth + 1);
      expect = COMMA_OR_OBJECT_END;
      break;
    case COMMA_OR_OBJECT_END:
      if (tok->is_special('}'))
        return;
      if (!tok->is_special(','))
        throw syntax_error(error_text(*tok));
      // As with arrays, a trailing comma is refused because ONE_MEMBER does not accept '}'.
      expect = ONE_MEMBER;
      break;
    }
  }
}

} // namespace DataFile
} // namespace Kvt
