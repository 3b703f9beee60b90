#include "gl/shaderlang/shaderparser.h"

#include "core/formatter.h"
#include "core/regex.h"
#include "io/base.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

// Rows are grouped by precedence, and a lower number binds tighter. A token can appear once per
// operator type, as "++" and "-" do. The NO_OPERATOR row ends the table for every scan over it.
const ShaderParser::Operator ShaderParser::operators[] = {
  {"[", 2, INFIX, LEFT_TO_RIGHT},
  {"(", 2, INFIX, LEFT_TO_RIGHT},
  {".", 2, INFIX, LEFT_TO_RIGHT},
  {"++", 2, POSTFIX, LEFT_TO_RIGHT},
  {"--", 2, POSTFIX, LEFT_TO_RIGHT},
  {"++", 3, PREFIX, RIGHT_TO_LEFT},
  {"--", 3, PREFIX, RIGHT_TO_LEFT},
  {"+", 3, PREFIX, RIGHT_TO_LEFT},
  {"-", 3, PREFIX, RIGHT_TO_LEFT},
  {"~", 3, PREFIX, RIGHT_TO_LEFT},
  {"!", 3, PREFIX, RIGHT_TO_LEFT},
  {"*", 4, INFIX, LEFT_TO_RIGHT},
  {"/", 4, INFIX, LEFT_TO_RIGHT},
  {"%", 4, INFIX, LEFT_TO_RIGHT},
  {"+", 5, INFIX, LEFT_TO_RIGHT},
  {"-", 5, INFIX, LEFT_TO_RIGHT},
  {"<<", 6, INFIX, LEFT_TO_RIGHT},
  {">>", 6, INFIX, LEFT_TO_RIGHT},
  {"<", 7, INFIX, LEFT_TO_RIGHT},
  {">", 7, INFIX, LEFT_TO_RIGHT},
  {"<=", 7, INFIX, LEFT_TO_RIGHT},
  {">=", 7, INFIX, LEFT_TO_RIGHT},
  {"==", 8, INFIX, LEFT_TO_RIGHT},
  {"!=", 8, INFIX, LEFT_TO_RIGHT},
  {"&", 9, INFIX, LEFT_TO_RIGHT},
  {"^", 10, INFIX, LEFT_TO_RIGHT},
  {"|", 11, INFIX, LEFT_TO_RIGHT},
  {"&&", 12, INFIX, LEFT_TO_RIGHT},
  {"^^", 13, INFIX, LEFT_TO_RIGHT},
  {"||", 14, INFIX, LEFT_TO_RIGHT},
  {"?", 15, INFIX, RIGHT_TO_LEFT},
  {":", 15, INFIX, RIGHT_TO_LEFT},
  {"=", 16, INFIX, RIGHT_TO_LEFT},
  {"+=", 16, INFIX, RIGHT_TO_LEFT},
  {"-=", 16, INFIX, RIGHT_TO_LEFT},
  {"*=", 16, INFIX, RIGHT_TO_LEFT},
  {"/=", 16, INFIX, RIGHT_TO_LEFT},
  {"%=", 16, INFIX, RIGHT_TO_LEFT},
  {"<<=", 16, INFIX, RIGHT_TO_LEFT},
  {">>=", 16, INFIX, RIGHT_TO_LEFT},
  {"&=", 16, INFIX, RIGHT_TO_LEFT},
  {"^=", 16, INFIX, RIGHT_TO_LEFT},
  {"|=", 16, INFIX, RIGHT_TO_LEFT},
  {",", 17, INFIX, LEFT_TO_RIGHT},
  {"", 18, NO_OPERATOR, LEFT_TO_RIGHT}
};

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// ";", ")", "]" and "," end every expression.
bool is_expression_end(const std::string &token) {
  if (token.size() != 1)
    return false;
  char c = token[0];
  return c == ';' || c == ')' || c == ']' || c == ',';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Case 3 of the unsupported directives is a plain list: the preprocessor of
// the dialect knows only the stage pragma.
bool is_unsupported_directive(const std::string &name) {
  static const char *const names[] = {"define", "undef", "if", "ifdef", "ifndef", "else", "elif",
                                      "endif", "error", "extension", "version", "line"};
  for (const char *n : names)
    if (name == n)
      return true;
  return false;
}

} // namespace

// Counts one level of statement or expression nesting for the scope of an
// object, refusing levels beyond the limit.
class ShaderParser::NestingGuard {
public:
  // The constructor already takes its first levels, so a statement or expression that is too deep
  // is refused before any of it is parsed.
  explicit NestingGuard(ShaderParser &p, unsigned levels = 1) : parser(p), count(0) { add(levels); }
  // Gives back exactly the levels this guard took, also when an error unwinds through it, so the
  // parser's count stays right.
  ~NestingGuard() { parser.nesting -= count; }
  NestingGuard(const NestingGuard &) = delete;
  NestingGuard &operator=(const NestingGuard &) = delete;

  // The check comes before the counting: a refused level throws without being counted, so the
  // destructor does not subtract it.
  void add(unsigned levels = 1) {
    if (parser.nesting + levels > MAX_NESTING)
      parser.error("Nesting too deep");
    parser.nesting += levels;
    count += levels;
  }

private:
  ShaderParser &parser;
  unsigned count;
};

ShaderParser::ShaderParser() = default;

ShaderParser::~ShaderParser() = default;

// The returned module stays owned by the parser and is freed by its next parse.
Module *ShaderParser::parse(const std::string &src, const std::string &name) {
  source = src;
  source_name = name;
  parse_source();
  return module.get();
}

Module *ShaderParser::parse(IO::Base &io, const std::string &name) {
  source.clear();
  source_name = name;
  // Reads in 4096-byte pieces until the end of the stream, appending only the bytes each read
  // returns.
  char buffer[4096];
  while (!io.eof()) {
    unsigned len = io.read(buffer, sizeof(buffer));
    source.append(buffer, len);
  }
  parse_source();
  return module.get();
}

// The identifier pattern is "^[a-zA-Z_][a-zA-Z0-9_]*$"; it is tested for
// every name the parser reads, so it is checked directly.
bool ShaderParser::is_identifier(const std::string &token) {
  // Empty tokens and tokens starting with a digit are rejected first. After that every character
  // must be a letter, digit or underscore, so "_a1" passes while "1a" and "a-b" do not.
  if (token.empty() || is_digit(token[0]))
    return false;
  for (char c : token)
    if (!is_word_char(c))
      return false;
  return true;
}

bool ShaderParser::is_builtin_type(const std::string &token) {
  // The names of "^(void|float|int|bool|[ib]?vec[234]|mat[234](x[234])?|
  // sampler((1D|2D)(Array)?(Shadow)?|Cube(Shadow)?|3D))$", listed out: the
  // parser asks this of nearly every token, and a set lookup is far cheaper
  // than the matcher.
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> n = {"void", "float", "int", "bool", "samplerCube", "samplerCubeShadow",
                                         "sampler3D"};
    for (const char *prefix : {"", "i", "b"})
      for (char size : {'2', '3', '4'})
        n.insert(std::string(prefix) + "vec" + size);
    for (char cols : {'2', '3', '4'}) {
      n.insert(std::string("mat") + cols);
      for (char rows : {'2', '3', '4'})
        n.insert(std::string("mat") + cols + 'x' + rows);
    }
    for (const char *dim : {"1D", "2D"})
      for (const char *array : {"", "Array"})
        for (const char *shadow : {"", "Shadow"})
          n.insert(std::string("sampler") + dim + array + shadow);
    return n;
  }();
  // The longest name in the set, "sampler2DArrayShadow", has 20 characters, so longer tokens are
  // refused without hashing.
  if (token.empty() || token.size() > 20)
    return false;
  return names.count(token) != 0;
}

bool ShaderParser::is_interface_qualifier(const std::string &token) {
  return token == "uniform"sv || token == "in"sv || token == "out"sv;
}

bool ShaderParser::is_sampling_qualifier(const std::string &token) {
  return token == "centroid"sv || token == "sample"sv;
}

bool ShaderParser::is_interpolation_qualifier(const std::string &token) {
  return token == "smooth"sv || token == "flat"sv || token == "noperspective"sv;
}

bool ShaderParser::is_precision_qualifier(const std::string &token) {
  return token == "highp"sv || token == "mediump"sv || token == "lowp"sv;
}

bool ShaderParser::is_qualifier(const std::string &token) {
  return token == "const"sv || is_interface_qualifier(token) || is_sampling_qualifier(token) ||
         is_interpolation_qualifier(token) || is_precision_qualifier(token);
}

// Struct names become known only as their declarations are parsed.
bool ShaderParser::is_struct_name(const std::string &token) const { return struct_names.count(token) != 0; }

bool ShaderParser::is_type(const std::string &token) const {
  return is_builtin_type(token) || is_struct_name(token);
}

// Each marker's line gets one closing parenthesis per marker at its end, so
// that a second marker on the same line lands inside the first one's name,
// as repeated search-and-replace from the start would put it. Doing it in
// one pass keeps sources with many markers linear.
std::string ShaderParser::rewrite_stage_markers(const std::string &src) {
  static const char marker[] = "//////";
  static const std::string::size_type marker_len = 6;
  std::string::size_type found = src.find(marker);
  // A source without a marker is returned unchanged.
  if (found == std::string::npos)
    return src;

  std::string result;
  result.reserve(src.size() + 64);
  std::string::size_type pos = 0;
  while (found != std::string::npos) {
    std::string::size_type line_end = src.find('\n', found);
    if (line_end == std::string::npos)
      line_end = src.size();
    // Text from the end of the previous marker line, its newline included, up to this marker is
    // copied unchanged.
    result.append(src, pos, found - pos);
    unsigned open = 0;
    std::string::size_type i = found;
    while (i < line_end) {
      // A marker is replaced only where all six of its characters lie before the line's end.
      if (src.compare(i, marker_len, marker) == 0 && i + marker_len <= line_end) {
        result += "#pragma KVT stage(";
        ++open;
        i += marker_len;
      } else {
        result += src[i];
        ++i;
      }
    }
    result.append(open, ')');
    pos = line_end;
    found = src.find(marker, pos);
  }
  result.append(src, pos, std::string::npos);
  return result;
}

std::string ShaderParser::format_error(const std::string &message) const {
  // Messages read "name:line: message", with the line the scanner has reached.
  return format("%s:%d: ", source_name, current_line) + message;
}

std::string ShaderParser::format_syntax_error(const std::string &expected) const {
  // *last_token_ref is the token most recently peeked or consumed.
  return format_error(format("Syntax error at '%s': expected %s", *last_token_ref, expected));
}

void ShaderParser::error(const std::string &message) const { throw std::runtime_error(format_error(message)); }

void ShaderParser::syntax_error(const std::string &expected) const {
  throw std::runtime_error(format_syntax_error(expected));
}

// ---- Tokens ----

void ShaderParser::skip_comments_and_whitespace() {
  // A newline in whitespace, or at the end of a line comment, counts a line and marks the next
  // character as a line start, so a following '#' opens a directive. A newline inside a block
  // comment counts a line but leaves at_line_start false. An unclosed block comment runs to the
  // end of the input.
  while (position < source_end) {
    char c = source[position];
    if (is_space(c)) {
      if (c == '\n') {
        ++current_line;
        at_line_start = true;
      }
      ++position;
    } else if (c == '/' && position + 1 < source_end && source[position + 1] == '/') {
      position += 2;
      while (position < source_end && source[position] != '\n')
        ++position;
      if (position < source_end) {
        ++current_line;
        at_line_start = true;
        ++position;
      }
    } else if (c == '/' && position + 1 < source_end && source[position + 1] == '*') {
      position += 2;
      while (position < source_end) {
        if (source[position] == '*' && position + 1 < source_end && source[position + 1] == '/') {
          position += 2;
          break;
        }
        if (source[position] == '\n') {
          ++current_line;
          at_line_start = false;
        }
        ++position;
      }
    } else {
      return;
    }
  }
}

// Returns an empty string at the end of the input, or at the end of a directive line while
// preprocess narrows source_end; callers take that empty token as the end.
std::string ShaderParser::parse_token() {
  while (true) {
    skip_comments_and_whitespace();
    if (position >= source_end)
      return std::string();

    char c = source[position];
    // A '#' opens a directive only as the first token of a line.
    if (at_line_start && c == '#') {
      at_line_start = false;
      // The directive is parsed with an empty lookahead, so its tokens do not mix with tokens
      // already peeked. The saved tokens come back afterwards, also on error, and anything the
      // directive left queued is dropped.
      std::deque<std::string> saved;
      saved.swap(lookahead);
      try {
        preprocess();
      } catch (...) {
        lookahead.swap(saved);
        throw;
      }
      lookahead.swap(saved);
      // After the directive the loop looks for the next real token, so the grammar never sees
      // directives.
      continue;
    }

    if (is_letter(c) || c == '_')
      return read_identifier();
    if (is_digit(c))
      return read_number();
    return read_operator();
  }
}

std::string ShaderParser::read_identifier() {
  std::string::size_type start = position;
  while (position < source_end && is_word_char(source[position]))
    ++position;
  return source.substr(start, position - start);
}

// Digits and dots are taken freely, and after an 'e' or 'E' so are '+' and '-', which makes
// "1.5e-3" a single token.
std::string ShaderParser::read_number() {
  std::string::size_type start = position;
  bool exponent = false;
  while (position < source_end) {
    char c = source[position];
    if (is_digit(c) || c == '.') {
    } else if (c == 'e' || c == 'E') {
      exponent = true;
    } else if ((c == '+' || c == '-') && exponent) {
    } else {
      break;
    }
    ++position;
  }
  return source.substr(start, position - start);
}

namespace {

// The rows of the operator table by the first character of their token, in
// table order and ended by -1, so that a lookup scans only the rows that
// can fit.
struct OperatorIndex {
  // The 12 slots hold one character's rows plus the -1 end; '+' and '-' have five rows each.
  signed char rows[128][12];

  explicit OperatorIndex(const ShaderParser::Operator *table) {
    for (auto &r : rows)
      r[0] = -1;
    for (int i = 0; table[i].type != ShaderParser::NO_OPERATOR; ++i) {
      // The mask folds a non-ASCII first character into the 0..127 range.
      signed char *r = rows[static_cast<unsigned char>(table[i].token[0]) & 127];
      int n = 0;
      while (r[n] >= 0)
        ++n;
      r[n] = static_cast<signed char>(i);
      r[n + 1] = -1;
    }
  }

  const signed char *find(char c) const {
    static const signed char none[1] = {-1};
    unsigned char u = static_cast<unsigned char>(c);
    // A character outside ASCII gets an empty row list.
    return u < 128 ? rows[u] : none;
  }
};

const OperatorIndex &operator_index() {
  // Built on first use, once per program.
  static const OperatorIndex index(ShaderParser::operators);
  return index;
}

} // namespace

// The token grows one character at a time while some table operator that starts with the
// characters read so far continues with the next one, which gives the longest operator. Example:
// for "<<=" the '<' rows hold "<<" and then "<<=", so all three characters are taken. For "+-" no
// '+' row continues with '-', so "+" is returned and "-" is left for the next token. Characters
// with no rows, such as ';' or '{', come back as one-character tokens.
std::string ShaderParser::read_operator() {
  char text[3] = {source[position++], 0, 0};
  std::size_t len = 1;
  const signed char *rows = operator_index().find(text[0]);
  while (len < 3 && position < source_end) {
    char next = source[position];
    bool prefix_of_some = false;
    for (const signed char *row = rows; *row >= 0; ++row) {
      const Operator *op = &operators[*row];
      if (op->token[len] == next && std::memcmp(op->token, text, len) == 0) {
        prefix_of_some = true;
        break;
      }
    }
    if (!prefix_of_some)
      break;
    text[len++] = next;
    ++position;
  }
  return std::string(text, len);
}

// after_operand says which reading a token has. After an operand PREFIX rows are skipped, so "-"
// is the infix minus at 5 and "++" the postfix form. Before an operand POSTFIX rows are skipped,
// so "-" is the prefix minus at 3. INFIX rows stay in both cases.
const ShaderParser::Operator *ShaderParser::find_operator(const std::string &token, bool after_operand) {
  // Operators are one to three characters; anything longer (names,
  // numbers) is never one.
  if (token.empty() || token.size() > 3 || is_word_char(token[0]))
    return nullptr;
  for (const signed char *row = operator_index().find(token[0]); *row >= 0; ++row) {
    const Operator *op = &operators[*row];
    if (op->type == (after_operand ? PREFIX : POSTFIX))
      continue;
    // The terminator is compared too, so only a row whose whole token equals this one matches.
    if (std::memcmp(op->token, token.c_str(), token.size() + 1) == 0)
      return op;
  }
  return nullptr;
}

// Tokens are read on demand until index is queued; parse_global_declaration looks up to three
// tokens ahead with this.
const std::string &ShaderParser::peek_token(unsigned index) {
  while (lookahead.size() <= index)
    lookahead.push_back(parse_token());
  // Deque elements stay where they are while others come and go, so the
  // token can be named later without a copy.
  last_token_ref = &lookahead[index];
  return *last_token_ref;
}

// Swapping takes the front token without copying its text.
const std::string &ShaderParser::consume() {
  if (lookahead.empty()) {
    last_token = parse_token();
  } else {
    last_token.swap(lookahead.front());
    lookahead.pop_front();
  }
  last_token_ref = &last_token;
  return last_token;
}

void ShaderParser::expect(std::string_view text) {
  if (consume() != text)
    syntax_error(format("'%s'", std::string(text)));
}

// Consumes only on a match, so optional syntax such as "[" or "=" can be probed.
bool ShaderParser::check(std::string_view text) {
  if (peek_token() != text)
    return false;
  consume();
  return true;
}

std::string ShaderParser::expect_identifier() {
  const std::string &token = consume();
  if (!is_identifier(token))
    syntax_error("an identifier");
  return token;
}

// ---- Directives ----

void ShaderParser::preprocess() {
  expect("#");

  // source_end is narrowed to the directive's line, so parse_token yields the empty end token at
  // the newline and a directive never reads into the next line.
  std::string::size_type saved_end = source_end;
  std::string::size_type line_end = source.find('\n', position);
  if (line_end == std::string::npos || line_end > saved_end)
    line_end = saved_end;
  source_end = line_end;

  try {
    const std::string &name = peek_token();
    if (name == "pragma"sv)
      preprocess_pragma();
    else if (is_unsupported_directive(name))
      error(format("Unsupported preprocessor directive '%s'", name));
    else if (!name.empty())
      syntax_error("a preprocessor directive");
  } catch (...) {
    // The old end is restored before the error leaves, so the parser is not left on a shortened
    // source.
    source_end = saved_end;
    throw;
  }

  // Whatever follows the directive on its line is skipped. The newline itself is left to be read,
  // which marks the next line's start.
  position = line_end;
  source_end = saved_end;
}

void ShaderParser::preprocess_pragma() {
  expect("pragma");
  if (consume() == "KVT"sv)
    preprocess_pragma_kvt();
}

void ShaderParser::preprocess_pragma_kvt() {
  const std::string &name = peek_token();
  if (name != "stage"sv)
    error(format("Unrecognized KVT pragma '%s'", name));
  preprocess_stage();
  // The empty token marks the end of the directive line, so anything after "stage(...)" is an
  // error.
  if (!consume().empty())
    syntax_error("end of line");
}

void ShaderParser::preprocess_stage() {
  if (!allow_stage_change)
    error("Changing stage not allowed here");

  expect("stage");
  expect("(");
  std::string name = expect_identifier();
  StageType type;
  if (name == "vertex"sv)
    type = VERTEX;
  else if (name == "geometry"sv)
    type = GEOMETRY;
  else if (name == "fragment"sv)
    type = FRAGMENT;
  else
    syntax_error("stage identifier");
  expect(")");

  // Stages must come in rising StageType order. Vertex may be followed by geometry or fragment,
  // but a second vertex stage, or a vertex stage after fragment, is refused. The shared section,
  // at 0, accepts any stage.
  if (current_stage->type >= type)
    error(format("Stage '%s' not allowed here", name));

  // The stages live in a std::list, so current_stage and previous stay valid as more are appended.
  module->stages.emplace_back(type);
  Stage &stage = module->stages.back();
  // The first stage after the shared section has no previous stage.
  stage.previous = (current_stage->type != SHARED ? current_stage : nullptr);
  current_stage = &stage;
}

// ---- Grammar ----

void ShaderParser::parse_source() {
  source = rewrite_stage_markers(source);

  // The old module is destroyed before the new one is made; a pointer returned by the previous
  // parse is no longer valid.
  module.reset();
  module.reset(new Module);
  current_stage = &module->shared;
  current_line = 1;
  at_line_start = true;
  position = 0;
  source_end = source.size();
  lookahead.clear();
  last_token.clear();
  last_token_ref = &last_token;
  struct_names.clear();
  nesting = 0;

  while (RefPtr<Node> decl = parse_global_declaration()) {
    mark(*decl, declaration_line);
    current_stage->content.body.push_back(decl);
  }
}

// Example: a source line of 16777216 (1 << 24) or more leaves both fields at 0. A source number of
// 256 or more is recorded as 0, while the line is kept.
void ShaderParser::mark(Node &statement, unsigned line) const {
  // Lines past what the field holds are left unknown rather than wrong.
  if (line < (1u << 24)) {
    statement.source_line = line;
    statement.source_number = source_number < 256 ? source_number : 0;
  }
}

RefPtr<Node> ShaderParser::parse_global_declaration() {
  allow_stage_change = true;
  std::string token;
  try {
    token = peek_token();
  } catch (...) {
    allow_stage_change = false;
    throw;
  }
  allow_stage_change = false;
  // A token just read ends on the line it is on.
  declaration_line = current_line;

  if (token == "import"sv)
    return parse_import();
  if (token == "precision"sv)
    return parse_precision();
  // "layout(triangles) in;" becomes an InterfaceLayout; a layout followed by a declaration is
  // attached to that variable.
  if (token == "layout"sv) {
    RefPtr<Layout> layout = parse_layout();
    const std::string &next = peek_token();
    if (is_interface_qualifier(next) && peek_token(1) == ";"sv) {
      RefPtr<InterfaceLayout> iface_layout = new InterfaceLayout;
      iface_layout->interface = consume();
      iface_layout->layout.qualifiers = layout->qualifiers;
      expect(";");
      return iface_layout;
    }
    RefPtr<VariableDeclaration> var = parse_variable_declaration();
    var->layout = layout;
    return var;
  }
  if (token == "struct"sv)
    return parse_struct_declaration();
  // After "uniform", "in" or "out", a type or qualifier means a variable; anything else, as in
  // "uniform Lights {", is taken as an interface block name.
  if (is_interface_qualifier(token)) {
    const std::string &next = peek_token(1);
    if (is_type(next) || is_qualifier(next))
      return parse_variable_declaration();
    return parse_interface_block();
  }
  if (is_qualifier(token))
    return parse_variable_declaration();
  if (is_type(token)) {
    // Token 2 is the one after the name: "vec4 f(" is a function, while "vec4 f;" and "vec4 f =
    // ..." are variables.
    if (peek_token(2) == "("sv)
      return parse_function_declaration();
    return parse_variable_declaration();
  }
  // Only the end of the input ends the loop in parse_source; any other token that fits no rule is
  // an error.
  if (token.empty())
    return RefPtr<Node>();
  syntax_error("a global declaration");
}

RefPtr<Import> ShaderParser::parse_import() {
  if (current_stage->type != SHARED)
    error("Imports are only allowed in the shared section");
  expect("import");
  RefPtr<Import> import = new Import;
  import->module = consume();
  expect(";");
  return import;
}

RefPtr<Precision> ShaderParser::parse_precision() {
  expect("precision");
  RefPtr<Precision> precision = new Precision;
  precision->precision = consume();
  if (!is_precision_qualifier(precision->precision))
    syntax_error("a precision qualifier");
  precision->type = consume();
  if (!is_builtin_type(precision->type))
    syntax_error("a builtin type");
  expect(";");
  return precision;
}

RefPtr<Layout> ShaderParser::parse_layout() {
  expect("layout");
  expect("(");
  RefPtr<Layout> layout = new Layout;
  while (true) {
    const std::string &name = consume();
    // An empty list "layout()" and a trailing comma before ")" are both refused.
    if (name == ")"sv)
      syntax_error("a layout qualifier name");
    Layout::Qualifier qual;
    qual.identifier = name;
    if (peek_token() == "="sv) {
      consume();
      // A value is one token, so "location=2" stores "2".
      qual.value = consume();
    }
    layout->qualifiers.push_back(qual);
    if (peek_token() == ")"sv) {
      expect(")");
      return layout;
    }
    expect(",");
  }
}

RefPtr<StructDeclaration> ShaderParser::parse_struct_declaration() {
  expect("struct");
  RefPtr<StructDeclaration> strct = new StructDeclaration;
  strct->name = expect_identifier();
  parse_block(strct->members, true);
  expect(";");
  // The name becomes a type only after the closing ";", so a member of the struct's own type is
  // not recognised as a type.
  struct_names.insert(strct->name);
  return strct;
}

RefPtr<VariableDeclaration> ShaderParser::parse_variable_declaration() {
  RefPtr<VariableDeclaration> var = new VariableDeclaration;
  // Qualifiers may come in any order; a second qualifier of the same kind overwrites the first.
  while (true) {
    const std::string &token = peek_token();
    if (!is_qualifier(token))
      break;
    if (is_interface_qualifier(token))
      var->interface = token;
    else if (is_sampling_qualifier(token))
      var->sampling = token;
    else if (is_interpolation_qualifier(token))
      var->interpolation = token;
    else if (is_precision_qualifier(token))
      var->precision = token;
    else
      var->constant = true;
    consume();
  }

  var->type = parse_type();
  var->name = expect_identifier();
  if (check("[")) {
    var->array = true;
    // "[]" leaves array_size null; "[N]" parses N as an expression.
    if (!check("]")) {
      var->array_size = parse_expression(0);
      expect("]");
    }
  }
  if (check("="))
    var->init_expression = parse_expression(0);
  expect(";");
  return var;
}

std::string ShaderParser::parse_type() {
  const std::string &token = consume();
  if (!is_type(token))
    syntax_error("a type");
  return token;
}

RefPtr<InterfaceBlock> ShaderParser::parse_interface_block() {
  RefPtr<InterfaceBlock> iface = new InterfaceBlock;
  iface->interface = consume();
  if (!is_interface_qualifier(iface->interface))
    syntax_error("an interface qualifier");
  iface->name = expect_identifier();
  parse_block(iface->members, true);
  if (!check(";")) {
    iface->instance_name = expect_identifier();
    if (check("[")) {
      iface->array = true;
      expect("]");
    }
    expect(";");
  }
  return iface;
}

RefPtr<FunctionDeclaration> ShaderParser::parse_function_declaration() {
  RefPtr<FunctionDeclaration> func = new FunctionDeclaration;
  func->return_type = parse_type();
  func->name = expect_identifier();
  expect("(");
  while (peek_token() != ")"sv) {
    if (!func->parameters.empty())
      expect(",");
    RefPtr<VariableDeclaration> param = new VariableDeclaration;
    const std::string &token = peek_token();
    // Only in, out and inout are read as parameter qualifiers; any other word before the type
    // fails in parse_type.
    if (token == "in"sv || token == "out"sv || token == "inout"sv)
      param->interface = consume();
    param->type = parse_type();
    param->name = expect_identifier();
    func->parameters.push_back(param);
  }
  expect(")");

  const std::string &token = peek_token();
  if (token == "{"sv) {
    // A body makes the declaration its own definition; a prototype ending in ";" keeps definition
    // null.
    func->definition = func.get();
    parse_block(func->body, true);
  } else if (token == ";"sv) {
    consume();
  } else {
    syntax_error("'{' or ';'");
  }
  return func;
}

void ShaderParser::parse_block(Block &block, bool require_braces) {
  // When braces are optional, a block without "{" holds exactly one statement.
  if (require_braces || peek_token() == "{"sv) {
    expect("{");
    while (peek_token() != "}"sv) {
      // The peeked token is the statement's first.
      unsigned line = current_line;
      block.body.push_back(parse_statement());
      mark(*block.body.back(), line);
    }
    // Braces are kept when required, or when the braced block does not hold exactly one statement.
    // So "if (x) { a; }" is stored as an unbraced one-statement body, while "if (x) { }" keeps its
    // braces.
    block.use_braces = (require_braces || block.body.size() != 1);
    expect("}");
  } else {
    unsigned line = current_line;
    block.body.push_back(parse_statement());
    mark(*block.body.back(), line);
    block.use_braces = false;
  }
}

RefPtr<Node> ShaderParser::parse_statement() {
  // Each statement, with all it nests, holds one nesting level for its whole parse.
  NestingGuard guard(*this);

  const std::string &token = peek_token();
  if (token == "if"sv)
    return parse_conditional();
  if (token == "for"sv)
    return parse_iteration();
  if (token == "passthrough"sv)
    return parse_passthrough();
  if (token == "return"sv)
    return parse_return();
  if (token == "break"sv || token == "continue"sv || token == "discard"sv) {
    RefPtr<Jump> jump = new Jump;
    jump->keyword = consume();
    expect(";");
    return jump;
  }
  // A statement starting with a qualifier or type is a local declaration; any other non-empty
  // token starts an expression statement.
  if (is_qualifier(token) || is_type(token))
    return parse_variable_declaration();
  if (token.empty())
    syntax_error("a statement");

  RefPtr<ExpressionStatement> expr = new ExpressionStatement;
  expr->expression = parse_expression(0);
  expect(";");
  return expr;
}

RefPtr<Conditional> ShaderParser::parse_conditional() {
  expect("if");
  expect("(");
  RefPtr<Conditional> cond = new Conditional;
  cond->condition = parse_expression(0);
  expect(")");
  parse_block(cond->body, false);
  if (peek_token() == "else"sv) {
    consume();
    parse_block(cond->else_body, false);
  }
  return cond;
}

RefPtr<Iteration> ShaderParser::parse_iteration() {
  expect("for");
  expect("(");
  RefPtr<Iteration> iter = new Iteration;
  const std::string &token = peek_token();
  // A declared loop variable goes through parse_statement, which also reads its ";"; an expression
  // initialiser reads its own ";".
  if (is_builtin_type(token) || is_struct_name(token)) {
    iter->init_statement = parse_statement();
  } else {
    RefPtr<ExpressionStatement> expr = new ExpressionStatement;
    expr->expression = parse_expression(0);
    expect(";");
    iter->init_statement = expr;
  }
  iter->condition = parse_expression(0);
  expect(";");
  iter->loop_expression = parse_expression(0);
  expect(")");
  parse_block(iter->body, false);
  return iter;
}

RefPtr<Passthrough> ShaderParser::parse_passthrough() {
  expect("passthrough");
  RefPtr<Passthrough> pass = new Passthrough;
  // Only geometry stages take the vertex index subscript; elsewhere "passthrough;" stands alone.
  if (current_stage->type == GEOMETRY) {
    expect("[");
    pass->subscript = parse_expression(0);
    expect("]");
  }
  expect(";");
  return pass;
}

RefPtr<Return> ShaderParser::parse_return() {
  expect("return");
  RefPtr<Return> ret = new Return;
  if (peek_token() != ";"sv)
    ret->expression = parse_expression(0);
  expect(";");
  return ret;
}

RefPtr<Expression> ShaderParser::parse_expression(unsigned min_precedence) {
  // Every operation that wraps the result so far counts as one more level:
  // a long chain such as a.b.c... or a[0][0]... makes a deep tree even
  // though it is read in a loop.
  NestingGuard guard(*this);

  // min_precedence 0 means no limit. Otherwise the loop stops at an operator whose number is
  // min_precedence or more and leaves it to the caller. Example "a-b-c": after "a", the "-" (5)
  // calls parse_binary, whose right side is parse_expression(5). That call reads "b" and stops at
  // the second "-", so the outer loop builds (a-b) and then ((a-b)-c).
  RefPtr<Expression> result;
  VariableReference *last_reference = nullptr;
  while (true) {
    const std::string &token = peek_token();

    const Operator *op = find_operator(token, static_cast<bool>(result));

    // The end tokens are tested before any operator use, so "," never forms a node here: arguments
    // and initialisers end at a comma.
    if (is_expression_end(token))
      break;
    if (op && min_precedence != 0 && op->precedence >= min_precedence)
      break;

    if (result) {
      guard.add();
      // A call needs a bare identifier just read as its left side. "f(x)" and "vec3(x)" work,
      // while "a.b(x)" and "(f)(x)" are errors.
      if (token == "("sv) {
        if (!last_reference)
          error("Syntax error before '(': function name must be an identifier");
        result = parse_function_call(*last_reference);
      } else if (token == "."sv) {
        consume();
        RefPtr<MemberAccess> memacc = new MemberAccess;
        memacc->left = result;
        memacc->member = expect_identifier();
        result = memacc;
      } else if (op && op->type == POSTFIX) {
        RefPtr<UnaryExpression> unary = new UnaryExpression;
        unary->oper = consume();
        unary->expression = result;
        unary->prefix = false;
        result = unary;
      } else if (op && op->type == INFIX) {
        result = parse_binary(result, *op);
      } else {
        syntax_error("an operator");
      }
      // Any operation ends the chance of a call; last_reference is set again only by a bare
      // identifier.
      last_reference = nullptr;
    } else {
      if (token == "("sv) {
        consume();
        RefPtr<ParenthesizedExpression> parexpr = new ParenthesizedExpression;
        parexpr->expression = parse_expression(0);
        expect(")");
        result = parexpr;
      } else if (is_digit(token[0]) || token == "true"sv || token == "false"sv) {
        RefPtr<Literal> literal = new Literal;
        literal->token = consume();
        result = literal;
      } else if (is_identifier(token)) {
        RefPtr<VariableReference> ref = new VariableReference;
        ref->name = expect_identifier();
        last_reference = ref.get();
        result = ref;
      } else if (op && op->type == PREFIX) {
        RefPtr<UnaryExpression> unary = new UnaryExpression;
        unary->oper = consume();
        unary->prefix = true;
        // The operand is parsed at the prefix's precedence plus one, so it stops at any infix
        // operator but takes postfix ones: "-a*b" gives (-a)*b and "-a++" gives -(a++).
        unary->expression = parse_expression(op->precedence + 1);
        result = unary;
      } else {
        syntax_error("an expression");
      }
    }
  }

  // An expression that ends before any operand, as in "()" or "x = ;", is an error.
  if (!result)
    syntax_error("an expression");
  return result;
}

RefPtr<BinaryExpression> ShaderParser::parse_binary(const RefPtr<Expression> &left, const Operator &op) {
  // Precedence 16 holds the assignment rows, so "=" and the compound forms build Assignment nodes.
  RefPtr<BinaryExpression> binary = (op.precedence == 16 ? new Assignment : new BinaryExpression);
  binary->left = left;
  binary->oper = consume();
  // A subscript reads a full expression up to "]", whatever its precedence.
  if (binary->oper == "["sv) {
    binary->right = parse_expression(0);
    expect("]");
    binary->after = "]";
  } else {
    // Right-to-left operators pass their own precedence plus one, so an equal operator keeps going
    // on the right: "a=b=c" gives a=(b=c). "?" and ":" are both such rows, so "a?b:c" becomes a ?
    // (b : c).
    binary->right = parse_expression(op.precedence + (op.assoc == RIGHT_TO_LEFT ? 1 : 0));
  }
  return binary;
}

RefPtr<FunctionCall> ShaderParser::parse_function_call(const VariableReference &reference) {
  RefPtr<FunctionCall> call = new FunctionCall;
  call->name = reference.name;
  // A name that is a type, built-in or struct, marks the call as a constructor.
  call->constructor = is_type(call->name);
  expect("(");
  while (peek_token() != ")"sv) {
    if (!call->arguments.empty())
      expect(",");
    call->arguments.push_back(parse_expression(0));
  }
  expect(")");
  return call;
}

} // namespace GL
} // namespace Kvt
