/*
 * Builds the messages of the data file exceptions. Located errors read "source:line: message", or
 * "source: message" when the line is zero. A wrapped exception contributes its demangled class
 * name and its own message in parentheses.
 */
#include "datafile/except.h"

#include "core/demangle.h"
#include "core/formatter.h"

namespace Kvt {
namespace DataFile {

namespace {

std::string located(const std::string &source, unsigned line, const std::string &message) {
  if (line)
    return format("%s:%d: %s", source, line, message);
  return format("%s: %s", source, message);
}

std::string type_name(const std::type_info &type) {
  const char *name = type.name();
  // Some ABIs mark types with internal linkage by a leading asterisk.
  if (*name == '*')
    ++name;
  return Debug::demangle(name);
}

std::string at_token(const char *fmt, const std::string &token) {
  // An empty token stands for the end of input, so no empty quotes are printed.
  if (token.empty())
    return "at end of input";
  return format(fmt, token);
}

} // namespace

data_error::data_error(const std::string &source, unsigned line, const std::string &message)
    : std::runtime_error(located(source, line, message)), source_(source), line_(line) {}

data_error::data_error(const std::string &source, unsigned line, const std::exception &error)
    : std::runtime_error(located(source, line, format("%s (%s)", type_name(typeid(error)), error.what()))),
      source_(source), line_(line) {}

parse_error::parse_error(const std::string &token) : std::runtime_error(at_token("after '%s'", token)) {}

syntax_error::syntax_error(const std::string &token) : std::runtime_error(at_token("at '%s'", token)) {}

syntax_error::syntax_error(const std::string &token, const std::string &reason)
    : std::runtime_error(format("%s: %s", at_token("at '%s'", token), reason)) {}

invalid_signature::invalid_signature(const std::string &keyword, const std::string &signature)
    : std::runtime_error(format("%s %s", keyword, signature)) {}

no_collection::no_collection(const std::type_info &type) : std::runtime_error(type_name(type)) {}

} // namespace DataFile
} // namespace Kvt
