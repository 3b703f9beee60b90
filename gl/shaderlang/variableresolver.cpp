#include "gl/shaderlang/variableresolver.h"

#include "core/scopedassignment.h"

#include <string_view>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

void ProgramCompiler::VariableResolver::apply(Stage &s) {
  Stage *builtin = get_builtins(s.type);
  if (builtin)
    blocks.push_back(&builtin->content);
  try {
    Visitor::apply(s);
  } catch (...) {
    if (builtin)
      blocks.pop_back();
    throw;
  }
  if (builtin)
    blocks.pop_back();
}

void ProgramCompiler::VariableResolver::visit(Block &block) {
  blocks.push_back(&block);
  block.variables.clear();
  block.instances.clear();
  try {
    Visitor::visit(block);
  } catch (...) {
    blocks.pop_back();
    throw;
  }
  blocks.pop_back();
}

void ProgramCompiler::VariableResolver::visit(VariableReference &var) {
  var.declaration = nullptr;
  type = nullptr;
  VariableDeclaration *found = nullptr;
  for (auto i = blocks.rbegin(); i != blocks.rend(); ++i) {
    auto j = (*i)->variables.find(var.name);
    if (j != (*i)->variables.end()) {
      found = j->second;
      break;
    }
  }

  var.interface_block = nullptr;
  iface_type = nullptr;
  if (found) {
    var.declaration = found;
    type = found->type_declaration;
  } else {
    for (auto i = blocks.rbegin(); i != blocks.rend(); ++i) {
      auto j = (*i)->instances.find(var.name);
      if (j != (*i)->instances.end()) {
        var.interface_block = j->second;
        iface_type = j->second;
        break;
      }
    }
  }
  if (!record_target) {
    if (found && found == assignment_target)
      self_referencing = true;
    for (auto &outer : enclosing_assignments)
      if (found && found == outer.first)
        outer.second = true;
    return;
  }

  // A second variable inside an assignment's target (an index, say) makes
  // the target unknown.
  if (assignment_target) {
    record_target = false;
    assignment_target = nullptr;
  } else {
    assignment_target = found;
  }
}

void ProgramCompiler::VariableResolver::visit(MemberAccess &memacc) {
  type = nullptr;
  iface_type = nullptr;
  if (memacc.left)
    memacc.left->visit(*this);
  memacc.declaration = nullptr;
  const Block *members = (type ? &type->members : iface_type ? &iface_type->members : nullptr);
  iface_type = nullptr;
  if (!members) {
    type = nullptr;
    return;
  }
  auto i = members->variables.find(memacc.member);
  if (i != members->variables.end()) {
    memacc.declaration = i->second;
    type = i->second->type_declaration;
  } else {
    type = nullptr;
  }
}

void ProgramCompiler::VariableResolver::visit(BinaryExpression &binary) {
  if (binary.oper == "["sv) {
    if (binary.left)
      binary.left->visit(*this);
    // An element of an array of interface blocks still has the members.
    InterfaceBlock *element = iface_type;
    if (binary.right)
      binary.right->visit(*this);
    type = nullptr;
    iface_type = element;
    return;
  }

  bool saved = record_target;
  record_target = false;
  if (binary.right)
    binary.right->visit(*this);
  record_target = saved;
  type = nullptr;
  if (binary.left)
    binary.left->visit(*this);
  iface_type = nullptr;
}

void ProgramCompiler::VariableResolver::visit(Assignment &assign) {
  // An assignment nested in another one's right side (a = b = c) must not
  // take over the outer one's target: the outer target and what is known
  // of its reads are kept aside and come back afterwards, and reads made
  // inside the nested one count for the outer one too.
  bool nested = (assignment_depth > 0);
  if (nested)
    enclosing_assignments.emplace_back(assignment_target, self_referencing);

  bool saved = record_target;
  record_target = true;
  assignment_target = nullptr;
  if (assign.left)
    assign.left->visit(*this);
  self_referencing = false;
  record_target = saved;
  ++assignment_depth;
  if (assign.right)
    assign.right->visit(*this);
  --assignment_depth;
  assign.self_referencing = self_referencing || assign.oper != "="sv;
  assign.target_declaration = assignment_target;

  if (nested) {
    assignment_target = enclosing_assignments.back().first;
    self_referencing = enclosing_assignments.back().second;
    enclosing_assignments.pop_back();
  }
}

void ProgramCompiler::VariableResolver::visit(StructDeclaration &strct) {
  visit(strct.members);
  if (!blocks.empty())
    blocks.back()->types[strct.name] = &strct;
}

void ProgramCompiler::VariableResolver::visit(VariableDeclaration &var) {
  for (auto i = blocks.rbegin(); i != blocks.rend(); ++i) {
    auto j = (*i)->types.find(var.type);
    if (j != (*i)->types.end()) {
      var.type_declaration = j->second;
      break;
    }
  }
  if (!block_interface.empty() && var.interface.empty())
    var.interface = block_interface;

  Visitor::visit(var);

  if (blocks.empty())
    return;
  blocks.back()->variables[var.name] = &var;
  // With an instance name the members are reached only through it.
  if (in_interface_block && !in_named_block && blocks.size() >= 2)
    blocks[blocks.size() - 2]->variables[var.name] = &var;
}

void ProgramCompiler::VariableResolver::visit(InterfaceBlock &iface) {
  ScopedAssignment<bool> in(in_interface_block, true);
  ScopedAssignment<bool> named(in_named_block, !iface.instance_name.empty());
  ScopedAssignment<std::string> interface(block_interface, iface.interface);
  visit(iface.members);
  if (!iface.instance_name.empty() && !blocks.empty())
    blocks.back()->instances[iface.instance_name] = &iface;
}

void ProgramCompiler::VariableResolver::visit(FunctionDeclaration &func) {
  // The parameters are entered in the body's table, so they share the scope
  // of the body's own declarations and vanish with it; the body's statements
  // are then walked in that same scope rather than a fresh one.
  Block &body = func.body;
  blocks.push_back(&body);
  body.variables.clear();
  body.instances.clear();
  try {
    for (const RefPtr<VariableDeclaration> &p : func.parameters)
      p->visit(*this);
    Visitor::visit(body);
  } catch (...) {
    blocks.pop_back();
    throw;
  }
  blocks.pop_back();
}

} // namespace GL
} // namespace Kvt
