#ifndef KVT_CORE_EXCEPT_H
#define KVT_CORE_EXCEPT_H

#include "core/lexicalconverter.h"

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace Kvt {

// The core exception classes. Each derives directly from a standard class and
// composes its message once, in the constructor.

// A text can't be converted to a value, or a value to a text.
class lexical_error : public std::runtime_error {
public:
  explicit lexical_error(const std::string &what) : std::runtime_error(what) {}
};

// A conversion specification doesn't suit the value's type.
class format_mismatch : public lexical_error {
public:
  explicit format_mismatch(const std::string &what) : lexical_error(what) {}
};

// A malformed format string or conversion specification.
class format_error : public std::logic_error {
public:
  explicit format_error(const std::string &what) : std::logic_error(what) {}
};

// A key that a lookup needs is missing, or one that an insertion needs to be
// new is already present.
class key_error : public std::runtime_error {
public:
  template <typename T>
  explicit key_error(const T &key) : std::runtime_error(make_what(typeid(T), key_text(key))) {}

  static std::string make_what(const std::type_info &key_type, const std::string &key_text);

private:
  template <typename T>
  static std::string key_text(const T &key) {
    try {
      LexicalConverter c;
      c << key;
      return c.get();
    } catch (const lexical_error &) {
      return "<cannot display value>";
    }
  }
};

// A stored value is read as another type.
class type_mismatch : public std::runtime_error {
public:
  type_mismatch(const std::type_info &expected, const std::type_info &actual);
};

// An operating-system call failed. code -1 asks for the thread's last error
// (errno here) and is kept as -1.
class system_error : public std::runtime_error {
public:
  system_error(const std::string &what, int code);
  system_error(const std::string &what, const std::string &detail);

  int code() const { return code_; }

  // The system's text for an error code (-1: the thread's last error).
  static std::string get_message(int code);

private:
  int code_;
};

// The command line is wrong, or help was asked for.
class usage_error : public std::runtime_error {
public:
  explicit usage_error(const std::string &what, const std::string &help = std::string())
      : std::runtime_error(what), help_(help) {}

  const std::string &help() const { return help_; }

private:
  std::string help_;
};

// A regular expression with a syntax error. The message is the error text,
// then an excerpt of the pattern with a '^' under the offending byte.
class bad_regex : public std::logic_error {
public:
  bad_regex(const std::string &what, const std::string &pattern, std::string::const_iterator pos);

  // The excerpt line and the marker line, as the message shows them.
  static std::string make_where(const std::string &pattern, std::string::const_iterator pos);
};

namespace LinAl {

// The matrix inversion met a pivot of exactly zero.
class not_invertible : public std::domain_error {
public:
  not_invertible() : std::domain_error(std::string()) {}
};

} // namespace LinAl

} // namespace Kvt

#endif
