#include "core/lexicalconverter.h"

#include "core/except.h"

#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Kvt {

namespace {

const char lower_digits[] = "0123456789abcdef";
const char upper_digits[] = "0123456789ABCDEF";

// Pairs of decimal digits, so that the common decimal case needs one
// division per two digits.
const char digit_pairs[] = "00010203040506070809"
                           "10111213141516171819"
                           "20212223242526272829"
                           "30313233343536373839"
                           "40414243444546474849"
                           "50515253545556575859"
                           "60616263646566676869"
                           "70717273747576777879"
                           "80818283848586878889"
                           "90919293949596979899";

// The radix an integer is written in. Base 0 (detection on input) writes
// decimal; 1 and anything above 16 are not valid radixes, and writing them
// in decimal keeps the writers from looping forever or reading past the
// digit table.
unsigned output_radix(unsigned base) { return base >= 2 && base <= 16 ? base : 10; }

template <typename U>
char *write_digits(U magnitude, unsigned radix, const char *digits, char *p) {
  switch (radix) {
  case 10:
    while (magnitude >= 100) {
      unsigned pair = static_cast<unsigned>(magnitude % 100) * 2;
      magnitude /= 100;
      *--p = digit_pairs[pair + 1];
      *--p = digit_pairs[pair];
    }
    if (magnitude >= 10) {
      unsigned pair = static_cast<unsigned>(magnitude) * 2;
      *--p = digit_pairs[pair + 1];
      *--p = digit_pairs[pair];
    } else {
      *--p = static_cast<char>('0' + magnitude);
    }
    return p;
  case 16:
    do {
      *--p = digits[magnitude & 15];
      magnitude >>= 4;
    } while (magnitude != 0);
    return p;
  case 8:
    do {
      *--p = digits[magnitude & 7];
      magnitude >>= 3;
    } while (magnitude != 0);
    return p;
  case 2:
    do {
      *--p = static_cast<char>('0' + (magnitude & 1));
      magnitude >>= 1;
    } while (magnitude != 0);
    return p;
  default:
    do {
      *--p = digits[magnitude % radix];
      magnitude /= radix;
    } while (magnitude != 0);
    return p;
  }
}

// The integer text of any width, written backwards so that it ends at end.
// The buffer in front of end must hold the longest text of the type (binary
// digits, prefix and sign) or, with zero fill, the width.
template <typename T>
char *write_integer(T value, const Fmt &fmt, char *end) {
  using U = std::make_unsigned_t<T>;
  char *p = end;
  if (fmt.type == Fmt::CHARACTER) {
    *--p = static_cast<char>(value);
    return p;
  }
  const unsigned radix = output_radix(fmt.base);
  bool negative = false;
  U magnitude = static_cast<U>(value);
  if constexpr (std::is_signed_v<T>) {
    if (value < 0) {
      negative = true;
      // In the unsigned type, so that the most negative value prints too.
      magnitude = static_cast<U>(U(0) - magnitude);
    }
  }
  p = write_digits(magnitude, radix, fmt.uppercase ? upper_digits : lower_digits, p);

  const char sign = negative ? '-' : fmt.showpos ? '+' : 0;
  const char *prefix = "";
  std::size_t prefix_length = 0;
  if (fmt.showbase && value != 0) {
    if (radix == 2) {
      prefix = fmt.uppercase ? "0B" : "0b";
      prefix_length = 2;
    } else if (radix == 16) {
      prefix = fmt.uppercase ? "0X" : "0x";
      prefix_length = 2;
    } else if (radix != 10) {
      prefix = "0";
      prefix_length = 1;
    }
  }
  if (fmt.fill == u'0') {
    std::size_t length = (sign ? 1 : 0) + prefix_length + static_cast<std::size_t>(end - p);
    if (length < fmt.width) {
      std::size_t zeros = fmt.width - length;
      p -= zeros;
      std::memset(p, '0', zeros);
    }
  }
  p -= prefix_length;
  std::memcpy(p, prefix, prefix_length);
  if (sign)
    *--p = sign;
  return p;
}

template <typename T>
void write_integer(LexicalConverter &c, T value) {
  // Binary digits, a two-character prefix and a sign.
  constexpr std::size_t longest = sizeof(T) * CHAR_BIT + 3;
  constexpr std::size_t stack_size = 128;
  static_assert(longest <= stack_size, "integer text fits the scratch buffer");
  const Fmt &fmt = c.get_fmt();
  if (fmt.fill == u'0' && fmt.width > stack_size) {
    std::unique_ptr<char[]> buffer(new char[fmt.width]);
    char *end = buffer.get() + fmt.width;
    char *begin = write_integer(value, fmt, end);
    c.set_result(begin, static_cast<std::size_t>(end - begin));
  } else {
    char buffer[stack_size];
    char *end = buffer + stack_size;
    char *begin = write_integer(value, fmt, end);
    c.set_result(begin, static_cast<std::size_t>(end - begin));
  }
}

void write_text(LexicalConverter &c, const char *text, std::size_t length) {
  if (c.get_fmt().type == Fmt::NUMERIC)
    throw format_mismatch("string conversion with numeric format");
  c.set_result(text, length);
}

} // namespace

const std::string &LexicalConverter::get() const {
  if (!filled_)
    throw lexical_error("conversion not performed");
  return text_;
}

void LexicalConverter::set_result(const std::string &text) { set_result(text.data(), text.size()); }

void LexicalConverter::set_result(const char *text, std::size_t length) {
  filled_ = true;
  if (length >= fmt_.width) {
    text_.assign(text, length);
    return;
  }
  // Built apart from text_, because text may point into it.
  const std::size_t padding = fmt_.width - length;
  const char fill = static_cast<char>(fmt_.fill & 0xFF);
  std::string padded;
  padded.reserve(fmt_.width);
  if (fmt_.align == Fmt::LEFT) {
    padded.append(text, length);
    padded.append(padding, fill);
  } else {
    padded.append(padding, fill);
    padded.append(text, length);
  }
  text_.swap(padded);
}

char *LexicalConverter::format_integer(int value, const Fmt &fmt, char *end) { return write_integer(value, fmt, end); }

void operator<<(LexicalConverter &c, char v) {
  if (c.get_fmt().type == Fmt::NUMERIC)
    write_integer(c, static_cast<signed char>(v));
  else
    c.set_result(&v, 1);
}

void operator<<(LexicalConverter &c, signed char v) { write_integer(c, v); }
void operator<<(LexicalConverter &c, unsigned char v) { write_integer(c, v); }
void operator<<(LexicalConverter &c, short v) { write_integer(c, v); }
void operator<<(LexicalConverter &c, unsigned short v) { write_integer(c, v); }
void operator<<(LexicalConverter &c, int v) { write_integer(c, v); }
void operator<<(LexicalConverter &c, unsigned int v) { write_integer(c, v); }
// long and unsigned long are as wide as this platform makes them.
void operator<<(LexicalConverter &c, long v) { write_integer(c, v); }
void operator<<(LexicalConverter &c, unsigned long v) { write_integer(c, v); }
void operator<<(LexicalConverter &c, long long v) { write_integer(c, v); }
void operator<<(LexicalConverter &c, unsigned long long v) { write_integer(c, v); }

void operator<<(LexicalConverter &c, bool v) {
  if (c.get_fmt().type == Fmt::STRING) {
    if (v)
      c.set_result("true", 4);
    else
      c.set_result("false", 5);
  } else {
    c.set_result(v ? "1" : "0", 1);
  }
}

void operator<<(LexicalConverter &c, const std::string &v) { write_text(c, v.data(), v.size()); }

void operator<<(LexicalConverter &c, const char *v) {
  // A null pointer is no text; refused the way the standard string refuses it.
  if (v == nullptr)
    throw std::logic_error("basic_string: construction from null is not valid");
  write_text(c, v, std::strlen(v));
}

void operator<<(LexicalConverter &c, const void *v) { write_integer(c, reinterpret_cast<std::uintptr_t>(v)); }

} // namespace Kvt
