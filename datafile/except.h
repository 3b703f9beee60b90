#ifndef KVT_DATAFILE_EXCEPT_H
#define KVT_DATAFILE_EXCEPT_H

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace Kvt {
namespace DataFile {

// The envelope in which parsers and loaders hand every failure to their
// caller, stamped with the source name and line where it happened. It is
// never wrapped again, so its text names the innermost failing statement.
class data_error : public std::runtime_error {
public:
  data_error(const std::string &source, unsigned line, const std::string &message);
  // The message names the caught error's class and quotes its text.
  data_error(const std::string &source, unsigned line, const std::exception &error);

  const std::string &get_source() const { return source_; }
  unsigned get_line() const { return line_; }

private:
  std::string source_;
  unsigned line_;
};

// A character that cannot continue a token; an empty token text means the
// input ended inside a comment.
class parse_error : public std::runtime_error {
public:
  explicit parse_error(const std::string &token);
};

// A token where the grammar does not allow one; an empty token text means the
// input ended where a token was required.
class syntax_error : public std::runtime_error {
public:
  explicit syntax_error(const std::string &token);
  // The same, with the reason the token is refused appended.
  syntax_error(const std::string &token, const std::string &reason);
};

// A definition of the binary form that cannot be accepted.
class bad_definition : public std::runtime_error {
public:
  explicit bad_definition(const std::string &message) : std::runtime_error(message) {}
};

// Direct loading asked for a nesting level the input is not at.
class nesting_error : public std::logic_error {
public:
  explicit nesting_error(const std::string &message) : std::logic_error(message) {}
};

// No action is registered under a statement's keyword.
class unknown_keyword : public std::runtime_error {
public:
  explicit unknown_keyword(const std::string &keyword) : std::runtime_error(keyword) {}
};

// Actions exist for the keyword, but none takes the statement's arguments.
class invalid_signature : public std::runtime_error {
public:
  invalid_signature(const std::string &keyword, const std::string &signature);
};

// A loader that needs a collection was built without one; names the type of
// the object being loaded.
class no_collection : public std::runtime_error {
public:
  explicit no_collection(const std::type_info &type);
};

} // namespace DataFile
} // namespace Kvt

#endif
