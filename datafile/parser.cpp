/*
 * Reads statements from a stream through a replaceable mode object, the text, JSON or binary
 * reader, chosen by the first byte and switched by control statements. parse and peek pass control
 * statements to process_control_statement, which swaps the mode, inserts decompression, renames
 * the source or ends the input. While parse_and_load runs, replaced modes are kept alive in
 * retired_modes until the outermost direct load returns. Any failure clears good, after which
 * parse refuses to run.
 */
#include "datafile/parser.h"

#include "core/variant.h"
#include "datafile/binaryparser.h"
#include "datafile/except.h"
#include "datafile/jsonparser.h"
#include "datafile/parsermode.h"
#include "datafile/textparser.h"

#include <stdexcept>

namespace Kvt {
namespace DataFile {

namespace {

// For example, "__z" is a control keyword, while "_z" and "z" are not.
bool is_control(const std::string &keyword) { return keyword.size() >= 2 && keyword[0] == '_' && keyword[1] == '_'; }

ParserMode *create_binary_mode(ParserInput &in, const std::string &source) { return new BinaryParser(in, source); }

ParserMode *create_json_mode(ParserInput &in, const std::string &source) { return new JsonParser(in, source); }

} // namespace

Parser::Parser(IO::Base &stream, const std::string &src)
    : in(stream), main_source(src), source(src), good(true) {
  // peek leaves the byte in the input, so the chosen mode still reads it as its first character.
  int c = in.peek();
  if (c == '[' || c == '{')
    mode.reset(create_json_mode(in, source));
  else
    mode.reset(new TextParser(in, source));
}

Parser::~Parser() {}

Statement Parser::parse(bool raw) {
  if (!good)
    throw std::logic_error("Parser::parse() !good");
  try {
    for (;;) {
      Statement st = mode->parse();
      if (is_control(st.keyword)) {
        st.control = true;
        process_control_statement(st);
      }
      if (raw || !st.control)
        return st;
      // After "__end" the loop stops and returns an invalid statement, marking the end of the
      // input.
      if (!good)
        return Statement();
    }
  } catch (const data_error &) {
    good = false;
    throw;
  } catch (const std::exception &e) {
    good = false;
    // Other exceptions are wrapped with the current source and line; a data_error already carries
    // its own, so it passes through unchanged.
    throw data_error(source, in.get_line(), e);
  }
}

const StatementKey *Parser::peek(unsigned level) {
  // Looking ahead reads the input as parsing does, and fails the same way.
  try {
    for (;;) {
      if (!good)
        return nullptr;
      const StatementKey *key = mode->peek(level);
      if (!key || !is_control(key->keyword))
        return key;
      take_control_statement();
    }
  } catch (const data_error &) {
    good = false;
    throw;
  } catch (const std::exception &e) {
    good = false;
    throw data_error(source, in.get_line(), e);
  }
}

bool Parser::parse_and_load(unsigned level, Loader &loader, const LoaderAction &action) {
  // Control statements ahead of the next statement are handled before the direct load starts, so
  // any mode they install is the one that performs the load.
  peek(level);
  struct Running {
    Parser &parser;
    explicit Running(Parser &p) : parser(p) { ++parser.direct_loads; }
    // Loads can nest, so only the outermost one, whether it returns or throws, frees the retired
    // modes.
    ~Running() {
      if (--parser.direct_loads == 0)
        parser.retired_modes.clear();
    }
  } running(*this);
  return mode->parse_and_load(level, loader, action);
}

void Parser::replace_mode(ParserMode *next) {
  std::unique_ptr<ParserMode> created(next);
  // With no direct load running, assigning the new mode destroys the old one at once.
  if (direct_loads)
    retired_modes.push_back(std::move(mode));
  mode = std::move(created);
}

// Apart from peek, whose every call of a direct load would otherwise set up
// room for a statement that it rarely needs.
void Parser::take_control_statement() {
  Statement st = mode->parse();
  st.control = true;
  process_control_statement(st);
}

void Parser::process_control_statement(const Statement &st) {
  const std::string &kw = st.keyword;
  if (kw == "__bin") {
    replace_mode(create_binary_mode(in, source));
    // Line feeds that end the "__bin" line are skipped so that the binary reader starts at its
    // first byte.
    while (in.peek() == '\n')
      in.get();
  } else if (kw == "__text") {
    replace_mode(new TextParser(in, source));
  } else if (kw == "__z") {
    in.start_decompress();
  } else if (kw == "__src") {
    // Without an argument it fails like a non-string one: as a read of an
    // empty value.
    static const Variant none;
    const std::string &name = (st.args.empty() ? none : st.args[0].value).value<std::string>();
    if (name.empty())
      source = main_source;
    else
      source = main_source + "[" + name + "]";
  } else if (kw == "__end") {
    good = false;
  } else {
    // Control keywords the parser does not know are left to the current mode.
    mode->process_control_statement(st);
  }
}

} // namespace DataFile
} // namespace Kvt
