/*
 * One pass over the outermost block keys variables by name and functions by signature; the first
 * declaration seen keeps its place.
 */
#include "gl/shaderlang/declarationcombiner.h"

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;

void ProgramCompiler::DeclarationCombiner::visit(Block &block) {
  // Inner blocks, function bodies included, are not entered, so their locals never merge.
  if (!toplevel)
    return;
  toplevel = false;
  BlockModifier::visit(block);
  toplevel = true;
}

void ProgramCompiler::DeclarationCombiner::visit(FunctionDeclaration &func) {
  std::vector<FunctionDeclaration *> &decls = functions[func.get_signature()];
  if (func.definition) {
    for (FunctionDeclaration *d : decls) {
      d->definition = func.definition;
      // Earlier declarations only; the defining declaration keeps its body.
      d->body.body.clear();
    }
  }
  decls.push_back(&func);
}

void ProgramCompiler::DeclarationCombiner::visit(VariableDeclaration &var) {
  auto i = variables.find(var.name);
  if (i == variables.end()) {
    variables[var.name] = &var;
    return;
  }
  VariableDeclaration &first = *i->second;
  first.type = var.type;
  if (var.init_expression)
    first.init_expression = var.init_expression;
  remove_node = true;
}

} // namespace GL
} // namespace Kvt
