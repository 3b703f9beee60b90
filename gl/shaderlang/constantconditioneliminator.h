#ifndef KVT_GL_SHADERLANG_CONSTANTCONDITIONELIMINATOR_H
#define KVT_GL_SHADERLANG_CONSTANTCONDITIONELIMINATOR_H

#include "gl/shaderlang/expressionevaluator.h"

namespace Kvt {
namespace GL {

// Replaces an if statement whose condition has a known value by the
// statements of the branch taken, and drops a "for" loop whose condition is
// false on entry. Outside loops a local variable counts with the value it was
// declared with until anything may write it; inside loops only constants
// count.
class ProgramCompiler::ConstantConditionEliminator : public ProgramCompiler::BlockModifier {
public:
  using BlockModifier::visit;
  void visit(ProgramSyntax::Block &block) override;
  void visit(ProgramSyntax::UnaryExpression &unary) override;
  void visit(ProgramSyntax::Assignment &assign) override;
  void visit(ProgramSyntax::FunctionCall &call) override;
  void visit(ProgramSyntax::VariableDeclaration &var) override;
  void visit(ProgramSyntax::Conditional &cond) override;
  void visit(ProgramSyntax::Iteration &iter) override;
  void get_result() const {}

private:
  unsigned scope_level = 0;
  bool in_loop = false;
  ExpressionEvaluator::ValueMap variable_values;

  // Drops the known value of every variable that the node may write:
  // assignment targets, operands of "++" and "--", and variables handed to a
  // call (which may take them as out parameters).
  static void forget_writes(ProgramSyntax::Node &node, ExpressionEvaluator::ValueMap &values);
};

} // namespace GL
} // namespace Kvt

#endif
