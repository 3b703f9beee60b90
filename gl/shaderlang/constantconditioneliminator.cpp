#include "gl/shaderlang/constantconditioneliminator.h"

#include "core/scopedassignment.h"

#include <string_view>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

namespace {

// The variable that an lvalue expression writes: the base of its member
// accesses and subscripts.
// Walks down one level per visit; a visitor tells the node kinds apart far
// cheaper than a chain of dynamic casts, and this runs for every argument.
class WrittenVariable : public NodeVisitor {
public:
  using NodeVisitor::visit;
  Expression *next = nullptr;
  VariableDeclaration *found = nullptr;

  void visit(VariableReference &ref) override { found = ref.declaration; }
  void visit(MemberAccess &memacc) override { next = memacc.left.get(); }
  void visit(ParenthesizedExpression &paren) override { next = paren.expression.get(); }
  void visit(BinaryExpression &binary) override {
    if (binary.oper == "["sv)
      next = binary.left.get();
  }
};

VariableDeclaration *written_variable(Expression *expr) {
  WrittenVariable walker;
  while (expr) {
    walker.next = nullptr;
    expr->visit(walker);
    if (walker.found)
      return walker.found;
    expr = walker.next;
  }
  return nullptr;
}

class WriteForgetter : public TraversingVisitor {
public:
  explicit WriteForgetter(ProgramCompiler::ExpressionEvaluator::ValueMap &v) : values(v) {}

  using TraversingVisitor::visit;

  void visit(Assignment &assign) override {
    forget(assign.target_declaration);
    forget(written_variable(assign.left.get()));
    TraversingVisitor::visit(static_cast<BinaryExpression &>(assign));
  }

  void visit(UnaryExpression &unary) override {
    if (unary.oper == "++"sv || unary.oper == "--"sv)
      forget(written_variable(unary.expression.get()));
    TraversingVisitor::visit(unary);
  }

  void visit(FunctionCall &call) override {
    for (const RefPtr<Expression> &a : call.arguments)
      forget(written_variable(a.get()));
    TraversingVisitor::visit(call);
  }

private:
  ProgramCompiler::ExpressionEvaluator::ValueMap &values;

  void forget(VariableDeclaration *var) {
    if (var)
      values.erase(var);
  }
};

} // namespace

void ProgramCompiler::ConstantConditionEliminator::forget_writes(Node &node, ExpressionEvaluator::ValueMap &values) {
  WriteForgetter forgetter(values);
  node.visit(forgetter);
}

void ProgramCompiler::ConstantConditionEliminator::visit(Block &block) {
  {
    ScopedAssignment<unsigned> scope(scope_level, scope_level + 1);
    BlockModifier::visit(block);
  }
  for (auto &entry : block.variables)
    variable_values.erase(entry.second);
}

void ProgramCompiler::ConstantConditionEliminator::visit(UnaryExpression &unary) { forget_writes(unary, variable_values); }

void ProgramCompiler::ConstantConditionEliminator::visit(Assignment &assign) {
  variable_values.erase(assign.target_declaration);
  forget_writes(assign, variable_values);
}

void ProgramCompiler::ConstantConditionEliminator::visit(FunctionCall &call) { forget_writes(call, variable_values); }

void ProgramCompiler::ConstantConditionEliminator::visit(VariableDeclaration &var) {
  if (var.init_expression)
    forget_writes(*var.init_expression, variable_values);
  // Any function may change a variable of the outermost block.
  if (!var.constant && scope_level <= 1)
    return;
  variable_values[&var] = var.init_expression.get();
}

void ProgramCompiler::ConstantConditionEliminator::visit(Conditional &cond) {
  ExpressionEvaluator eval(&variable_values, in_loop);
  if (cond.condition)
    cond.condition->visit(eval);
  if (!cond.condition || !eval.is_result_valid()) {
    BlockModifier::visit(cond);
    return;
  }

  Block &taken = (eval.get_result() != 0.0f ? cond.body : cond.else_body);
  // Declarations taken out of their braces could clash with or hide the
  // enclosing block's variables; such a branch keeps its if statement.
  for (const RefPtr<Node> &statement : taken.body)
    if (dynamic_cast<VariableDeclaration *>(statement.get())) {
      BlockModifier::visit(cond);
      return;
    }
  for (RefPtr<Node> &statement : taken.body) {
    // The statements are not visited here, but what they write must not
    // keep the value it had before them.
    forget_writes(*statement, variable_values);
    insert_nodes.push_back(statement);
  }
  remove_node = true;
}

void ProgramCompiler::ConstantConditionEliminator::visit(Iteration &iter) {
  if (iter.condition) {
    // The condition is tested on entry: with the values known here, after
    // the loop's own initialisation.
    ExpressionEvaluator::ValueMap entry_values = variable_values;
    if (iter.init_statement) {
      if (auto *counter = dynamic_cast<VariableDeclaration *>(iter.init_statement.get()))
        entry_values[counter] = counter->init_expression.get();
      else {
        forget_writes(*iter.init_statement, entry_values);
        auto *statement = dynamic_cast<ExpressionStatement *>(iter.init_statement.get());
        auto *assign = statement ? dynamic_cast<Assignment *>(statement->expression.get()) : nullptr;
        if (assign && assign->oper == "="sv && !assign->self_referencing && assign->target_declaration &&
            dynamic_cast<VariableReference *>(assign->left.get()))
          entry_values[assign->target_declaration] = assign->right.get();
      }
    }
    ExpressionEvaluator eval(&entry_values, in_loop);
    iter.condition->visit(eval);
    if (eval.is_result_valid() && eval.get_result() == 0.0f) {
      // An initialisation that writes an outer variable still happens once.
      if (dynamic_cast<ExpressionStatement *>(iter.init_statement.get())) {
        forget_writes(*iter.init_statement, variable_values);
        insert_nodes.push_back(iter.init_statement);
      }
      remove_node = true;
      return;
    }
  }

  ScopedAssignment<bool> loop(in_loop, true);
  BlockModifier::visit(iter);
}

} // namespace GL
} // namespace Kvt
