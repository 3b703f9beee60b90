/*
 * A definition becomes a candidate only if no call to it was counted before its declaration was
 * reached.
 */
#include "gl/shaderlang/inlineablefunctionlocator.h"

#include "core/scopedassignment.h"

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

void ProgramCompiler::InlineableFunctionLocator::visit(FunctionCall &call) {
  FunctionDeclaration *def = call.declaration ? call.declaration->definition : nullptr;
  if (def) {
    unsigned &count = refcounts[def];
    ++count;
    // It is dropped again at a second call or at a call from its own body.
    if (count > 1 || def == current_function)
      inlineable.erase(def);
  }
  Visitor::visit(call);
}

void ProgramCompiler::InlineableFunctionLocator::visit(FunctionDeclaration &func) {
  FunctionDeclaration *def = func.definition;
  if (def && refcounts[def] == 0 && func.parameters.empty())
    inlineable.insert(def);

  ScopedAssignment<FunctionDeclaration *> current(current_function, &func);
  Visitor::visit(func);
}

} // namespace GL
} // namespace Kvt
