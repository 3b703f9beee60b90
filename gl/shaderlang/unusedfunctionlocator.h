#ifndef KVT_GL_SHADERLANG_UNUSEDFUNCTIONLOCATOR_H
#define KVT_GL_SHADERLANG_UNUSEDFUNCTIONLOCATOR_H

#include "gl/shaderlang/programcompiler.h"

#include <set>
#include <string>
#include <vector>

namespace Kvt {
namespace GL {

// Finds the functions of a stage that nothing calls after their
// declaration; "main" with a body is always kept. A call through a
// prototype keeps the prototype and its definition; a call that no single
// overload settles keeps every function of its name.
class ProgramCompiler::UnusedFunctionLocator : public ProgramCompiler::Visitor {
public:
  using Visitor::visit;
  void apply(ProgramSyntax::Stage &s) override;
  void visit(ProgramSyntax::FunctionCall &call) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  const std::set<ProgramSyntax::Node *> &get_result() const { return unused_nodes; }

private:
  std::set<ProgramSyntax::Node *> unused_nodes;
  std::set<ProgramSyntax::FunctionDeclaration *> used_definitions;
  // The function whose body is being walked; its calls of itself don't keep
  // it alive.
  ProgramSyntax::FunctionDeclaration *current_function = nullptr;
  std::vector<ProgramSyntax::FunctionDeclaration *> declarations;
  // Names of calls that no single declaration settles.
  std::set<std::string> unresolved_names;

  std::vector<ProgramSyntax::FunctionDeclaration *> kept_by_name() const;
};

} // namespace GL
} // namespace Kvt

#endif
