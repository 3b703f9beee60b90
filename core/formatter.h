#ifndef KVT_CORE_FORMATTER_H
#define KVT_CORE_FORMATTER_H

#include "core/fmt.h"
#include "core/lexicalconverter.h"

#include <string>
#include <utility>

namespace Kvt {

// printf-like formatting: literal text with conversions introduced by '%'.
// Each argument is converted by a LexicalConverter under the Fmt of its
// conversion. Unlike printf there are no length modifiers, no positional
// arguments, no '*' widths and no space flag.
class Formatter {
public:
  explicit Formatter(const std::string &fmt);

  template <typename T>
  Formatter &operator()(const T &arg) {
    LexicalConverter c(get_conversion());
    c << arg;
    result_ += c.get();
    advance();
    return *this;
  }

  // Texts are common arguments; they skip the converter's copy of the text
  // and are padded straight into the result, as the converter would pad them.
  Formatter &operator()(const std::string &arg) {
    append_text(arg.data(), arg.size(), get_conversion());
    advance();
    return *this;
  }
  Formatter &operator()(const char *arg);

  // The finished text; throws Kvt::format_error when a conversion has no
  // argument. A formatter about to die hands its text over without a copy.
  const std::string &str() const &;
  std::string str() &&;

private:
  // Copies literal text up to the next conversion.
  void advance();
  // Takes the next conversion's specification.
  Fmt get_conversion();
  void append_text(const char *text, std::size_t length, const Fmt &spec);

  std::string fmt_;
  std::size_t pos_ = 0;
  std::string result_;
};

template <typename... Args>
std::string format(const std::string &fmt, const Args &...args) {
  Formatter f(fmt);
  (f(args), ...);
  return std::move(f).str();
}

} // namespace Kvt

#endif
