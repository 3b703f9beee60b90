#ifndef KVT_GL_SHADERLANG_FORMATTER_H
#define KVT_GL_SHADERLANG_FORMATTER_H

#include "gl/shaderlang/programcompiler.h"

#include <string>
#include <vector>

namespace Kvt {
namespace GL {

// Prints one processed stage as GLSL text, with the version line the stage
// requires. The spacing, line breaks and qualifier order are exact; no
// parentheses or comments are added.
class ProgramCompiler::Formatter : public ProgramCompiler::Visitor {
public:
  using Visitor::visit;
  void visit(ProgramSyntax::Block &block) override;
  void visit(ProgramSyntax::Literal &literal) override;
  void visit(ProgramSyntax::ParenthesizedExpression &parexpr) override;
  void visit(ProgramSyntax::VariableReference &var) override;
  void visit(ProgramSyntax::MemberAccess &memacc) override;
  void visit(ProgramSyntax::UnaryExpression &unary) override;
  void visit(ProgramSyntax::BinaryExpression &binary) override;
  void visit(ProgramSyntax::Assignment &assign) override;
  void visit(ProgramSyntax::FunctionCall &call) override;
  void visit(ProgramSyntax::ExpressionStatement &expr) override;
  void visit(ProgramSyntax::Import &import) override;
  void visit(ProgramSyntax::Precision &prec) override;
  void visit(ProgramSyntax::Layout &layout) override;
  void visit(ProgramSyntax::InterfaceLayout &layout) override;
  void visit(ProgramSyntax::StructDeclaration &strct) override;
  void visit(ProgramSyntax::VariableDeclaration &var) override;
  void visit(ProgramSyntax::InterfaceBlock &iface) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  void visit(ProgramSyntax::Conditional &cond) override;
  void visit(ProgramSyntax::Iteration &iter) override;
  void visit(ProgramSyntax::Return &ret) override;
  void visit(ProgramSyntax::Jump &jump) override;
  void apply(ProgramSyntax::Stage &s) override;
  const std::string &get_result() const { return formatted; }
  // Where the statements of the text were written: one entry for every
  // statement, at the line where its text starts, in line order.
  const std::vector<LineOrigin> &get_line_origins() const { return line_origins; }

private:
  std::string formatted;
  unsigned indent = 0;
  bool parameter_list = false;
  // 2 while the block of an else branch is about to be printed, 1 while its
  // first statement is printed: an "if" there continues the "else" line.
  unsigned else_if = 0;
  std::string block_interface;
  std::vector<LineOrigin> line_origins;
  // The line breaks before counted_to, counted once as the text grows.
  unsigned breaks_counted = 0;
  std::string::size_type counted_to = 0;

  // The number of the line the text ends on, from 1.
  unsigned current_line();

  void print(const RefPtr<ProgramSyntax::Expression> &expr);
};

} // namespace GL
} // namespace Kvt

#endif
