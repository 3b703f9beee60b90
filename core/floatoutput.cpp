// Floating-point writers of the lexical converter.
//
// The digits are those of the exact binary value, rounded at the last digit
// written, with exact halves rounded away from zero (2.5 with no decimals is
// 3). No platform formatting routine is involved.

#include "core/exactdecimal.h"
#include "core/except.h"
#include "core/lexicalconverter.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>


namespace Kvt {

namespace {

using Extended = long double;

void write_special(LexicalConverter &c, Extended x, Extended s) {
  const Fmt &fmt = c.get_fmt();
  char text[4];
  std::size_t length = 0;
  const bool nan = s != s;
  if (!nan && x < 0)
    text[length++] = '-';
  else if (fmt.showpos)
    text[length++] = '+';
  const char *word = nan ? (fmt.uppercase ? "NAN" : "nan") : (fmt.uppercase ? "INF" : "inf");
  std::memcpy(text + length, word, 3);
  length += 3;
  // Always blanks in front, whatever the fill and the alignment say: a zero
  // filled or left-aligned "inf" would read as something else.
  if (length < fmt.width) {
    std::string padded(fmt.width - length, ' ');
    padded.append(text, length);
    c.set_result(padded);
  } else {
    c.set_result(text, length);
  }
}

void write_float(LexicalConverter &c, Extended x) {
  const Fmt &fmt = c.get_fmt();
  if (fmt.type == Fmt::CHARACTER)
    throw format_mismatch("floating-point conversion with character format");

  const Extended s = std::fabs(x);
  const bool finite_nonzero = s + s > s;
  if (!finite_nonzero && s != 0) {
    write_special(c, x, s);
    return;
  }
  const char sign = x < 0 && finite_nonzero ? '-' : fmt.showpos ? '+' : 0;
  const Fmt::FloatMode mode = fmt.float_mode;

  // The digits of the exact value, rounded half away from zero at the last
  // one: all digits to the precision's place in fixed notation, otherwise
  // the precision's number of significant digits after the decimal
  // exponent f of the value itself.
  const std::int64_t precision = fmt.precision;
  ExactDecimal::Digits digits;
  std::int64_t e, j, n = 0, f = 0;
  bool exponent_form = false;
  if (mode == Fmt::FIXED) {
    if (s != 0)
      ExactDecimal::scaled(s, precision, digits);
    else
      digits.size = 0;
    // At least one digit before the point; a carry (9.96 to 10.0) simply
    // gives one more.
    e = std::max<std::int64_t>(static_cast<std::int64_t>(digits.size), precision + 1);
    j = e - precision;
  } else {
    e = mode == Fmt::SCIENTIFIC ? precision + 1 : precision == 0 ? 1 : precision;
    if (s != 0)
      ExactDecimal::significant(s, e, f, digits);
    else
      digits.size = 0;
    if (mode == Fmt::SCIENTIFIC) {
      j = 1;
      exponent_form = true;
    } else if (f < -4 || f >= e) {
      exponent_form = true;
      j = 1;
    } else if (f >= 0) {
      j = f + 1;
    } else {
      j = 1;
      n = -f;
    }
  }
  std::int64_t exponent = f;

  if (mode != Fmt::FIXED && static_cast<std::int64_t>(digits.size) > e) {
    // Rounding carried into a new leading digit: the digits are a one and
    // zeros, one too many. The choice of the automatic form stays as made
    // before rounding, except that a value whose integer part already had
    // all the digits now needs the exponent.
    digits.size = static_cast<std::size_t>(e);
    if (exponent_form) {
      ++exponent;
    } else if (f + 1 == e) {
      exponent_form = true;
      exponent = f + 1;
      j = 1;
      n = 0;
    } else if (n > 0) {
      --n;
    } else {
      ++j;
    }
  }

  // Room for digits, point, trailing point and an exponent of up to four
  // digits; with zero fill also for the zeros and sign in front.
  const std::int64_t h = e + n;
  const bool zero_fill = fmt.fill == u'0';
  const std::size_t front = 1 + (zero_fill ? fmt.width : 0);
  const std::size_t size = front + static_cast<std::size_t>(h) + 8;
  char stack_buffer[256];
  std::unique_ptr<char[]> heap_buffer;
  char *buffer = stack_buffer;
  if (size > sizeof stack_buffer) {
    heap_buffer.reset(new char[size]);
    buffer = heap_buffer.get();
  }

  char *const begin = buffer + front;
  char *p = begin;
  // h characters: the leading zeros, then e digits (the value's digits after
  // zeros that pad them to e in fixed notation); the point after the first
  // j of them when it falls inside.
  const bool inner_point = j < h;
  const std::size_t pad = static_cast<std::size_t>(e) - digits.size;
  std::memset(p, '0', static_cast<std::size_t>(n) + pad);
  std::memcpy(p + n + pad, digits.data, digits.size);
  p += h;
  if (inner_point) {
    std::memmove(begin + j + 1, begin + j, static_cast<std::size_t>(h - j));
    begin[j] = '.';
    ++p;
  }
  const bool point = inner_point || fmt.showpoint;
  if (!inner_point && fmt.showpoint)
    *p++ = '.';

  if (mode == Fmt::AUTO && !fmt.showpoint && point) {
    while (p[-1] == '0')
      --p;
    if (p[-1] == '.')
      --p;
  }

  if (exponent_form) {
    *p++ = fmt.uppercase ? 'E' : 'e';
    Fmt exponent_fmt;
    exponent_fmt.showpos = true;
    exponent_fmt.fill = u'0';
    exponent_fmt.width = 3;
    char digits[40];
    char *end = digits + sizeof digits;
    char *first = LexicalConverter::format_integer(static_cast<int>(exponent), exponent_fmt, end);
    std::memcpy(p, first, static_cast<std::size_t>(end - first));
    p += end - first;
  }

  char *start = begin;
  const std::size_t sign_length = sign ? 1 : 0;
  if (zero_fill) {
    const std::size_t length = static_cast<std::size_t>(p - start) + sign_length;
    if (length < fmt.width) {
      const std::size_t zeros = fmt.width - length;
      start -= zeros;
      std::memset(start, '0', zeros);
    }
  }
  if (sign)
    *--start = sign;
  c.set_result(start, static_cast<std::size_t>(p - start));
}

} // namespace

void operator<<(LexicalConverter &c, float v) { write_float(c, v); }
void operator<<(LexicalConverter &c, double v) { write_float(c, v); }
void operator<<(LexicalConverter &c, long double v) { write_float(c, v); }

} // namespace Kvt
