#ifndef KVT_GL_SHADERLANG_UNUSEDVARIABLELOCATOR_H
#define KVT_GL_SHADERLANG_UNUSEDVARIABLELOCATOR_H

#include "gl/shaderlang/programcompiler.h"

#include <map>
#include <set>
#include <vector>

namespace Kvt {
namespace GL {

// Finds what a stage can do without: variables never read, assignments
// whose value nothing reads, and structs and interface blocks nothing uses.
// The result is a set of statements and initialisers for the node remover;
// the tree is not changed.
class ProgramCompiler::UnusedVariableLocator : public ProgramCompiler::Visitor {
public:
  struct VariableInfo {
    bool local = false;
    // Assignment statements or initialisers whose value has not been read.
    std::vector<ProgramSyntax::Node *> assignments;
    bool conditionally_assigned = false;
    bool referenced = false;
  };
  using BlockVariableMap = std::map<ProgramSyntax::VariableDeclaration *, VariableInfo>;

  using Visitor::visit;
  void visit(ProgramSyntax::VariableReference &var) override;
  void visit(ProgramSyntax::MemberAccess &memacc) override;
  void visit(ProgramSyntax::BinaryExpression &binary) override;
  void visit(ProgramSyntax::Assignment &assign) override;
  void visit(ProgramSyntax::ExpressionStatement &expr) override;
  void visit(ProgramSyntax::StructDeclaration &strct) override;
  void visit(ProgramSyntax::VariableDeclaration &var) override;
  void visit(ProgramSyntax::InterfaceBlock &iface) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  void visit(ProgramSyntax::Conditional &cond) override;
  void visit(ProgramSyntax::Iteration &iter) override;
  void apply(ProgramSyntax::Stage &s) override;
  const std::set<ProgramSyntax::Node *> &get_result() const { return unused_nodes; }

private:
  std::set<ProgramSyntax::Node *> unused_nodes;
  std::map<ProgramSyntax::VariableDeclaration *, ProgramSyntax::Node *> aggregates;
  ProgramSyntax::Node *aggregate = nullptr;
  // One record for the stage, each function, loop and conditional branch.
  std::vector<BlockVariableMap> variables;
  ProgramSyntax::Assignment *assignment = nullptr;
  bool assignment_target = false;
  // The expression of the statement being visited, when that statement
  // could be removed, and the initial statement of the loop being visited.
  ProgramSyntax::Node *statement_expression = nullptr;
  ProgramSyntax::Node *loop_head = nullptr;

  void record_assignment(ProgramSyntax::VariableDeclaration *var, ProgramSyntax::Node *node, bool self_referencing);
  void merge_down();
  void report_assignments(VariableInfo &info);
  void visit_aggregate(ProgramSyntax::Node &node, ProgramSyntax::Block &members);
};

} // namespace GL
} // namespace Kvt

#endif
