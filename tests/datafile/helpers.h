/*
 * Test helpers that parse text through Parser from an in-memory input and flatten the statements
 * into one comparable string. parse_all feeds describe_all and parse_error_text, and the describe
 * overloads build the text. deflate makes compressed payloads for the inflation tests.
 */
#ifndef KVT_TESTS_DATAFILE_HELPERS_H
#define KVT_TESTS_DATAFILE_HELPERS_H

#include "datafile/except.h"
#include "datafile/parser.h"
#include "datafile/statement.h"
#include "io/memory.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace DataFileTest {

using namespace Kvt::DataFile;

// One argument as a short text: 5, 2.5, "s", true, :sym.
inline std::string describe(const Value &v) {
  // The signature letter picks the type the value is read as. An unknown letter gives "?" without
  // reading the value.
  switch (v.signature) {
  case 'i':
    return std::to_string(v.value.value<long long>());
  case 'f': {
    char buf[40];
    // %.17g prints enough digits to round-trip any double, so 0.1 shows as 0.10000000000000001 and
    // expected texts pin exact values.
    std::snprintf(buf, sizeof(buf), "%.17g", v.value.value<double>());
    return buf;
  }
  case 's':
    return "\"" + v.value.value<std::string>() + "\"";
  case 'b':
    return v.value.value<bool>() ? "true" : "false";
  case 'e':
    return ":" + v.value.value<Symbol>().name;
  default:
    return "?";
  }
}

// A statement as keyword(signature) args {substatements}.
inline std::string describe(const Statement &st) {
  if (!st.valid)
    return "<invalid>";
  std::string out = st.keyword + "(" + st.get_signature() + ")";
  for (const Value &v : st.args)
    out += " " + describe(v);
  if (!st.sub.empty()) {
    out += " {";
    for (const Statement &s : st.sub)
      out += " " + describe(s) + ";";
    out += " }";
  }
  return out;
}

// Reads statements until the parser reports the end or returns an invalid statement, which also
// ends the loop. Errors are not caught here, and raw is passed to every parse call.
inline std::vector<Statement> parse_all(const std::string &text, const std::string &source = "test",
                                        bool raw = false) {
  Kvt::IO::Memory mem(text.data(), text.size());
  Parser parser(mem, source);
  std::vector<Statement> out;
  while (parser) {
    Statement st = parser.parse(raw);
    if (!st.valid)
      break;
    out.push_back(st);
  }
  return out;
}

inline std::string describe_all(const std::string &text) {
  std::string out;
  for (const Statement &st : parse_all(text)) {
    if (!out.empty())
      out += " | ";
    out += describe(st);
  }
  return out;
}

// The data_error text that parsing raises, or a marker when none is raised.
inline std::string parse_error_text(const std::string &text, const std::string &source = "src") {
  // A data_error is the expected wrapping. Any other exception is shown inside a marker so a
  // comparison exposes the missing wrap, and a clean parse yields "<no error>".
  try {
    parse_all(text, source);
  } catch (const data_error &e) {
    return e.what();
  } catch (const std::exception &e) {
    return std::string("<not a data_error: ") + e.what() + ">";
  }
  return "<no error>";
}

inline std::string deflate(const std::string &data) {
  // compressBound gives the worst-case output size, so the buffer is large enough. compress2 then
  // lowers size to the real length at level 9, and resize trims the rest.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(data.data()),
                data.size(), 9) != Z_OK)
    throw std::runtime_error("compress2");
  out.resize(size);
  return out;
}

} // namespace DataFileTest

#endif
