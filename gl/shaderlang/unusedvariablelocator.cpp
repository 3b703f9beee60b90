#include "gl/shaderlang/unusedvariablelocator.h"

#include <string_view>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

void ProgramCompiler::UnusedVariableLocator::report_assignments(VariableInfo &info) {
  unused_nodes.insert(info.assignments.begin(), info.assignments.end());
  info.assignments.clear();
}

void ProgramCompiler::UnusedVariableLocator::record_assignment(VariableDeclaration *var, Node *node,
                                                               bool self_referencing) {
  VariableInfo &info = variables.back()[var];
  // A new value overwrites the pending ones unread.
  if (!self_referencing)
    report_assignments(info);
  info.assignments.push_back(node);
  info.conditionally_assigned = false;
}

void ProgramCompiler::UnusedVariableLocator::merge_down() {
  BlockVariableMap record;
  record.swap(variables.back());
  variables.pop_back();

  for (auto &entry : record) {
    VariableDeclaration *var = entry.first;
    VariableInfo &inner = entry.second;
    if (inner.local) {
      // Nothing after the scope can read the variable.
      if (!inner.referenced)
        unused_nodes.insert(var);
      report_assignments(inner);
      continue;
    }
    if (variables.empty())
      continue;

    BlockVariableMap &outer_record = variables.back();
    auto found = outer_record.find(var);
    if (found == outer_record.end()) {
      outer_record[var] = inner;
      continue;
    }
    VariableInfo &outer = found->second;
    if (inner.referenced)
      outer.assignments.clear();
    else if (!inner.conditionally_assigned)
      report_assignments(outer);
    if (inner.referenced)
      outer.referenced = true;
    outer.conditionally_assigned = inner.conditionally_assigned;
    outer.assignments.insert(outer.assignments.end(), inner.assignments.begin(), inner.assignments.end());
  }
}

void ProgramCompiler::UnusedVariableLocator::visit(VariableReference &var) {
  if (var.interface_block)
    unused_nodes.erase(var.interface_block);
  VariableDeclaration *decl = var.declaration;
  auto agg = aggregates.find(decl);
  if (agg != aggregates.end())
    unused_nodes.erase(agg->second);
  if (decl && !assignment_target) {
    VariableInfo &info = variables.back()[decl];
    info.referenced = true;
    info.assignments.clear();
  }
}

void ProgramCompiler::UnusedVariableLocator::visit(MemberAccess &memacc) {
  if (memacc.left)
    memacc.left->visit(*this);
  unused_nodes.erase(memacc.declaration);
  auto agg = aggregates.find(memacc.declaration);
  if (agg != aggregates.end())
    unused_nodes.erase(agg->second);
}

void ProgramCompiler::UnusedVariableLocator::visit(BinaryExpression &binary) {
  if (binary.left)
    binary.left->visit(*this);
  // The right operand is always read; so is the index of a subscript even
  // inside an assignment's target, since removing the declaration of an
  // index variable would leave the target naming a variable that is gone.
  bool saved = assignment_target;
  assignment_target = false;
  if (binary.right)
    binary.right->visit(*this);
  assignment_target = saved;
}

void ProgramCompiler::UnusedVariableLocator::visit(Assignment &assign) {
  bool saved = assignment_target;
  // Only the assignment that forms a whole statement can be reported. The
  // target of any other (one nested in an expression, one in a loop head,
  // one whose element is picked by a variable index) counts as read, so
  // that its variables stay declared while the assignment stays.
  assignment_target = !assign.self_referencing && assign.target_declaration && &assign == statement_expression;
  if (assign.left)
    assign.left->visit(*this);
  assignment_target = saved;
  if (assign.right)
    assign.right->visit(*this);
  assignment = &assign;
}

void ProgramCompiler::UnusedVariableLocator::visit(ExpressionStatement &expr) {
  Node *saved = statement_expression;
  // A loop's initial statement is not in a block, so the node remover
  // could never take it out.
  statement_expression = (&expr != loop_head ? expr.expression.get() : nullptr);
  assignment = nullptr;
  if (expr.expression)
    expr.expression->visit(*this);
  Node *own = statement_expression;
  statement_expression = saved;
  if (assignment && assignment == own && assignment->target_declaration) {
    // A write to a component, member or element leaves the rest of the
    // variable as it was, so the values written before are still read
    // through it: only a write to the whole variable overwrites them.
    bool whole = dynamic_cast<VariableReference *>(assignment->left.get()) != nullptr;
    record_assignment(assignment->target_declaration, &expr, assignment->self_referencing || !whole);
  }
}

void ProgramCompiler::UnusedVariableLocator::visit_aggregate(Node &node, Block &members) {
  unused_nodes.insert(&node);
  Node *saved = aggregate;
  aggregate = &node;
  visit(members);
  aggregate = saved;
}

void ProgramCompiler::UnusedVariableLocator::visit(StructDeclaration &strct) { visit_aggregate(strct, strct.members); }

void ProgramCompiler::UnusedVariableLocator::visit(InterfaceBlock &iface) { visit_aggregate(iface, iface.members); }

void ProgramCompiler::UnusedVariableLocator::visit(VariableDeclaration &var) {
  if (aggregate) {
    aggregates[&var] = aggregate;
  } else {
    variables.back()[&var].local = true;
    if (var.init_expression)
      record_assignment(&var, var.init_expression.get(), false);
  }
  unused_nodes.erase(var.type_declaration);
  Visitor::visit(var);
}

void ProgramCompiler::UnusedVariableLocator::visit(FunctionDeclaration &func) {
  variables.emplace_back();
  Visitor::visit(func);
  BlockVariableMap &record = variables.back();
  // The function may never be called, so its assignments overwrite nothing
  // for certain.
  for (auto &entry : record)
    entry.second.conditionally_assigned = true;
  for (const RefPtr<VariableDeclaration> &param : func.parameters) {
    VariableInfo &info = record[param.get()];
    info.referenced = true;
    // What a function writes to an output parameter is read by its caller.
    if (param->interface == "out"sv || param->interface == "inout"sv)
      info.assignments.clear();
  }
  merge_down();
}

void ProgramCompiler::UnusedVariableLocator::visit(Iteration &iter) {
  variables.emplace_back();
  Node *saved = loop_head;
  loop_head = iter.init_statement.get();
  if (iter.init_statement)
    iter.init_statement->visit(*this);
  loop_head = saved;
  // A variable declared in the loop head cannot be removed from there; it
  // stays (its unread initialiser may still go).
  if (auto *var = dynamic_cast<VariableDeclaration *>(iter.init_statement.get()))
    variables.back()[var].referenced = true;
  if (iter.condition)
    iter.condition->visit(*this);
  if (iter.loop_expression)
    iter.loop_expression->visit(*this);
  visit(iter.body);
  // A value assigned in one iteration may be read in the next.
  for (auto &entry : variables.back())
    if (!entry.second.local && entry.second.referenced)
      entry.second.assignments.clear();
  merge_down();
}

void ProgramCompiler::UnusedVariableLocator::visit(Conditional &cond) {
  if (cond.condition)
    cond.condition->visit(*this);

  variables.emplace_back();
  visit(cond.body);
  BlockVariableMap then_record;
  then_record.swap(variables.back());
  visit(cond.else_body);

  BlockVariableMap &else_record = variables.back();
  for (auto &entry : else_record) {
    auto then_entry = then_record.find(entry.first);
    VariableInfo &info = entry.second;
    if (then_entry != then_record.end()) {
      VariableInfo &then_info = then_entry->second;
      info.assignments.insert(info.assignments.end(), then_info.assignments.begin(), then_info.assignments.end());
      if (then_info.conditionally_assigned)
        info.conditionally_assigned = true;
      if (then_info.referenced)
        info.referenced = true;
      then_record.erase(then_entry);
    } else {
      info.conditionally_assigned = true;
    }
  }
  for (auto &entry : then_record) {
    entry.second.conditionally_assigned = true;
    else_record[entry.first] = entry.second;
  }
  merge_down();
}

void ProgramCompiler::UnusedVariableLocator::apply(Stage &s) {
  variables.emplace_back();
  try {
    Visitor::apply(s);
  } catch (...) {
    variables.clear();
    throw;
  }

  for (auto &entry : variables.back()) {
    VariableDeclaration *var = entry.first;
    VariableInfo &info = entry.second;
    if (info.referenced)
      continue;
    bool kept_output = var->interface == "out"sv &&
                       (s.type == FRAGMENT || var->linked_declaration || var->name.compare(0, 3, "gl_") == 0);
    if (kept_output)
      continue;
    unused_nodes.insert(var);
    report_assignments(info);
  }
  variables.pop_back();
}

} // namespace GL
} // namespace Kvt
