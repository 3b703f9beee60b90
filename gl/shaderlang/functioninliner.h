#ifndef KVT_GL_SHADERLANG_FUNCTIONINLINER_H
#define KVT_GL_SHADERLANG_FUNCTIONINLINER_H

#include "gl/shaderlang/programcompiler.h"

#include <set>
#include <vector>

namespace Kvt {
namespace GL {

// Replaces a call of an inlineable function, where it is an operand of an
// operator, of a member access or of parentheses, or an argument of a call, by a copy of the expression that the
// function's body begins by returning. Calls elsewhere (a whole statement or
// initialiser) and functions whose body does not begin with such a return
// are left alone, and so are calls where a name of the returned expression
// would mean another variable.
class ProgramCompiler::FunctionInliner : public ProgramCompiler::Visitor {
public:
  explicit FunctionInliner(const std::set<ProgramSyntax::FunctionDeclaration *> &functions)
      : inlineable(functions) {}

  using Visitor::visit;
  void visit(ProgramSyntax::Block &block) override;
  void visit(ProgramSyntax::ParenthesizedExpression &parexpr) override;
  void visit(ProgramSyntax::MemberAccess &memacc) override;
  void visit(ProgramSyntax::UnaryExpression &unary) override;
  void visit(ProgramSyntax::BinaryExpression &binary) override;
  void visit(ProgramSyntax::FunctionCall &call) override;
  void visit(ProgramSyntax::Return &ret) override;
  void get_result() const {}

private:
  std::set<ProgramSyntax::FunctionDeclaration *> inlineable;
  // 2 when an inlined body is about to be entered, 1 during its first
  // statement: only that statement may give the replacement.
  unsigned extract_result = 0;
  RefPtr<ProgramSyntax::Expression> inline_result;
  // Definitions being expanded, so that functions calling each other in a
  // circle are not expanded without end.
  std::set<ProgramSyntax::FunctionDeclaration *> expanding;
  // The blocks around the node being visited, innermost last.
  std::vector<ProgramSyntax::Block *> blocks;

  void visit_and_inline(RefPtr<ProgramSyntax::Expression> &operand);
  // Whether every name in the copy means at the place of the call what it
  // meant inside the function.
  bool same_meaning_here(ProgramSyntax::Expression &copy) const;
};

} // namespace GL
} // namespace Kvt

#endif
