#ifndef KVT_GL_SHADERLANG_SHADERPARSER_H
#define KVT_GL_SHADERLANG_SHADERPARSER_H

#include "core/refptr.h"
#include "gl/shaderlang/programsyntax.h"

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace Kvt {
namespace IO {
class Base;
}

namespace GL {

// Reads the engine's shader dialect into a syntax tree: all stages in one
// source, split by stage pragmas ("#pragma KVT stage(vertex)") or by stage
// markers ("////// vertex"). Errors throw std::runtime_error with the text
// "<source>:<line>: <message>".
class ShaderParser {
public:
  enum OperatorType {
    NO_OPERATOR = 0,
    INFIX = 1,
    PREFIX = 2,
    POSTFIX = 3
  };

  enum Associativity {
    LEFT_TO_RIGHT = 0,
    RIGHT_TO_LEFT = 1
  };

  struct Operator {
    char token[4];
    // A smaller number binds tighter.
    unsigned precedence;
    OperatorType type;
    Associativity assoc;
  };

  // 44 operators and a terminator row with an empty token. Lookups take the
  // first fitting row, so the order matters.
  static const Operator operators[];

  // Deeper nesting of statements or expressions is refused, so that hostile
  // input cannot exhaust the stack while the tree is built, walked or freed.
  static const unsigned MAX_NESTING = 512;

  ShaderParser();
  ~ShaderParser();
  ShaderParser(const ShaderParser &) = delete;
  ShaderParser &operator=(const ShaderParser &) = delete;

  // Parse a text or a whole stream. The module belongs to the parser and
  // lives until it is destroyed or starts another parse.
  ProgramSyntax::Module *parse(const std::string &source, const std::string &source_name);
  ProgramSyntax::Module *parse(IO::Base &io, const std::string &source_name);

  // Statements are marked with their line and this number (0 at first),
  // which tells the sources of one compilation apart.
  void set_source_number(unsigned n) { source_number = n; }

  static bool is_identifier(const std::string &token);
  static bool is_builtin_type(const std::string &token);
  static bool is_interface_qualifier(const std::string &token);
  static bool is_sampling_qualifier(const std::string &token);
  static bool is_interpolation_qualifier(const std::string &token);
  static bool is_precision_qualifier(const std::string &token);
  static bool is_qualifier(const std::string &token);

  // The source with every stage marker rewritten into a stage pragma; line
  // numbers are kept.
  static std::string rewrite_stage_markers(const std::string &source);

private:
  class NestingGuard;

  std::string source;
  std::string source_name;
  unsigned current_line = 1;
  unsigned source_number = 0;
  // The line of the first token of the global declaration being parsed.
  unsigned declaration_line = 0;
  std::string::size_type position = 0;
  std::string::size_type source_end = 0;
  bool at_line_start = true;
  bool allow_stage_change = false;
  std::string last_token;
  // The token most recently peeked at or consumed: last_token, or an entry
  // of lookahead.
  const std::string *last_token_ref = &last_token;
  std::deque<std::string> lookahead;
  std::unique_ptr<ProgramSyntax::Module> module;
  ProgramSyntax::Stage *current_stage = nullptr;
  std::set<std::string> struct_names;
  unsigned nesting = 0;

  // Tokens and directives.
  std::string parse_token();
  const std::string &peek_token(unsigned index = 0);
  const std::string &consume();
  void expect(std::string_view text);
  bool check(std::string_view text);
  std::string expect_identifier();
  std::string format_error(const std::string &message) const;
  std::string format_syntax_error(const std::string &expected) const;
  [[noreturn]] void error(const std::string &message) const;
  [[noreturn]] void syntax_error(const std::string &expected) const;
  void preprocess();
  void preprocess_pragma();
  void preprocess_pragma_kvt();
  void preprocess_stage();
  void skip_comments_and_whitespace();
  std::string read_identifier();
  std::string read_number();
  std::string read_operator();
  // The first row for the token, skipping postfix rows before an operand
  // and prefix rows after one; null when there is none.
  static const Operator *find_operator(const std::string &token, bool after_operand);

  // Grammar.
  bool is_struct_name(const std::string &token) const;
  bool is_type(const std::string &token) const;
  void parse_source();
  RefPtr<ProgramSyntax::Node> parse_global_declaration();
  RefPtr<ProgramSyntax::Import> parse_import();
  RefPtr<ProgramSyntax::Precision> parse_precision();
  RefPtr<ProgramSyntax::Layout> parse_layout();
  RefPtr<ProgramSyntax::StructDeclaration> parse_struct_declaration();
  RefPtr<ProgramSyntax::VariableDeclaration> parse_variable_declaration();
  RefPtr<ProgramSyntax::InterfaceBlock> parse_interface_block();
  RefPtr<ProgramSyntax::FunctionDeclaration> parse_function_declaration();
  void parse_block(ProgramSyntax::Block &block, bool require_braces);
  RefPtr<ProgramSyntax::Node> parse_statement();
  // Marks a statement as written at the line.
  void mark(ProgramSyntax::Node &statement, unsigned line) const;
  RefPtr<ProgramSyntax::Conditional> parse_conditional();
  RefPtr<ProgramSyntax::Iteration> parse_iteration();
  RefPtr<ProgramSyntax::Passthrough> parse_passthrough();
  RefPtr<ProgramSyntax::Return> parse_return();
  RefPtr<ProgramSyntax::Expression> parse_expression(unsigned min_precedence);
  RefPtr<ProgramSyntax::BinaryExpression> parse_binary(const RefPtr<ProgramSyntax::Expression> &left,
                                                       const Operator &op);
  RefPtr<ProgramSyntax::FunctionCall> parse_function_call(const ProgramSyntax::VariableReference &reference);
  std::string parse_type();
};

} // namespace GL
} // namespace Kvt

#endif
