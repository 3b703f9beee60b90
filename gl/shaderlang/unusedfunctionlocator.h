#ifndef KVT_GL_SHADERLANG_UNUSEDFUNCTIONLOCATOR_H
#define KVT_GL_SHADERLANG_UNUSEDFUNCTIONLOCATOR_H

#include "gl/shaderlang/programcompiler.h"

#include <set>

namespace Kvt {
namespace GL {

// Finds the functions of a stage that nothing calls after their
// declaration; "main" with a body is always kept. A call through a
// prototype keeps the prototype and its definition.
class ProgramCompiler::UnusedFunctionLocator : public ProgramCompiler::Visitor {
public:
  using Visitor::visit;
  void visit(ProgramSyntax::FunctionCall &call) override;
  void visit(ProgramSyntax::FunctionDeclaration &func) override;
  const std::set<ProgramSyntax::Node *> &get_result() const { return unused_nodes; }

private:
  std::set<ProgramSyntax::Node *> unused_nodes;
  std::set<ProgramSyntax::FunctionDeclaration *> used_definitions;
  // The function whose body is being walked; its calls of itself don't keep
  // it alive.
  ProgramSyntax::FunctionDeclaration *current_function = nullptr;
};

} // namespace GL
} // namespace Kvt

#endif
