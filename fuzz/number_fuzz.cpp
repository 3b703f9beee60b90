// Number text against glibc as the oracle. The first byte picks the
// direction:
// - even: the rest is text. When our reader takes it as a float, double or
//   long double, the value must be bit for bit what strtof, strtod or
//   strtold give for it.
// - odd: the next eight bytes are a double, one byte picks the conversion
//   and one the precision. The text must be printf's, except at an exact
//   half, where ours rounds away from zero and printf to even.

#include "core/except.h"
#include "core/fmt.h"
#include "core/lexicalconverter.h"

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename T>
bool read(const std::string &text, T &v) {
  try {
    v = Kvt::lexical_cast<T>(text);
    return true;
  } catch (const Kvt::lexical_error &) {
    return false;
  }
}

template <typename T>
void check_same(T ours, T theirs) {
  // The value bytes only: a long double has padding after its ten.
  const std::size_t size = sizeof(T) > 10 ? 10 : sizeof(T);
  if (std::memcmp(&ours, &theirs, size) != 0)
    std::abort();
}

void check_read(const std::string &text) {
  double d;
  if (!read(text, d))
    return;
  // A text without a mantissa digit ('.', '-.', 'e5') is zero to us and no
  // number to the C library.
  const std::size_t mantissa_end = text.find_first_of("eE");
  if (text.find_first_of("0123456789") >= mantissa_end) {
    if (d != 0)
      std::abort();
    return;
  }
  check_same(d, std::strtod(text.c_str(), nullptr));
  float f;
  if (!read(text, f))
    std::abort();
  check_same(f, std::strtof(text.c_str(), nullptr));
  long double l;
  if (!read(text, l))
    std::abort();
  check_same(l, std::strtold(text.c_str(), nullptr));
}

std::string c_format(const char *format, int precision, double v, int rounding = FE_TONEAREST) {
  std::fesetround(rounding);
  std::string s(2048, '\0');
  int n = std::snprintf(&s[0], s.size(), format, precision, v);
  std::fesetround(FE_TONEAREST);
  s.resize(std::size_t(n));
  return s;
}

// Whether the exact digits after the last one written are a five and zeros.
bool exact_half(double v, char type, int precision) {
  std::string digits;
  std::size_t keep;
  if (type == 'f') {
    const std::string exact = c_format("%.*f", 1100, std::fabs(v));
    const std::size_t point = exact.find('.');
    digits = exact.substr(0, point) + exact.substr(point + 1);
    keep = point + std::size_t(precision);
  } else {
    const std::string exact = c_format("%.*e", 1100, std::fabs(v));
    digits = exact.substr(0, exact.find('e'));
    digits.erase(1, 1);
    keep = type == 'e' ? std::size_t(precision) + 1 : std::size_t(precision ? precision : 1);
  }
  return keep < digits.size() && digits[keep] == '5' && digits.find_first_not_of('0', keep + 1) == std::string::npos;
}

void check_write(double v, std::uint8_t kind, std::uint8_t precision_byte) {
  static const char types[] = {'f', 'e', 'g'};
  const char type = types[kind % 3];
  const bool upper = kind & 4;
  const int precision = precision_byte % 48;
  // Fixed notation of huge values only makes long texts of exact digits.
  if (type == 'f' && std::fabs(v) > 1e80)
    return;
  // glibc writes a sign for a negative NaN and a negative zero; ours never
  // has one there.
  if (std::isnan(v) || v == 0)
    v = std::fabs(v);
  const char spec[] = {'%', '.', '*', upper ? char(type - 32) : type, 0};
  const std::string ours_spec = "%." + std::to_string(precision) + spec[3];
  const std::string ours = Kvt::lexical_cast<std::string>(v, Kvt::Fmt(ours_spec.c_str()));
  std::string theirs = c_format(spec, precision, v);
  if (type == 'g' && std::fabs(v) < 1e-4 && std::fabs(v) > 0) {
    // The automatic form is chosen by the exponent before rounding, so a
    // value that rounds up to 1e-04 keeps the exponent, as the scientific
    // form with trailing zeros removed.
    const char e_spec[] = {'%', '.', '*', upper ? 'E' : 'e', 0};
    theirs = c_format(e_spec, precision ? precision - 1 : 0, v);
    const std::size_t e = theirs.find(upper ? 'E' : 'e');
    std::string mantissa = theirs.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
      mantissa.erase(mantissa.find_last_not_of('0') + 1);
      if (mantissa.back() == '.')
        mantissa.pop_back();
    }
    theirs = mantissa + theirs.substr(e);
  }
  if (ours == theirs)
    return;
  if (std::isfinite(v) && exact_half(v, type, precision) &&
      ours == c_format(spec, precision, v, std::signbit(v) ? FE_DOWNWARD : FE_UPWARD))
    return;
  std::fprintf(stderr, "%a %s%d: ours %s, glibc %s\n", v, spec, precision, ours.c_str(), theirs.c_str());
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0 || size > 4096)
    return 0;
  if (!(data[0] & 1)) {
    check_read(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    return 0;
  }
  if (size < 11)
    return 0;
  double v;
  std::memcpy(&v, data + 1, sizeof v);
  check_write(v, data[9], data[10]);
  return 0;
}
