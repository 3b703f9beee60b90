// Arbitrary text read as every type under several specifications. A reader
// either gives a value or throws Kvt::lexical_error; anything else (another
// exception, a crash, a hang, undefined behaviour) is a fault. Values that
// are read must also survive a trip through the writers, and a failed read
// must leave its target alone.

#include "core/except.h"
#include "core/fmt.h"
#include "core/lexicalconverter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

template <typename T>
void read_integer(const std::string &text, const Kvt::Fmt &fmt) {
  T v = static_cast<T>(7);
  try {
    Kvt::LexicalConverter(text, fmt) >> v;
  } catch (const Kvt::lexical_error &) {
    if (v != static_cast<T>(7))
      std::abort();
    return;
  }
  const Kvt::Fmt decimal("%d");
  if (Kvt::lexical_cast<T>(Kvt::lexical_cast<std::string>(v, decimal), decimal) != v)
    std::abort();
}

template <typename T>
void read_float(const std::string &text, const Kvt::Fmt &fmt) {
  T v = 7;
  try {
    Kvt::LexicalConverter(text, fmt) >> v;
  } catch (const Kvt::lexical_error &) {
    if (v != 7)
      std::abort();
    return;
  }
  // The reader never makes a NaN, and a finite value's text reads again
  // (extended-precision subnormals have no specified text).
  if (std::isnan(v))
    std::abort();
  if (v == 0 || std::isnormal(static_cast<long double>(v)))
    Kvt::lexical_cast<T>(Kvt::lexical_cast<std::string>(v, Kvt::Fmt("%.25g")));
}

void read_others(const std::string &text, const Kvt::Fmt &fmt) {
  std::string s = "unchanged";
  try {
    Kvt::LexicalConverter(text, fmt) >> s;
    if (fmt.type == Kvt::Fmt::NUMERIC || s != text)
      std::abort();
  } catch (const Kvt::format_mismatch &) {
    if (fmt.type != Kvt::Fmt::NUMERIC || s != "unchanged")
      std::abort();
  }
  for (bool initial : {false, true}) {
    bool b = initial;
    try {
      Kvt::LexicalConverter(text, fmt) >> b;
    } catch (const Kvt::lexical_error &) {
      if (b != initial)
        std::abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  for (const char *spec : {"", "%d", "%x", "%i", "%c", "%o", "%b"}) {
    const Kvt::Fmt fmt = *spec ? Kvt::Fmt(spec) : Kvt::Fmt();
    read_others(text, fmt);
    read_integer<char>(text, fmt);
    read_integer<signed char>(text, fmt);
    read_integer<unsigned char>(text, fmt);
    read_integer<short>(text, fmt);
    read_integer<unsigned short>(text, fmt);
    read_integer<int>(text, fmt);
    read_integer<unsigned int>(text, fmt);
    read_integer<long>(text, fmt);
    read_integer<unsigned long>(text, fmt);
    read_integer<long long>(text, fmt);
    read_integer<unsigned long long>(text, fmt);
    read_float<float>(text, fmt);
    read_float<double>(text, fmt);
    read_float<long double>(text, fmt);
  }
  return 0;
}
