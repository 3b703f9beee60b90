#include "gl/shaderlang/unusedfunctionlocator.h"

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

void ProgramCompiler::UnusedFunctionLocator::visit(FunctionCall &call) {
  Visitor::visit(call);
  FunctionDeclaration *decl = call.declaration;
  unused_nodes.erase(decl);
  if (decl && decl->definition != decl && decl->definition)
    used_definitions.insert(decl->definition);
}

void ProgramCompiler::UnusedFunctionLocator::visit(FunctionDeclaration &func) {
  Visitor::visit(func);
  if ((func.name == "main" && !func.body.body.empty()) || used_definitions.count(&func))
    return;
  unused_nodes.insert(&func);
}

} // namespace GL
} // namespace Kvt
