#ifndef KVT_CORE_FMT_H
#define KVT_CORE_FMT_H

#include <iosfwd>

namespace Kvt {

// A conversion specification: how one value becomes text (or is read from
// text). Made from a printf-like text such as "%#x"; the letter of a
// conversion only sets fields, the value's type picks the writer.
struct Fmt {
  enum FloatMode { FIXED = 0, AUTO = 1, SCIENTIFIC = 2 };
  enum Align { LEFT = 0, RIGHT = 1 };
  enum Type { NUMERIC = 0, CHARACTER = 1, STRING = 2 };

  unsigned width;
  unsigned precision;
  bool showpos;
  char16_t fill;         // only the low byte is ever written; '0' also selects zero filling
  unsigned base;         // 2 to 16; 0 detects the radix from a prefix on input
  bool showbase;
  FloatMode float_mode;
  bool showpoint;
  Align align;
  bool uppercase;
  Type type;

  Fmt() { reset(); }
  // Throws Kvt::format_error for a malformed specification.
  Fmt(const char *spec) {
    reset();
    parse(spec);
  }

  void reset() {
    width = 0;
    precision = 6;
    showpos = false;
    fill = ' ';
    base = 10;
    showbase = false;
    float_mode = AUTO;
    showpoint = false;
    align = RIGHT;
    uppercase = false;
    type = STRING;
  }

  // Reads one conversion specification, with or without its leading '%'.
  void parse(const char *spec);

  // Copies these conversion settings onto a standard output stream, for values that
  // are written through their stream output operator.
  void apply(std::ostream &out) const;
};

} // namespace Kvt

#endif
