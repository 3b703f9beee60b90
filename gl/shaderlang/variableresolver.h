#ifndef KVT_GL_SHADERLANG_VARIABLERESOLVER_H
#define KVT_GL_SHADERLANG_VARIABLERESOLVER_H

#include "gl/shaderlang/programcompiler.h"

#include <string>
#include <utility>
#include <vector>

namespace Kvt {
namespace GL {

// Links every name to its declaration through nested scopes: variable
// references, struct members, the struct types of declarations and the
// targets of assignments; fills the scope tables of every block. The members
// of an interface block take its interface and are visible by their plain
// names around the block, or, when the block has an instance name, as
// members of the instance. Applied to a stage, the builtin declarations of
// that stage type form the outermost scope. A function's parameters belong
// to its body's scope: they hide a global of the same name inside the
// function and nowhere else.
class ProgramCompiler::VariableResolver : public ProgramCompiler::Visitor {
public:
  using Visitor::visit;
  void visit(ProgramSyntax::Block &block) override;
  void visit(ProgramSyntax::VariableReference &var) override;
  void visit(ProgramSyntax::MemberAccess &memacc) override;
  void visit(ProgramSyntax::BinaryExpression &binary) override;
  void visit(ProgramSyntax::Assignment &assign) override;
  void visit(ProgramSyntax::StructDeclaration &strct) override;
  void visit(ProgramSyntax::VariableDeclaration &var) override;
  void visit(ProgramSyntax::InterfaceBlock &iface) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  void apply(ProgramSyntax::Stage &s) override;
  void get_result() const {}

private:
  std::vector<ProgramSyntax::Block *> blocks;
  ProgramSyntax::StructDeclaration *type = nullptr;
  // The interface block whose instance the expression just resolved names.
  ProgramSyntax::InterfaceBlock *iface_type = nullptr;
  bool in_interface_block = false;
  bool in_named_block = false;
  std::string block_interface;
  bool record_target = false;
  ProgramSyntax::VariableDeclaration *assignment_target = nullptr;
  bool self_referencing = false;
  // Targets of the assignments that enclose the one being resolved, each
  // with whether its right side has read it so far.
  std::vector<std::pair<ProgramSyntax::VariableDeclaration *, bool>> enclosing_assignments;
  unsigned assignment_depth = 0;
};

} // namespace GL
} // namespace Kvt

#endif
