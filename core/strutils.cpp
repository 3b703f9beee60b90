/*
 * Gives the ASCII-only byte-string helpers: case mapping and class tests on single bytes,
 * case-insensitive comparison, stripping, three splitters and C-style escaping and unescaping.
 * split and split_by_string share one loop that drops empty pieces and differ only in how the next
 * separator is found. split_keeping_empty has a loop of its own. c_unescape is a small state
 * machine that reads the input one byte at a time and throws through bad_escape on any malformed
 * escape.
 */
#include "core/strutils.h"

#include <stdexcept>

namespace Kvt {

namespace {

bool is_upper_ascii(char c) {
  return c >= 'A' && c <= 'Z';
}

bool is_lower_ascii(char c) {
  return c >= 'a' && c <= 'z';
}

bool is_letter_ascii(char c) {
  return is_upper_ascii(c) || is_lower_ascii(c);
}

bool is_digit_ascii(char c) {
  return c >= '0' && c <= '9';
}

char lower_ascii(char c) {
  return is_upper_ascii(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper_ascii(char c) {
  return is_lower_ascii(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True for an empty string, since no byte can fail; is_numeric, is_alpha and is_alnum inherit
// this.
template <typename Pred>
bool all_of(const std::string &s, Pred pred) {
  for (char c : s)
    if (!pred(c))
      return false;
  return true;
}

// A negative max_split never limits. With max_split 2, the third piece found takes the whole rest
// of the text.
bool limit_reached(const std::vector<std::string> &pieces, int max_split) {
  return max_split >= 0 && pieces.size() >= static_cast<std::size_t>(max_split);
}

// The shared loop of split and split_by_string: find(pos) gives the start of
// the next separator at or after pos, length its length.
template <typename Find>
std::vector<std::string> split_dropping_empty(const std::string &text, int max_split, Find find,
                                              std::size_t length) {
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t sep = find(pos);
    // sep == pos means an empty piece, which is skipped. Tracing "a,,b" with ',': "a" is taken,
    // pos 2 lands on the second comma and is skipped, then "b" is taken with sep at npos. The
    // limit is only checked here, so leading separators are dropped even before the rest-of-text
    // piece.
    if (sep != pos) {
      if (limit_reached(pieces, max_split)) {
        pieces.push_back(text.substr(pos));
        break;
      }
      pieces.push_back(text.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos));
    }
    if (sep == std::string::npos)
      break;
    // Steps past the whole separator; split passes length 1 because each of its separators is a
    // single byte.
    pos = sep + length;
  }
  return pieces;
}

} // namespace

int strcasecmp(const std::string &a, const std::string &b) {
  // Walks both strings together. When one runs out first, the next byte of the other decides, so
  // "ab" against "abc" gives -'c', that is -99. Otherwise the first pair of lowered bytes that
  // differ gives their signed difference.
  for (std::size_t i = 0;; ++i) {
    if (i == a.size())
      return i == b.size() ? 0 : -static_cast<signed char>(b[i]);
    if (i == b.size())
      return static_cast<signed char>(a[i]);
    signed char la = static_cast<signed char>(lower_ascii(a[i]));
    signed char lb = static_cast<signed char>(lower_ascii(b[i]));
    if (la != lb)
      return la - lb;
  }
}

std::string tolower(const std::string &s) {
  std::string r(s);
  for (char &c : r)
    c = lower_ascii(c);
  return r;
}

std::string toupper(const std::string &s) {
  std::string r(s);
  for (char &c : r)
    c = upper_ascii(c);
  return r;
}

bool is_numeric(const std::string &s) {
  return all_of(s, is_digit_ascii);
}

bool is_alpha(const std::string &s) {
  return all_of(s, is_letter_ascii);
}

bool is_alnum(const std::string &s) {
  return all_of(s, [](char c) { return is_letter_ascii(c) || is_digit_ascii(c); });
}

std::string strip(const std::string &s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  // Both loops stop at begin, so an all-blank string gives an empty result instead of crossing
  // over.
  while (begin < end && is_blank(s[begin]))
    ++begin;
  while (end > begin && is_blank(s[end - 1]))
    --end;
  return s.substr(begin, end - begin);
}

std::vector<std::string> split(const std::string &text, const std::string &separators, int max_split) {
  return split_dropping_empty(
      text, max_split, [&](std::size_t pos) { return text.find_first_of(separators, pos); }, 1);
}

std::vector<std::string> split(const std::string &text, char separator, int max_split) {
  return split(text, std::string(1, separator), max_split);
}

std::vector<std::string> split_by_string(const std::string &text, const std::string &separator, int max_split) {
  // An empty separator would be found at pos every time, and pos would never advance.
  if (separator.empty())
    throw std::invalid_argument("split_by_string");
  return split_dropping_empty(
      text, max_split, [&](std::size_t pos) { return text.find(separator, pos); }, separator.size());
}

std::vector<std::string> split_keeping_empty(const std::string &text, const std::string &separator,
                                             int max_split) {
  if (separator.empty())
    throw std::invalid_argument("split_keeping_empty");
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  // Empty text gives no pieces at all. "a,,b" gives "a", "" and "b", and "," alone gives two empty
  // pieces through the end rule below.
  while (pos < text.size()) {
    // The limit is checked before each piece, so max_split 1 on "a,b,c" gives "a" and "b,c".
    if (limit_reached(pieces, max_split)) {
      pieces.push_back(text.substr(pos));
      break;
    }
    std::size_t sep = text.find(separator, pos);
    if (sep == std::string::npos) {
      pieces.push_back(text.substr(pos));
      break;
    }
    pieces.push_back(text.substr(pos, sep - pos));
    pos = sep + separator.size();
    // A separator at the very end leaves one empty piece behind it.
    if (pos == text.size())
      pieces.emplace_back();
  }
  return pieces;
}

std::vector<std::string> split_keeping_empty(const std::string &text, char separator, int max_split) {
  return split_keeping_empty(text, std::string(1, separator), max_split);
}

std::string c_escape(const std::string &s, bool escape_8bit) {
  std::string r;
  r.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
    case 7: r += "\\a"; break;
    case 8: r += "\\b"; break;
    case 9: r += "\\t"; break;
    case 10: r += "\\n"; break;
    case 11: r += "\\v"; break;
    case 12: r += "\\f"; break;
    case 13: r += "\\r"; break;
    case '"': r += "\\\""; break;
    case '\'': r += "\\'"; break;
    case '\\': r += "\\\\"; break;
    default:
      // Bytes below 32 with no named escape, and high bytes when escape_8bit is set, become three
      // octal digits taken from bits 6-7, 3-5 and 0-2. For example, 27 gives \033 and 200 gives
      // \310.
      if (c < 32 || (c >= 128 && escape_8bit)) {
        r += '\\';
        r += static_cast<char>('0' + (c >> 6));
        r += static_cast<char>('0' + ((c >> 3) & 7));
        r += static_cast<char>('0' + (c & 7));
      } else {
        r += ch;
      }
    }
  }
  return r;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

[[noreturn]] void bad_escape() {
  throw std::invalid_argument("c_unescape");
}

} // namespace

std::string c_unescape(const std::string &s) {
  // PLAIN copies bytes and ESCAPE reads the byte after a backslash. OCTAL and HEX gather digits in
  // value until their fixed count is reached.
  enum State { PLAIN, ESCAPE, OCTAL, HEX };
  State state = PLAIN;
  unsigned value = 0;
  int digits = 0;
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    switch (state) {
    case PLAIN:
      if (c == '\\')
        state = ESCAPE;
      else
        r += c;
      break;
    case ESCAPE:
      state = PLAIN;
      switch (c) {
      case '"':
      case '\'':
      case '\\': r += c; break;
      case 'a': r += '\a'; break;
      case 'b': r += '\b'; break;
      case 'f': r += '\f'; break;
      case 'n': r += '\n'; break;
      case 'r': r += '\r'; break;
      case 't': r += '\t'; break;
      case 'v': r += '\v'; break;
      case 'x':
        state = HEX;
        value = 0;
        digits = 0;
        break;
      default:
        // Only 0 to 3 may start an octal escape, so three digits reach at most 0377, which is 255
        // and fits a byte. Any other unknown letter, such as \q, throws as well.
        if (c < '0' || c > '3')
          bad_escape();
        state = OCTAL;
        value = c - '0';
        digits = 1;
      }
      break;
    case OCTAL:
      if (c < '0' || c > '7')
        bad_escape();
      value = value * 8 + (c - '0');
      // Exactly three octal digits are needed: "\101" gives 1*64+0*8+1 = 65, while "\1" followed
      // by a non-digit throws.
      if (++digits == 3) {
        r += static_cast<char>(value);
        state = PLAIN;
      }
      break;
    case HEX: {
      int v = hex_value(c);
      if (v < 0)
        bad_escape();
      value = value * 16 + v;
      // Exactly two hex digits are needed: "\x41" gives 4*16+1 = 65.
      if (++digits == 2) {
        r += static_cast<char>(value);
        state = PLAIN;
      }
      break;
    }
    }
  }
  // An escape still open at the end, such as a lone trailing backslash or "\x4", throws.
  if (state != PLAIN)
    bad_escape();
  return r;
}

} // namespace Kvt
