/*
 * Builds formatted text step by step, with pos_ as the shared cursor into fmt_. The constructor
 * copies the literal text up to the first conversion. Each argument call reads that conversion's
 * specification, appends the converted argument, and copies literal text up to the next
 * conversion. After advance, pos_ sits just past a '%' or at the end. str treats a cursor short of
 * the end as a missing argument.
 */
#include "core/formatter.h"

#include "core/except.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace Kvt {

namespace {
const char *const malformed = "Malformed format string";

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
} // namespace

// Advancing here makes a format with no conversions complete at once.
Formatter::Formatter(const std::string &fmt) : fmt_(fmt) { advance(); }

void Formatter::advance() {
  const char *const data = fmt_.data();
  const std::size_t size = fmt_.size();
  // Each stop appends the pending run, so result_ holds all text before the current conversion.
  std::size_t run = pos_; // start of the literal text not yet copied
  std::size_t i = pos_;
  // Literal runs are short; a plain scan beats a library search call here.
  for (; i < size; ++i) {
    if (data[i] != '%')
      continue;
    if (i + 1 == size) {
      result_.append(data + run, i - run);
      // The cursor stays on the lone trailing '%', short of the end.
      pos_ = i;
      throw format_error(malformed);
    }
    // Example: "a%%b" appends "a%", moves run to 'b' and ends as "a%b".
    if (data[i + 1] == '%') {
      // The run with the first '%' of the pair.
      result_.append(data + run, i + 1 - run);
      run = i + 2;
      ++i;
      continue;
    }
    result_.append(data + run, i - run);
    pos_ = i + 1;
    return;
  }
  result_.append(data + run, size - run);
  pos_ = size;
}

// The specification runs from pos_ up to and including the first ASCII letter. Example: with
// "%-5sX" and pos_ on '-', it parses "-5s" and leaves pos_ on 'X'.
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
  // Specifications under 64 bytes are parsed from a stack buffer, longer ones from a heap copy. In
  // both cases pos_ moves before parse, so a rejected specification is still consumed.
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

Formatter &Formatter::operator()(const char *arg) {
  const Fmt spec = get_conversion();
  // A null pointer is no text; refused the way the standard string refuses it.
  if (arg == nullptr)
    throw std::logic_error("basic_string: construction from null is not valid");
  append_text(arg, std::strlen(arg), spec);
  advance();
  return *this;
}

void Formatter::append_text(const char *text, std::size_t length, const Fmt &spec) {
  if (spec.type == Fmt::NUMERIC)
    throw format_mismatch("string conversion with numeric format");
  // Padding is added only when the text is shorter than the width. The fill's low byte is used,
  // '0' included.
  const std::size_t padding = length < spec.width ? spec.width - length : 0;
  const char fill = static_cast<char>(spec.fill & 0xFF);
  if (padding == 0) {
    result_.append(text, length);
  } else if (spec.align == Fmt::RIGHT) {
    result_.append(padding, fill);
    result_.append(text, length);
  } else {
    result_.append(text, length);
    result_.append(padding, fill);
  }
}

const std::string &Formatter::str() const & {
  // Every conversion must have taken its argument before the text is complete.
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
