#include "gl/shaderlang/unusedfunctionlocator.h"

#include "core/scopedassignment.h"

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

void ProgramCompiler::UnusedFunctionLocator::visit(FunctionCall &call) {
  Visitor::visit(call);
  FunctionDeclaration *decl = call.declaration;
  if (!decl)
    return;
  FunctionDeclaration *definition = decl->definition ? decl->definition : decl;
  if (definition == current_function || decl == current_function)
    return;
  // The call may come before the declaration it names (the function resolver
  // links calls to functions declared anywhere in the stage): whichever of
  // the prototype and the definition the walk has passed or has still to
  // meet, neither may be reported, or the call would be left linked to a
  // removed node.
  unused_nodes.erase(decl);
  unused_nodes.erase(definition);
  used_definitions.insert(decl);
  used_definitions.insert(definition);
}

void ProgramCompiler::UnusedFunctionLocator::visit(FunctionDeclaration &func) {
  {
    ScopedAssignment<FunctionDeclaration *> current(current_function, &func);
    Visitor::visit(func);
  }
  if ((func.name == "main" && !func.body.body.empty()) || used_definitions.count(&func))
    return;
  unused_nodes.insert(&func);
}

} // namespace GL
} // namespace Kvt
