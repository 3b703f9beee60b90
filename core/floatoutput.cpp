// Floating-point writers of the lexical converter.
//
// The digits come from our own algorithm in x87 extended precision: the value
// is normalised to one digit before the point, half a unit of the last digit
// is added, and digits are peeled off by repeated multiplication by ten. Every
// step is an extended-precision operation rounded to nearest, so the text is
// the same wherever that format exists, whatever printf would say.

#include "core/except.h"
#include "core/lexicalconverter.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>

static_assert(LDBL_MANT_DIG == 64, "the digit algorithm needs the x87 extended format");

namespace Kvt {

namespace {

using Extended = long double;

// Powers of ten up to 10^27 are exact in the extended format (5^27 < 2^64),
// so the table gives the same values as the power function, without its cost.
constexpr int exact_powers = 28;

struct PowersOfTen {
  Extended exact[exact_powers];
  PowersOfTen() {
    Extended p = 1;
    for (int i = 0; i < exact_powers; ++i) {
      exact[i] = p;
      p *= 10;
    }
  }
};

Extended power_of_ten(std::int64_t e) {
  static const PowersOfTen table;
  if (e >= 0 && e < exact_powers)
    return table.exact[e];
  return std::pow(Extended(10), static_cast<Extended>(e));
}

// The multipliers of normalisation: 1, 10, and each further one the previous
// times ten, rounded, up to the first that overflows. Multiplying up one step
// at a time is what defines them; the table only saves doing it for every
// value, so the search below finds exactly where that loop would stop.
struct Scales {
  Extended scale[4940];
  int count = 0; // the last entry is the infinite one

  Scales() {
    Extended x = 1;
    const int capacity = sizeof scale / sizeof scale[0];
    while (count < capacity) {
      scale[count++] = x;
      if (x + x == x) // infinite
        break;
      x *= 10;
    }
  }

  static const Scales &get() {
    static const Scales table;
    return table;
  }

  // A first guess of the decimal exponent of s from its binary one.
  static int guess(Extended s) { return static_cast<int>(std::ilogb(s) * 0.30103); }

  // For s >= 10: the largest k >= 1 with scale[k] <= s.
  int at_most(Extended s) const {
    int k = std::min(std::max(guess(s), 1), count - 1);
    while (k + 1 < count && s >= scale[k + 1])
      ++k;
    while (k > 1 && s < scale[k])
      --k;
    return k;
  }

  // For 0 < s < 1: the smallest k >= 1 with s * scale[k] >= 1.
  int lifting(Extended s) const {
    int k = std::min(std::max(-guess(s), 1), count - 1);
    while (k > 1 && s * scale[k - 1] >= 1)
      --k;
    while (s * scale[k] < 1)
      ++k;
    return k;
  }
};

// The integer part of a digit generator's value as a digit. Only values
// outside the format's normal range (extended denormals) can leave 0 to 9;
// their text is unspecified, but must not be undefined behaviour.
int take_digit(Extended l) {
  if (l >= 0 && l < 10)
    return static_cast<int>(l);
  return l >= 10 ? 9 : 0;
}

// The digit generator: produces the integer part of l (0 <= l < 10) as a
// digit, then sets l = (l - digit) * 10 rounded to the extended format.
//
// It runs on the exact integer form of l, m * 2^q with a 64-bit m, instead of
// on the x87: taking the integer part there needs two control-word switches
// per digit and the whole step is one long latency chain. The subtraction is
// exact in either form, and the product by ten is rounded here exactly as the
// extended format rounds it (to 64 significant bits, nearest-even), so the
// digits are bit for bit those of the plain extended-precision loop.
class Digits {
public:
  explicit Digits(Extended l) {
    unsigned char bytes[sizeof(Extended)];
    std::memcpy(bytes, &l, sizeof bytes);
    std::memcpy(&m_, bytes, sizeof m_);
    const int biased = (bytes[8] | bytes[9] << 8) & 0x7FFF;
    // Denormals (and zero) have the exponent of the smallest normal value.
    q_ = (biased == 0 ? 1 : biased) - 16383 - 63;
  }

  char next() {
    const int fraction_bits = -q_; // at least 60, since l < 10
    unsigned digit = 0;
    std::uint64_t fraction = m_;
    if (fraction_bits < 64) {
      digit = static_cast<unsigned>(m_ >> fraction_bits);
      fraction = m_ & ((std::uint64_t(1) << fraction_bits) - 1);
    }
    unsigned __int128 product = static_cast<unsigned __int128>(fraction) * 10;
    const std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
    if (high != 0) {
      // More than 64 significant bits (at most 68): round to nearest-even.
      const int shift = 64 - __builtin_clzll(high);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
      const unsigned __int128 rest = product & ((half << 1) - 1);
      product >>= shift;
      if (rest > half || (rest == half && (product & 1)))
        ++product;
      q_ += shift;
      if (product >> 64) {
        product >>= 1;
        ++q_;
      }
    }
    m_ = static_cast<std::uint64_t>(product);
    return static_cast<char>('0' + digit);
  }

  char *write(std::int64_t count, char *p) {
    for (std::int64_t i = 0; i < count; ++i)
      *p++ = next();
    return p;
  }

private:
  std::uint64_t m_;
  int q_;
};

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

  // Normalise: l in [1, 10) with s = l * 10^f, except fixed notation below 10.
  Extended l = s;
  std::int64_t f = 0;
  if (s >= 10) {
    f = Scales::get().at_most(s);
    l = s / Scales::get().scale[f];
  } else if (mode != Fmt::FIXED && s != 0 && s < 1) {
    const std::int64_t k = Scales::get().lifting(s);
    f = -k;
    l = s * Scales::get().scale[k];
  }

  // Plan: e digits to produce, n leading zeros, the point after j digits.
  const std::int64_t precision = fmt.precision;
  std::int64_t e, j, n = 0;
  bool exponent_form = false;
  if (mode == Fmt::FIXED) {
    j = f + 1;
    e = precision + j;
  } else if (mode == Fmt::SCIENTIFIC) {
    e = precision + 1;
    j = 1;
    exponent_form = true;
  } else {
    e = precision == 0 ? 1 : precision;
    if (f < -4 || f >= e) {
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

  // Half a unit of the last digit; the digits below are truncated.
  // From 1 up, an addend below 10^-27 is under half a unit of l's last bit
  // and leaves l unchanged, so the power need not be computed.
  const Extended rounded = l >= 1 && e >= exact_powers ? l : l + 5 / power_of_ten(e);
  if (rounded < 10) {
    l = rounded;
  } else {
    l = rounded / 10;
    if (mode == Fmt::FIXED) {
      ++e;
      ++j;
    } else if (exponent_form) {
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
  // h characters: the leading zeros, then the digits; the point after the
  // first j of them when it falls inside.
  const bool inner_point = j < h;
  if (l >= 0 && l < 10) {
    Digits digits(l);
    // Leading zeros come only with j = 1: the point follows the first one.
    if (n > 0) {
      std::memset(p, '0', static_cast<std::size_t>(n));
      p += n;
      if (inner_point) {
        std::memmove(begin + j + 1, begin + j, static_cast<std::size_t>(n - j));
        begin[j] = '.';
        ++p;
      }
      p = digits.write(e, p);
    } else if (inner_point) {
      p = digits.write(j, p);
      *p++ = '.';
      p = digits.write(e - j, p);
    } else {
      p = digits.write(e, p);
    }
  } else {
    // Only extended denormals get here, whose normalising multiplier
    // overflowed; their text is unspecified.
    for (std::int64_t i = 0; i < h; ++i) {
      if (inner_point && i == j)
        *p++ = '.';
      if (i < n) {
        *p++ = '0';
      } else {
        const int digit = take_digit(l);
        *p++ = static_cast<char>('0' + digit);
        l = (l - digit) * 10;
      }
    }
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
