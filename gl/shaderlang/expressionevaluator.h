#ifndef KVT_GL_SHADERLANG_EXPRESSIONEVALUATOR_H
#define KVT_GL_SHADERLANG_EXPRESSIONEVALUATOR_H

#include "gl/shaderlang/programcompiler.h"

#include <map>
#include <set>

namespace Kvt {
namespace GL {

// Works out the value of a condition made of literals, known variables,
// parentheses, "!", comparisons and the logical operators. Visits only the
// node it is handed and descends only where it knows how to combine the
// values; anything else (calls, arithmetic, members) has no value. Values are
// floats; a value other than 0 counts as true.
class ProgramCompiler::ExpressionEvaluator : public ProgramSyntax::NodeVisitor {
public:
  // The expression each variable currently holds; null when it is unknown.
  typedef std::map<ProgramSyntax::VariableDeclaration *, ProgramSyntax::Expression *> ValueMap;

  // Without a table, variables count with their initialisers.
  ExpressionEvaluator() = default;
  // With const_only set, only variables declared "const" have values.
  ExpressionEvaluator(const ValueMap *variable_values, bool const_only);

  using NodeVisitor::visit;
  void visit(ProgramSyntax::Literal &literal) override;
  void visit(ProgramSyntax::ParenthesizedExpression &parexpr) override;
  void visit(ProgramSyntax::VariableReference &var) override;
  void visit(ProgramSyntax::UnaryExpression &unary) override;
  void visit(ProgramSyntax::BinaryExpression &binary) override;

  bool is_result_valid() const { return result_valid; }
  float get_result() const { return result; }

private:
  const ValueMap *variable_values = nullptr;
  bool const_only = false;
  float result = 0.0f;
  bool result_valid = false;
  // Variables whose values are being worked out: a value defined through
  // itself has none, rather than recursing without end.
  std::set<ProgramSyntax::VariableDeclaration *> evaluating;
};

} // namespace GL
} // namespace Kvt

#endif
