/*
 * Turns a printf-like conversion specification into Fmt fields, and copies those fields onto a
 * standard output stream. parse reads an optional '%', then flags, width, an optional precision
 * and exactly one conversion letter, which must end the text. It builds on the fields already set,
 * so the constructor resets them first. apply rebuilds the stream's whole flag set from the
 * fields.
 */
#include "core/fmt.h"

#include "core/except.h"

#include <ostream>

namespace Kvt {

// Flags only ever switch fields on. Width is always rewritten, but precision only when a '.' is
// present. Example: "%-08.3f" gives LEFT alignment, a fill back at ' ', width 8, precision 3 and
// FIXED.
void Fmt::parse(const char *spec) {
  const char *p = spec;
  if (*p == '%')
    ++p;

  for (;; ++p) {
    if (*p == '#') {
      showbase = true;
      showpoint = true;
    } else if (*p == '0') {
      fill = '0';
    } else if (*p == '-') {
      align = LEFT;
    } else if (*p == '+') {
      showpos = true;
    } else {
      break;
    }
  }
  // "-" wins over "0" whatever their order.
  if (align == LEFT)
    fill = ' ';

  width = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    width = width * 10 + (*p - '0');

  // A bare '.', as in "%.f", gives precision 0.
  if (*p == '.') {
    ++p;
    precision = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
      precision = precision * 10 + (*p - '0');
  }

  // Every letter except 'c' and 's' makes the type NUMERIC.
  type = NUMERIC;
  switch (*p) {
  case 'd':
  case 'u':
    base = 10;
    break;
  case 'i':
    base = 0;
    break;
  case 'x':
    base = 16;
    break;
  case 'X':
    base = 16;
    uppercase = true;
    break;
  case 'o':
    base = 8;
    break;
  case 'b':
    base = 2;
    break;
  case 'e':
    float_mode = SCIENTIFIC;
    break;
  case 'E':
    float_mode = SCIENTIFIC;
    uppercase = true;
    break;
  case 'f':
    float_mode = FIXED;
    break;
  case 'F':
    float_mode = FIXED;
    uppercase = true;
    break;
  case 'g':
    float_mode = AUTO;
    break;
  case 'G':
    float_mode = AUTO;
    uppercase = true;
    break;
  case 'p':
    base = 16;
    showbase = true;
    break;
  case 'P':
    base = 16;
    showbase = true;
    uppercase = true;
    break;
  case 'c':
    type = CHARACTER;
    break;
  case 's':
    type = STRING;
    break;
  // The end of the text in the letter's place also lands here. The message is the whole
  // specification.
  default:
    throw format_error(spec);
  }
  // p still points at the letter, so anything after it, as in "%dx", is refused.
  if (p[1] != 0)
    throw format_error(spec);
}

void Fmt::apply(std::ostream &out) const {
  // The flags start empty, so flags already on the stream are replaced, not added to.
  std::ios_base::fmtflags flags{};
  if (uppercase)
    flags |= std::ios_base::uppercase;
  if (showpos)
    flags |= std::ios_base::showpos;
  if (showpoint)
    flags |= std::ios_base::showpoint;
  if (showbase)
    flags |= std::ios_base::showbase;
  // Zero fill uses internal adjustment, which puts the padding between the sign or base and the
  // digits. The alignment is then ignored.
  if (fill == '0')
    flags |= std::ios_base::internal;
  else
    flags |= align == LEFT ? std::ios_base::left : std::ios_base::right;
  if (float_mode == SCIENTIFIC)
    flags |= std::ios_base::scientific;
  else if (float_mode == FIXED)
    flags |= std::ios_base::fixed;
  // Bases 2 and 0 fall back to decimal, since streams have no other radix.
  if (base == 16)
    flags |= std::ios_base::hex;
  else if (base == 8)
    flags |= std::ios_base::oct;
  else
    flags |= std::ios_base::dec;
  out.flags(flags);
  out.fill(static_cast<char>(fill & 0xFF));
  out.width(width);
  out.precision(precision);
}

} // namespace Kvt
