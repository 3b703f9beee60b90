#include "gl/shaderlang/unusedfunctionlocator.h"

#include "core/scopedassignment.h"

#include <string_view>

namespace Kvt {
namespace GL {

using namespace ProgramSyntax;
using namespace std::string_view_literals;

void ProgramCompiler::UnusedFunctionLocator::apply(Stage &s) {
  Visitor::apply(s);
  // A call that no single overload settles keeps every function of its
  // name, with the definitions they link to.
  for (auto i = unused_nodes.begin(); i != unused_nodes.end();) {
    auto *func = dynamic_cast<FunctionDeclaration *>(*i);
    if (func && unresolved_names.count(func->name))
      i = unused_nodes.erase(i);
    else
      ++i;
  }
  for (FunctionDeclaration *kept : kept_by_name())
    unused_nodes.erase(kept);
}

std::vector<FunctionDeclaration *> ProgramCompiler::UnusedFunctionLocator::kept_by_name() const {
  std::vector<FunctionDeclaration *> kept;
  for (FunctionDeclaration *func : declarations)
    if (unresolved_names.count(func->name) && func->definition)
      kept.push_back(func->definition);
  return kept;
}

void ProgramCompiler::UnusedFunctionLocator::visit(FunctionCall &call) {
  Visitor::visit(call);
  FunctionDeclaration *decl = call.declaration;
  if (!decl) {
    if (!call.constructor)
      unresolved_names.insert(call.name);
    return;
  }
  FunctionDeclaration *definition = decl->definition ? decl->definition : decl;
  // Only a call of the very function being walked is a self-call. A call
  // linked elsewhere (a function defined twice under one signature, whose
  // first body now stands as a prototype of the second) keeps what it
  // links to, or that would be removed under it.
  if (definition == current_function) {
    // A prototype it calls itself through stays, as the call links to it.
    if (decl != definition) {
      unused_nodes.erase(decl);
      used_definitions.insert(decl);
    }
    return;
  }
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
  declarations.push_back(&func);
  {
    ScopedAssignment<FunctionDeclaration *> current(current_function, &func);
    Visitor::visit(func);
  }
  if ((func.name == "main"sv && !func.body.body.empty()) || used_definitions.count(&func))
    return;
  unused_nodes.insert(&func);
}

} // namespace GL
} // namespace Kvt
