#ifndef KVT_CORE_LEXICALCONVERTER_H
#define KVT_CORE_LEXICALCONVERTER_H

#include "core/fmt.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace Kvt {

// Converts one value to text under a Fmt, or reads one value from a text.
// Digits are produced by our own algorithms, never by printf, scanf or the
// locale, so the text is the same everywhere.
class LexicalConverter {
public:
  // A converter to write into.
  explicit LexicalConverter(const Fmt &fmt = Fmt()) : fmt_(fmt) {}
  // A converter to read from.
  explicit LexicalConverter(const std::string &text, const Fmt &fmt = Fmt())
      : fmt_(fmt), filled_(true), text_(text) {}
  // A text literal is a text to read, not a specification.
  explicit LexicalConverter(const char *text, const Fmt &fmt = Fmt())
      : fmt_(fmt), filled_(true), text_(text) {}

  const Fmt &get_fmt() const { return fmt_; }
  bool is_filled() const { return filled_; }

  // The text; throws Kvt::lexical_error "conversion not performed" when
  // nothing was written.
  const std::string &get() const;

  // Stores a writer's output, padded to the width of the Fmt with its fill
  // character on the side that its alignment says.
  void set_result(const std::string &text);
  void set_result(const char *text, std::size_t length);

  // Writes a 32-bit signed integer backwards so that it ends at end; returns
  // the position of its first character. The buffer must hold 35 characters
  // or the width of fmt, whichever is larger.
  static char *format_integer(int value, const Fmt &fmt, char *end);

private:
  Fmt fmt_;
  bool filled_ = false;
  std::string text_;
};

// Writers. Which writer runs depends on the value's type; the type field of
// the Fmt chooses between numeric, character and string text.
void operator<<(LexicalConverter &c, char v);
void operator<<(LexicalConverter &c, signed char v);
void operator<<(LexicalConverter &c, unsigned char v);
void operator<<(LexicalConverter &c, short v);
void operator<<(LexicalConverter &c, unsigned short v);
void operator<<(LexicalConverter &c, int v);
void operator<<(LexicalConverter &c, unsigned int v);
void operator<<(LexicalConverter &c, long v);
void operator<<(LexicalConverter &c, unsigned long v);
void operator<<(LexicalConverter &c, long long v);
void operator<<(LexicalConverter &c, unsigned long long v);
void operator<<(LexicalConverter &c, bool v);
void operator<<(LexicalConverter &c, float v);
void operator<<(LexicalConverter &c, double v);
void operator<<(LexicalConverter &c, long double v);
void operator<<(LexicalConverter &c, const std::string &v);
void operator<<(LexicalConverter &c, const char *v);
// A mutable text is a text too, not a pointer for the stream writer.
inline void operator<<(LexicalConverter &c, char *v) { c << static_cast<const char *>(v); }
void operator<<(LexicalConverter &c, const void *v);

namespace Detail {
template <typename T, typename = void>
struct HasStreamOutput : std::false_type {};
template <typename T>
struct HasStreamOutput<T, std::void_t<decltype(std::declval<std::ostream &>() << std::declval<const T &>())>>
    : std::true_type {};
} // namespace Detail

// Any other type is written through its standard stream output operator, or
// not at all when it has none (get then fails with "conversion not performed").
template <typename T>
void operator<<(LexicalConverter &c, const T &v) {
  if constexpr (Detail::HasStreamOutput<T>::value) {
    std::ostringstream out;
    c.get_fmt().apply(out);
    out << v;
    c.set_result(out.str());
  }
}

// Readers. The target is assigned only on success; failures throw
// Kvt::lexical_error naming the text and the target.
void operator>>(const LexicalConverter &c, std::string &v);
void operator>>(const LexicalConverter &c, bool &v);
void operator>>(const LexicalConverter &c, char &v);
void operator>>(const LexicalConverter &c, signed char &v);
void operator>>(const LexicalConverter &c, unsigned char &v);
void operator>>(const LexicalConverter &c, short &v);
void operator>>(const LexicalConverter &c, unsigned short &v);
void operator>>(const LexicalConverter &c, int &v);
void operator>>(const LexicalConverter &c, unsigned int &v);
void operator>>(const LexicalConverter &c, long &v);
void operator>>(const LexicalConverter &c, unsigned long &v);
void operator>>(const LexicalConverter &c, long long &v);
void operator>>(const LexicalConverter &c, unsigned long long &v);
void operator>>(const LexicalConverter &c, float &v);
void operator>>(const LexicalConverter &c, double &v);
void operator>>(const LexicalConverter &c, long double &v);

// The body of the int reader without the filled check; the floating-point
// readers use it for exponents.
int parse_int(const std::string &text, const Fmt &fmt);

namespace Detail {
template <typename T>
struct IsText
    : std::bool_constant<std::is_same_v<T, std::string> || std::is_same_v<std::decay_t<T>, const char *> ||
                         std::is_same_v<std::decay_t<T>, char *>> {};
} // namespace Detail

// Value to text when R is a string, text to value when T is a string.
template <typename R, typename T>
R lexical_cast(const T &value, const Fmt &fmt = Fmt()) {
  if constexpr (std::is_same_v<R, std::string>) {
    LexicalConverter c(fmt);
    c << value;
    return c.get();
  } else {
    static_assert(Detail::IsText<T>::value, "lexical_cast reads values from text only");
    // Straight into the converter: a temporary string would copy the text twice.
    LexicalConverter c(value, fmt);
    R result{};
    c >> result;
    return result;
  }
}

} // namespace Kvt

#endif
