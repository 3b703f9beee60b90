#include "gl/shaderlang/functionresolver.h"

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

void ProgramCompiler::FunctionResolver::visit(FunctionCall &call) {
  auto i = functions.find(call.name);
  if (i != functions.end() && !i->second.empty())
    call.declaration = i->second.back();
  Visitor::visit(call);
}

void ProgramCompiler::FunctionResolver::visit(FunctionDeclaration &func) {
  std::vector<FunctionDeclaration *> &decls = functions[func.name];
  if (func.definition) {
    for (FunctionDeclaration *d : decls)
      d->definition = func.definition;
    decls.clear();
    decls.push_back(&func);
  } else if (!decls.empty() && decls.back()->definition) {
    func.definition = decls.back()->definition;
  } else {
    decls.push_back(&func);
  }
  Visitor::visit(func);
}

} // namespace GL
} // namespace Kvt
