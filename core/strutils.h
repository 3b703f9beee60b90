#ifndef KVT_CORE_STRUTILS_H
#define KVT_CORE_STRUTILS_H

#include <string>
#include <vector>

namespace Kvt {

// Byte-string helpers. Character classes are plain ASCII: bytes 0x80 to 0xFF
// are neither letters nor digits and keep their case, whatever the locale.

// Compares ignoring ASCII case; bytes count as signed, so 0x80 to 0xFF sort
// before ASCII and a proper prefix sorts first.
int strcasecmp(const std::string &a, const std::string &b);
std::string tolower(const std::string &s);
std::string toupper(const std::string &s);

// True for the empty string.
bool is_numeric(const std::string &s);
bool is_alpha(const std::string &s);
bool is_alnum(const std::string &s);

// Drops leading and trailing space, tab, carriage return and line feed (not
// vertical tab or form feed).
std::string strip(const std::string &s);

// The splitters cut at most max_split pieces (no limit when negative); the
// rest of the text, separators included, then becomes the last piece.

// Pieces between any of the separator bytes; empty pieces are dropped.
std::vector<std::string> split(const std::string &text, const std::string &separators, int max_split = -1);
std::vector<std::string> split(const std::string &text, char separator, int max_split = -1);
// Pieces between occurrences of the whole separator; empty pieces are dropped.
// An empty separator throws std::invalid_argument.
std::vector<std::string> split_by_string(const std::string &text, const std::string &separator,
                                         int max_split = -1);
// Pieces between occurrences of the whole separator, empty ones kept. An
// empty separator throws std::invalid_argument.
std::vector<std::string> split_keeping_empty(const std::string &text, const std::string &separator,
                                             int max_split = -1);
std::vector<std::string> split_keeping_empty(const std::string &text, char separator, int max_split = -1);

// Backslash escapes as in C literals; control bytes (and, with escape_8bit,
// bytes 0x80 to 0xFF) become three-digit octal escapes.
std::string c_escape(const std::string &s, bool escape_8bit);
// The reverse of c_escape; throws std::invalid_argument "c_unescape" on a
// malformed or unfinished escape.
std::string c_unescape(const std::string &s);

} // namespace Kvt

#endif
