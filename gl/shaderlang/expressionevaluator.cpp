/*
 * Folds a condition to a float by walking its tree. Each visit either leaves a value in result
 * with result_valid set, or leaves no value. The operators read each operand from those two fields
 * in turn.
 */
#include "gl/shaderlang/expressionevaluator.h"

#include "core/lexicalconverter.h"

#include <string_view>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

ProgramCompiler::ExpressionEvaluator::ExpressionEvaluator(const ValueMap *values, bool constants)
    : variable_values(values), const_only(constants) {}

void ProgramCompiler::ExpressionEvaluator::visit(Literal &literal) {
  if (literal.token == "true"sv)
    result = 1.0f;
  else if (literal.token == "false"sv)
    result = 0.0f;
  else
    result = lexical_cast<float>(literal.token);
  result_valid = true;
}

void ProgramCompiler::ExpressionEvaluator::visit(ParenthesizedExpression &parexpr) {
  if (parexpr.expression)
    parexpr.expression->visit(*this);
}

void ProgramCompiler::ExpressionEvaluator::visit(VariableReference &var) {
  VariableDeclaration *decl = var.declaration;
  // An unknown variable, a non-constant one under const_only, or one already being worked out sets
  // no value. result_valid then stays as the caller left it, and the operator visits clear it
  // first.
  if (!decl || (const_only && !decl->constant) || evaluating.count(decl))
    return;

  Expression *value = nullptr;
  // With a table, a variable missing from it or mapped to null has no value, even if it has an
  // initialiser.
  if (variable_values) {
    auto i = variable_values->find(decl);
    if (i != variable_values->end())
      value = i->second;
  } else {
    value = decl->init_expression.get();
  }
  if (!value)
    return;

  // Marked while its value is worked out, so initialisers a = b and b = a end with no value. The
  // catch removes the mark when evaluation throws.
  evaluating.insert(decl);
  try {
    value->visit(*this);
  } catch (...) {
    evaluating.erase(decl);
    throw;
  }
  evaluating.erase(decl);
}

void ProgramCompiler::ExpressionEvaluator::visit(UnaryExpression &unary) {
  result_valid = false;
  if (unary.expression)
    unary.expression->visit(*this);
  if (!result_valid)
    return;
  // Only logical not is folded: !0 gives 1 and !2.5 gives 0. Any other unary operator leaves no
  // value.
  if (unary.oper == "!"sv)
    result = (result == 0.0f ? 1.0f : 0.0f);
  else
    result_valid = false;
}

void ProgramCompiler::ExpressionEvaluator::visit(BinaryExpression &binary) {
  // Both sides must have values, also for && and ||: 0.0 && x with x unknown gives no value rather
  // than 0.
  result_valid = false;
  if (binary.left)
    binary.left->visit(*this);
  if (!result_valid)
    return;
  float left = result;
  result_valid = false;
  if (binary.right)
    binary.right->visit(*this);
  if (!result_valid)
    return;
  float right = result;

  const std::string &op = binary.oper;
  bool value;
  if (op == "<"sv)
    value = left < right;
  else if (op == "<="sv)
    value = left <= right;
  else if (op == ">"sv)
    value = left > right;
  else if (op == ">="sv)
    value = left >= right;
  else if (op == "=="sv)
    value = left == right;
  else if (op == "!="sv)
    value = left != right;
  else if (op == "&&"sv)
    value = (left != 0.0f) && (right != 0.0f);
  else if (op == "||"sv)
    value = (left != 0.0f) || (right != 0.0f);
  else {
    result_valid = false;
    return;
  }
  // Every operator that is handled gives 1 or 0; for example 2 < 3 gives 1.
  result = value ? 1.0f : 0.0f;
}

} // namespace GL
} // namespace Kvt
