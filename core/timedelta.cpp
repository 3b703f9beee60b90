/*
 * Formats a TimeDelta for LexicalConverter. Spans under a millisecond print in µs and spans under
 * a second in ms with three decimals. Longer spans print as days-hours:minutes:seconds, leaving
 * out leading zero fields and adding an s suffix only below a minute.
 */
#include "core/timedelta.h"

#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <cstdint>

namespace Kvt {
namespace Time {

namespace {

std::string text_form(const TimeDelta &d) {
  const std::int64_t t = d.raw();
  if (t == 0)
    return "0";
  std::string text = t < 0 ? "-" : "";
  // The magnitude as unsigned: negating the most negative count would overflow.
  std::uint64_t m = t < 0 ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
  const std::uint64_t MS = msec.raw(), S = sec.raw(), MIN = min.raw(), H = hour.raw(), D = day.raw();

  if (m < MS)
    return text + format("%d\u00b5s", static_cast<long long>(m));
  if (m < S) {
    text += format("%d", static_cast<long long>(m / MS));
    if (m % MS)
      text += format(".%03d", static_cast<long long>(m % MS));
    return text + "ms";
  }

  const std::uint64_t magnitude = m;
  bool leading = true;
  if (m >= D) {
    text += format("%d", static_cast<long long>(m / D));
    m %= D;
    leading = false;
  }
  const struct {
    std::uint64_t unit;
    char separator;
  } pieces[] = {{H, '-'}, {MIN, ':'}, {S, ':'}};
  for (const auto &p : pieces) {
    if (leading) {
      if (m < p.unit)
        continue;
      text += format("%d", static_cast<long long>(m / p.unit));
      leading = false;
    } else {
      text += format("%c%02d", p.separator, static_cast<long long>(m / p.unit));
    }
    m %= p.unit;
  }
  // A leftover below a second shows three digits when it is whole milliseconds and six otherwise,
  // so 1000001 µs gives "1.000001s".
  if (m) {
    if (m % MS == 0)
      text += format(".%03d", static_cast<long long>(m / MS));
    else
      text += format(".%06d", static_cast<long long>(m));
  }
  if (magnitude < MIN)
    text += "s";
  return text;
}

} // namespace

void operator<<(LexicalConverter &conv, const TimeDelta &d) {
  conv.set_result(text_form(d));
}

} // namespace Time
} // namespace Kvt
