#include "core/formatter.h"

#include "core/except.h"

#include <utility>

namespace Kvt {

namespace {
const char *const malformed = "Malformed format string";

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
} // namespace

Formatter::Formatter(const std::string &fmt) : fmt_(fmt) { advance(); }

void Formatter::advance() {
  const std::size_t size = fmt_.size();
  while (pos_ < size) {
    // Copy the run of literal text up to the next '%' at once.
    std::size_t percent = fmt_.find('%', pos_);
    if (percent == std::string::npos) {
      result_.append(fmt_, pos_, std::string::npos);
      pos_ = size;
      return;
    }
    result_.append(fmt_, pos_, percent - pos_);
    pos_ = percent;
    if (pos_ + 1 == size)
      throw format_error(malformed);
    if (fmt_[pos_ + 1] == '%') {
      result_ += '%';
      pos_ += 2;
      continue;
    }
    ++pos_;
    return;
  }
}

Fmt Formatter::get_conversion() {
  const std::size_t size = fmt_.size();
  if (pos_ >= size)
    throw format_error("Too many arguments for format");
  std::size_t letter = pos_;
  while (letter < size && !is_letter(fmt_[letter]))
    ++letter;
  if (letter == size)
    throw format_error(malformed);
  char spec[64];
  std::size_t length = letter + 1 - pos_;
  Fmt fmt;
  if (length < sizeof spec) {
    fmt_.copy(spec, length, pos_);
    spec[length] = 0;
    pos_ = letter + 1;
    fmt.parse(spec);
  } else {
    std::string long_spec = fmt_.substr(pos_, length);
    pos_ = letter + 1;
    fmt.parse(long_spec.c_str());
  }
  return fmt;
}

const std::string &Formatter::str() const & {
  if (pos_ < fmt_.size())
    throw format_error("Too few arguments for format");
  return result_;
}

std::string Formatter::str() && {
  if (pos_ < fmt_.size())
    throw format_error("Too few arguments for format");
  return std::move(result_);
}

} // namespace Kvt
