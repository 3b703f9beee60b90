// Arbitrary bytes as a format string (with arguments of many types), or as
// a conversion specification applied to every writer. Only the library's own
// format and conversion errors may come out; every produced text must reach
// the requested width.

#include "core/except.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

namespace {

// Widths and precisions are honoured however large they are; keep them to a
// size that the fuzzer's memory limit allows.
bool has_huge_number(const std::string &text) {
  // Counts consecutive decimal digits: a run of five or more, such as "%10000d", rejects the text,
  // so each width or precision is at most 9999.
  std::size_t digits = 0;
  for (char c : text) {
    digits = c >= '0' && c <= '9' ? digits + 1 : 0;
    if (digits > 4)
      return true;
  }
  return false;
}

struct Streamed {
  double value;
};

std::ostream &operator<<(std::ostream &out, const Streamed &s) { return out << s.value; }

// The selector's low four bits pick one of 16 argument types, and its high four bits pick a
// special value modulo 12; 0xC1 gives case 1 with specials[12 % 12], i.e. 0.0 as a double.
void feed(Kvt::Formatter &f, std::uint8_t selector) {
  static const long double specials[] = {0.0L,
                                         -0.0L,
                                         1.5L,
                                         -1234.5678L,
                                         1e300L,
                                         1e-300L,
                                         std::numeric_limits<long double>::max(),
                                         std::numeric_limits<long double>::denorm_min(),
                                         std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN(),
                                         999999.5L,
                                         0.0999996L};
  const long double special = specials[(selector >> 4) % (sizeof specials / sizeof specials[0])];
  switch (selector & 15) {
  case 0:
    f(static_cast<int>(selector) * -12345);
    break;
  case 1:
    f(static_cast<double>(special));
    break;
  case 2:
    f(std::string("text"));
    break;
  case 3:
    f(static_cast<char>(selector));
    break;
  case 4:
    f((selector & 16) != 0);
    break;
  case 5:
    // With selector at most 255, the sum stays within range and still lies close to the minimum.
    f(std::numeric_limits<long long>::min() + selector);
    break;
  case 6:
    f(static_cast<const void *>(&f));
    break;
  case 7:
    f(static_cast<float>(special));
    break;
  case 8:
    f(special);
    break;
  case 9:
    f("literal");
    break;
  case 10:
    // Subtracting at most 255 from the maximum never wraps.
    f(std::numeric_limits<unsigned long long>::max() - selector);
    break;
  case 11:
    // The product is at most 255 * 257 = 65535, so it fits an unsigned short.
    f(static_cast<unsigned short>(selector * 257));
    break;
  case 12:
    f(static_cast<signed char>(selector));
    break;
  case 13:
    f(Streamed{static_cast<double>(special)});
    break;
  case 14:
    f(static_cast<long>(selector) << 40);
    break;
  default:
    // Repeats the byte in all four bytes: 0xAB gives 0xABABABAB.
    f(static_cast<unsigned>(selector) * 0x01010101u);
    break;
  }
}

void check_width(const Kvt::LexicalConverter &c) {
  // Applies only when the converter reports that it padded; a text that is still shorter than the
  // width aborts.
  if (c.is_filled() && c.get().size() < c.get_fmt().width)
    std::abort();
}

template <typename T>
void write_one(const Kvt::Fmt &fmt, const T &value) {
  Kvt::LexicalConverter c(fmt);
  // A lexical_error from the writer is an accepted result and skips the width check; any other
  // exception escapes to the fuzzer.
  try {
    c << value;
  } catch (const Kvt::lexical_error &) {
    return;
  }
  check_width(c);
}

// Each integer type appears at an extreme value. The floating values include a double subnormal
// (1e-310), infinity, a negative NaN and the long double extremes. Pointers appear as null and
// non-null, and Streamed has only operator<<.
void write_all(const Kvt::Fmt &fmt) {
  write_one(fmt, 'x');
  write_one(fmt, static_cast<signed char>(-128));
  write_one(fmt, static_cast<unsigned char>(255));
  write_one(fmt, static_cast<short>(-32768));
  write_one(fmt, static_cast<unsigned short>(65535));
  write_one(fmt, std::numeric_limits<int>::min());
  write_one(fmt, 0);
  write_one(fmt, std::numeric_limits<unsigned>::max());
  write_one(fmt, std::numeric_limits<long>::min());
  write_one(fmt, std::numeric_limits<unsigned long>::max());
  write_one(fmt, std::numeric_limits<long long>::min());
  write_one(fmt, 0ULL);
  write_one(fmt, true);
  write_one(fmt, false);
  write_one(fmt, 0.1f);
  write_one(fmt, -2.5);
  write_one(fmt, 1e-310);
  write_one(fmt, std::numeric_limits<double>::max());
  write_one(fmt, std::numeric_limits<double>::infinity());
  write_one(fmt, -std::numeric_limits<double>::quiet_NaN());
  write_one(fmt, std::numeric_limits<long double>::max());
  write_one(fmt, std::numeric_limits<long double>::min());
  write_one(fmt, std::numeric_limits<long double>::denorm_min());
  write_one(fmt, std::string("string"));
  write_one(fmt, "chars");
  write_one(fmt, static_cast<const void *>(nullptr));
  write_one(fmt, static_cast<const void *>(&fmt));
  write_one(fmt, Streamed{3.25});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte's low bit chooses between the two modes; it is removed from the payload.
  const std::uint8_t mode = data[0];
  ++data;
  --size;

  if (mode & 1) {
    // A format string, then the argument selectors after its first NUL.
    const std::uint8_t *end = static_cast<const std::uint8_t *>(std::memchr(data, 0, size));
    // Without a NUL, the whole payload is the format and there are no selectors.
    const std::size_t length = end ? static_cast<std::size_t>(end - data) : size;
    const std::string format(reinterpret_cast<const char *>(data), length);
    if (has_huge_number(format))
      return 0;
    // With no NUL, selectors points at the end, so count is 0.
    const std::uint8_t *selectors = end ? end + 1 : data + size;
    const std::size_t count = static_cast<std::size_t>(data + size - selectors);
    try {
      Kvt::Formatter f(format);
      // At most 16 arguments are fed, whatever the input length.
      for (std::size_t i = 0; i < count && i < 16; ++i)
        feed(f, selectors[i]);
      // A copied Formatter must give the same text as the one it was copied from.
      Kvt::Formatter copy(f);
      if (copy.str() != f.str())
        std::abort();
    } catch (const Kvt::format_error &) {
    } catch (const Kvt::lexical_error &) {
    }
    return 0;
  }

  // A specification, optionally followed by raw field values.
  const std::uint8_t *end = static_cast<const std::uint8_t *>(std::memchr(data, 0, size));
  const std::string spec(reinterpret_cast<const char *>(data), end ? static_cast<std::size_t>(end - data) : size);
  if (has_huge_number(spec))
    return 0;
  Kvt::Fmt fmt;
  try {
    fmt.parse(spec.c_str());
  } catch (const Kvt::format_error &e) {
    // A parse failure's message must be exactly the specification text.
    if (spec != e.what())
      std::abort();
    return 0;
  }
  write_all(fmt);
  // The NUL and the four bytes after it, end[1] to end[4], must all lie within the input.
  if (end && static_cast<std::size_t>(data + size - end) >= 5) {
    // Fields that no specification text can set: any radix, fill byte and
    // type, a small width.
    fmt.base = end[1];
    // Two bytes give the fill as a little-endian char16_t.
    fmt.fill = static_cast<char16_t>(end[2] | end[3] << 8);
    fmt.type = static_cast<Kvt::Fmt::Type>(end[4] % 3);
    // end[4] sets both fields: 200 gives type 200 % 3 = 2 and width 66, and the width never
    // exceeds 85.
    fmt.width = end[4] / 3u;
    write_all(fmt);
  }
  return 0;
}
