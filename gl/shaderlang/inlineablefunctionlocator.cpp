#include "gl/shaderlang/inlineablefunctionlocator.h"

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

void ProgramCompiler::InlineableFunctionLocator::visit(FunctionCall &call) {
  FunctionDeclaration *def = call.declaration ? call.declaration->definition : nullptr;
  if (def) {
    unsigned &count = refcounts[def];
    ++count;
    if (count > 1 || def == current_function)
      inlineable.erase(def);
  }
  Visitor::visit(call);
}

void ProgramCompiler::InlineableFunctionLocator::visit(FunctionDeclaration &func) {
  FunctionDeclaration *def = func.definition;
  if (def && refcounts[def] == 0 && func.parameters.empty())
    inlineable.insert(def);

  FunctionDeclaration *saved = current_function;
  current_function = &func;
  try {
    Visitor::visit(func);
  } catch (...) {
    current_function = saved;
    throw;
  }
  current_function = saved;
}

} // namespace GL
} // namespace Kvt
