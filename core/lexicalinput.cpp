// The readers of the lexical converter: strict text to value, with our own
// digit and number parsing (no strtol, strtod, scanf or locale), so that a
// text reads the same everywhere.

#include "core/exactdecimal.h"
#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>


namespace Kvt {

namespace {

// Failure paths build their messages with the formatter; keeping them out of
// line keeps the digit loops small.
[[noreturn]] __attribute__((noinline, cold)) void fail_text(const char *pattern, const char *text,
                                                           std::size_t length) {
  throw lexical_error(format(pattern, std::string(text, length)));
}

[[noreturn]] __attribute__((noinline, cold)) void fail_digit(const char *text, std::size_t length,
                                                            unsigned radix) {
  throw lexical_error(format("conversion of '%s' to integer (base-%d)", std::string(text, length), radix));
}

[[noreturn]] __attribute__((noinline, cold)) void fail_overflow(const char *text, std::size_t length,
                                                               unsigned bits) {
  throw lexical_error(format("conversion of '%s' to %d-bit integer", std::string(text, length), bits));
}

const char *const integer_message = "conversion of '%s' to integer";
const char *const float_message = "conversion of '%s' to floating-point";

// The value of a digit character: 0-9 and a-f/A-F; 255 for anything else, so
// that one comparison with the radix rejects both kinds of bad character.
struct DigitTable {
  unsigned char value[256];
  constexpr DigitTable() : value() {
    for (int i = 0; i < 256; ++i)
      value[i] = 255;
    for (int i = 0; i < 10; ++i)
      value['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) {
      value['a' + i] = static_cast<unsigned char>(10 + i);
      value['A' + i] = static_cast<unsigned char>(10 + i);
    }
  }
};
constexpr DigitTable digit_table;

// Accumulates the digits of [p, end) in radix r (a compile-time 10 when
// Decimal), failing as soon as a character is not a digit of the radix or
// the value would pass limit. The bound is checked before each step, so the
// accumulator never wraps and overflow is found exactly at the digit that
// causes it.
template <bool Decimal, typename A>
inline A accumulate(const char *p, const char *end, unsigned radix, A limit, const char *text,
                    std::size_t length, unsigned bits) {
  const A r = Decimal ? 10 : radix;
  const A cutoff = limit / r;
  const unsigned cutdigit = static_cast<unsigned>(limit % r);
  A value = 0;
  for (; p != end; ++p) {
    unsigned digit;
    if (Decimal) {
      digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (digit > 9)
        fail_digit(text, length, 10);
    } else {
      digit = digit_table.value[static_cast<unsigned char>(*p)];
      if (digit >= radix)
        fail_digit(text, length, radix);
    }
    if (value > cutoff || (value == cutoff && digit > cutdigit))
      fail_overflow(text, length, bits);
    value = value * r + digit;
  }
  return value;
}

// Reads a whole text as an integer of type T. base 0 detects the radix from
// a prefix. The magnitude is bounded by what the sign allows, so the most
// negative value of a signed type reads back.
template <typename T>
T parse_integer(const char *text, std::size_t length, unsigned base) {
  // long is 64-bit here; it accumulates in 64 bits and names 64 in its
  // overflow message.
  constexpr unsigned bits = sizeof(T) * 8;
  using A = std::conditional_t<(bits > 32), std::uint64_t, std::uint32_t>;
  constexpr bool is_signed = std::is_signed_v<T>;

  if (length == 0)
    fail_text(integer_message, text, length);
  const char *p = text;
  const char *const end = text + length;
  bool negative = false;
  if (*p == '-') {
    if (!is_signed)
      fail_text("conversion of '%s' to unsigned integer", text, length);
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  if (p == end)
    fail_text(integer_message, text, length);

  unsigned radix = base;
  if (radix == 0) {
    if (*p == '0') {
      ++p;
      if (p != end && (*p == 'x' || *p == 'X')) {
        radix = 16;
        ++p;
      } else if (p != end && (*p == 'b' || *p == 'B')) {
        radix = 2;
        ++p;
      } else {
        radix = 8;
      }
    } else {
      radix = 10;
    }
  }

  const A max_positive = static_cast<A>(std::numeric_limits<T>::max());
  const A limit = negative ? max_positive + 1 : max_positive;
  const A value = radix == 10 ? accumulate<true, A>(p, end, 10, limit, text, length, bits)
                              : accumulate<false, A>(p, end, radix, limit, text, length, bits);
  if constexpr (is_signed) {
    if (negative) {
      // -limit itself does not fit the positive range of T, so the most
      // negative value is produced directly instead of by negation.
      if (value == limit)
        return std::numeric_limits<T>::min();
      return static_cast<T>(-static_cast<T>(value));
    }
  }
  return static_cast<T>(value);
}

template <typename T>
void read_integer(const LexicalConverter &c, T &v) {
  const std::string &text = c.get();
  v = parse_integer<T>(text.data(), text.size(), c.get_fmt().base);
}

// Takes a decimal number apart for the exact conversion: checks the syntax,
// reads the exponent and keeps the first 19 significant digits, which settle
// almost every value without looking at the others again.
bool parse_float(const std::string &str, ExactDecimal::Number &n) {
  const char *const text = str.data();
  const std::size_t length = str.size();
  if (length == 0)
    fail_text(float_message, text, length);
  const char *p = text;
  const char *const end = text + length;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  if (p == end)
    fail_text(float_message, text, length);

  n.mantissa_begin = p;
  std::uint64_t head = 0;
  int head_digits = 0;
  // The exponent of the head's last digit, counted as digits are taken; the
  // fraction digits and a 32-bit exponent together cannot overflow it.
  std::int64_t d = 0;
  bool point = false;
  bool truncated = false;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit <= 9) {
      if (head_digits < 19) {
        if (head_digits || digit) {
          head = head * 10 + digit;
          ++head_digits;
        }
        if (point)
          --d;
      } else {
        truncated |= digit != 0;
        if (!point)
          ++d;
      }
    } else if (*p == '.') {
      if (point)
        fail_text(float_message, text, length);
      point = true;
    } else if (*p == 'e' || *p == 'E') {
      n.mantissa_end = p;
      ++p;
      n.exponent = parse_integer<int>(p, static_cast<std::size_t>(end - p), 10);
      break;
    } else {
      fail_text(float_message, text, length);
    }
  }
  if (p == end)
    n.mantissa_end = end;
  n.head = head;
  n.head_exponent = d + n.exponent;
  n.truncated = truncated;
  return negative;
}

template <typename T>
T read_float(const std::string &text, T (*convert)(const ExactDecimal::Number &)) {
  ExactDecimal::Number n;
  const bool negative = parse_float(text, n);
  const T v = convert(n);
  return negative ? -v : v;
}

} // namespace

int parse_int(const std::string &text, const Fmt &fmt) {
  return parse_integer<int>(text.data(), text.size(), fmt.base);
}

void operator>>(const LexicalConverter &c, std::string &v) {
  const std::string &text = c.get();
  if (c.get_fmt().type == Fmt::NUMERIC)
    throw format_mismatch("string conversion with numeric format");
  v = text;
}

void operator>>(const LexicalConverter &c, bool &v) {
  const std::string &text = c.get();
  static const struct {
    const char *word;
    bool value;
  } words[] = {{"1", true},  {"true", true},   {"yes", true}, {"on", true},
               {"0", false}, {"false", false}, {"no", false}, {"off", false}};
  for (const auto &w : words) {
    if (text == w.word) {
      v = w.value;
      return;
    }
  }
  fail_text("conversion of '%s' to boolean", text.data(), text.size());
}

void operator>>(const LexicalConverter &c, char &v) {
  if (c.get_fmt().type == Fmt::NUMERIC) {
    read_integer(c, v);
    return;
  }
  const std::string &text = c.get();
  if (text.size() != 1)
    fail_text("conversion of '%s' to character", text.data(), text.size());
  v = text[0];
}

void operator>>(const LexicalConverter &c, signed char &v) { read_integer(c, v); }
void operator>>(const LexicalConverter &c, unsigned char &v) { read_integer(c, v); }
void operator>>(const LexicalConverter &c, short &v) { read_integer(c, v); }
void operator>>(const LexicalConverter &c, unsigned short &v) { read_integer(c, v); }
void operator>>(const LexicalConverter &c, int &v) { read_integer(c, v); }
void operator>>(const LexicalConverter &c, unsigned int &v) { read_integer(c, v); }
void operator>>(const LexicalConverter &c, long &v) { read_integer(c, v); }
void operator>>(const LexicalConverter &c, unsigned long &v) { read_integer(c, v); }
void operator>>(const LexicalConverter &c, long long &v) { read_integer(c, v); }
void operator>>(const LexicalConverter &c, unsigned long long &v) { read_integer(c, v); }

void operator>>(const LexicalConverter &c, float &v) { v = read_float(c.get(), ExactDecimal::to_float); }
void operator>>(const LexicalConverter &c, double &v) { v = read_float(c.get(), ExactDecimal::to_double); }
void operator>>(const LexicalConverter &c, long double &v) { v = read_float(c.get(), ExactDecimal::to_long_double); }

} // namespace Kvt
